// What a caller of the library sees: this file includes the public header
// and nothing else of the library, as the viewer does.

#include "camera/IPCam.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

int FreeEveryRecord(void*, uint8_t, IPCamFrame* frame) {
  FrameHeap heap;
  heap.Free(frame);
  return 0;
}

// A loopback port that refuses connections: bound, never listening, and
// held until the socket is closed, so that no server of a test running
// beside this one can take the number meanwhile.
int RefusingSocket(uint16_t* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

TEST(ApiHeaderTest, AViewerNeedsNothingButThePublicHeader) {
  uint16_t port = 0;
  const int refusing = RefusingSocket(&port);
  ASSERT_NE(port, 0);
  ASSERT_EQ(IPCamInit(), 1);
  IPCamHandle camera = nullptr;
  ASSERT_EQ(IPCamCreate(&camera, "127.0.0.1", port, "admin", "secret", 0, IPCAM_PROTOCOL_NETWORK), 0);
  ASSERT_EQ(IPCamSetStreamNum(camera, 0, 0), 0);
  ASSERT_EQ(IPCamAction(camera, &FreeEveryRecord, nullptr, 0), 0);

  // The port table cannot be read: not connected, with the reason as status.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (IPCamGetStatus(camera) != IPCAM_SETSOCKET_IS_ER && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(IPCamGetStatus(camera), IPCAM_SETSOCKET_IS_ER);
  EXPECT_EQ(IPCamGetState(camera), IPCAM_IS_UNCONNECTED);

  IPCamVideoParams video{};
  video.code = IPCAM_CMD_GET_VIDEO;
  EXPECT_EQ(IPCamCommand(camera, reinterpret_cast<IPCamCommandRecord*>(&video), 0), IPCAM_IS_UNCONNECTED);

  FrameHeap heap;
  IPCamFrame* record = heap.Allocate(IPCAM_FRAME_MOTION, 1, 0, 0, "\1");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(heap.PayloadLength(record), 1u);
  heap.Free(record);

  // The camera waits out its pause; deleting it does not.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(IPCamUninit(), 0);
  ::close(refusing);
}

}  // namespace
