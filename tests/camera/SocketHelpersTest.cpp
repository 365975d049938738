#include "camera/SocketHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCamCgiClient.h"
#include "platform/Socket.h"
#include "tests/support/RefusingPort.h"

namespace {

using namespace ipcam;
using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A connection over loopback: `field` is the library's side, `peer` the
// device's.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = platform::ListenLoopback(0, &port_);
    ASSERT_GE(listener_, 0);
    // Connecting before accepting works on one thread because the kernel completes the handshake
    // in the listen queue.
    ASSERT_EQ(ConnectTcp(&field_, "127.0.0.1", port_), 1);
    peer_ = platform::AcceptConnection(listener_, 2000);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    CloseSocket(&field_);
    platform::CloseSocketFd(peer_);
    platform::CloseSocketFd(listener_);
    ResetConfiguration();
  }
  void PeerSends(const std::string& text) {
    ASSERT_EQ(platform::Send(peer_, text.data(), text.size()), ssize_t(text.size()));
  }
  // Resetting peer_ to -1 keeps TearDown from closing the old descriptor number again, which may
  // by then belong to another socket.
  void PeerCloses() {
    platform::CloseSocketFd(peer_);
    peer_ = -1;
  }
  // What is left to read on the library's side.
  std::string Pending() {
    // Reads one byte at a time until 100 ms pass in silence or the connection ends, so the result
    // shows exactly what a helper did not consume.
    std::string rest;
    char c;
    while (platform::WaitReadable(field_, 100) == platform::WaitResult::kReady &&
           platform::Receive(field_, &c, 1) == 1)
      rest += c;
    return rest;
  }

  int listener_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> field_{-1};
};

// The slice count is the time divided by 100, rounded down, plus one: 99 gives 0 + 1, 100 gives 1
// + 1 and 7000 gives 70 + 1.
TEST(WaitSlicesTest, CountsHundredMillisecondSlicesPlusOne) {
  EXPECT_EQ(WaitSlices(0), 1u);
  EXPECT_EQ(WaitSlices(50), 1u);
  EXPECT_EQ(WaitSlices(99), 1u);
  EXPECT_EQ(WaitSlices(100), 2u);
  EXPECT_EQ(WaitSlices(7000), 71u);
  // Negative settings would wait for weeks; they wait as long as the default.
  EXPECT_EQ(WaitSlices(-1), 71u);
}

TEST(ConnectTcpTest, RefusesBadTargetsAndLeavesTheFieldClosed) {
  std::atomic<int> field{-1};
  testsupport::RefusingPort refusing;
  const int32_t freePort = refusing.Port();

  struct Case {
    const char* address;
    int32_t port;
  };
  // Ports are passed as 32-bit values so that out-of-range ones reach the check; cut to 16 bits,
  // 65536 would become 0 and -80 would become 65456.
  for (Case c : {Case{"127.0.0.1", 0}, Case{"127.0.0.1", 65536}, Case{"127.0.0.1", -80},
                 Case{"localhost", 80}, Case{nullptr, 80}, Case{"127.0.0.1", freePort}}) {
    EXPECT_EQ(ConnectTcp(&field, c.address, c.port), 0) << (c.address ? c.address : "null") << c.port;
    EXPECT_EQ(field.load(), -1);
  }
  EXPECT_EQ(ConnectTcp(nullptr, "127.0.0.1", 80), 0);
}

TEST_F(LoopbackTest, ConnectOnAnOpenFieldClosesTheOldSocketFirst) {
  ASSERT_EQ(ConnectTcp(&field_, "127.0.0.1", port_), 1);
  int second = platform::AcceptConnection(listener_, 2000);
  ASSERT_GE(second, 0);
  char c;
  // peer_ still belongs to the first connection, so reading 0 here proves that reconnecting closed
  // the old socket. The new one is in field_ and is closed by TearDown, while its accepted end is
  // unknown to the fixture and is closed below.
  EXPECT_EQ(platform::Receive(peer_, &c, 1), 0);  // the first connection ended
  platform::CloseSocketFd(second);
}

TEST_F(LoopbackTest, CloseMarksTheFieldAndEndsTheConnection) {
  EXPECT_EQ(CloseSocket(&field_), 0);
  EXPECT_EQ(field_.load(), -1);
  char c;
  EXPECT_EQ(platform::Receive(peer_, &c, 1), 0);
  // Closing a field that already holds -1 succeeds again, which TearDown relies on after this
  // test.
  EXPECT_EQ(CloseSocket(&field_), 0);
  EXPECT_EQ(CloseSocket(nullptr), -1);
}

TEST_F(LoopbackTest, ShutdownWakesABlockedReaderWithoutClosing) {
  int result = 1;
  std::thread reader([&] {
    char buffer[16];
    result = ReadExact(field_, buffer, sizeof buffer, 0);  // 0: no limit
  });
  // Gives the reader time to block first; otherwise the shutdown could come before the read and no
  // wake-up would be tested. The result is only read after the join, so it needs no lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ShutdownSocket(&field_);
  reader.join();
  EXPECT_EQ(result, -1);
  EXPECT_NE(field_.load(), -1);  // still the owner's to close
}

// One header read: result is both the expected return value and the length of the prefix that must
// land in the buffer, and left is the remainder of sent.
struct HeaderCase {
  const char* name;
  std::string sent;
  uint32_t capacity;
  int result;
  std::string left;  // what stays in the socket
};
// Found by the test framework when it prints a parameter; the short name replaces a dump of the
// object's bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter without a second Test base, which LoopbackTest already
// brings.
class ReadHeaderTest : public LoopbackTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ReadHeaderTest, StopsAtTheHeaderEndOrTheCapacity) {
  const HeaderCase& c = GetParam();
  PeerSends(c.sent);
  // The extra byte keeps the buffer pointer non-null at capacity 0, so that case tests the
  // capacity and not the null check.
  std::vector<char> buffer(c.capacity + 1, '\0');
  EXPECT_EQ(ReadHeader(field_, buffer.data(), c.capacity, 1000), c.result);
  EXPECT_EQ(std::string(buffer.data(), size_t(c.result)), c.sent.substr(0, size_t(c.result)));
  EXPECT_EQ(Pending(), c.left);
}

// Line ends may be mixed: "A\r\n\n" ends a header after 4 bytes, and the later blank line stays
// unread. A return equal to the capacity does not mean the end was found: of 600 letters 512 are
// taken, and 88 plus the terminator remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadHeaderTest,
    ::testing::Values(HeaderCase{"LfLf", "HTTP/1.1 200 OK\n\nBODY", 512, 17, "BODY"},
                      HeaderCase{"CrLfCrLf", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nBODY", 512, 25, "BODY"},
                      HeaderCase{"CrLfLf", "A\r\n\nB\n\n", 512, 4, "B\n\n"},
                      HeaderCase{"CutAtCapacity", std::string(600, 'h') + "\r\n\r\n", 512, 512,
                                 std::string(88, 'h') + "\r\n\r\n"},
                      HeaderCase{"ZeroCapacity", "abc", 0, 0, "abc"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST_F(LoopbackTest, ReadHeaderFailsOnCloseTimeOutAndBadArguments) {
  char buffer[64] = {};
  PeerSends("HTTP/1.1 200");
  auto start = Clock::now();
  EXPECT_EQ(ReadHeader(field_, buffer, sizeof buffer, 100), -1);  // two slices of silence
  EXPECT_LT(MsSince(start), 1500);
  PeerCloses();
  EXPECT_EQ(ReadHeader(field_, buffer, sizeof buffer, 100), 0);
  EXPECT_EQ(ReadHeader(-1, buffer, sizeof buffer, 100), -1);
  EXPECT_EQ(ReadHeader(field_, nullptr, sizeof buffer, 100), -1);
}

TEST_F(LoopbackTest, ReadExactGathersChunks) {
  std::thread sender([&] {
    PeerSends("0123456789");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PeerSends("abcdefXYZ");
  });
  char buffer[16] = {};
  // The chunks hold 10 and 9 bytes; the read takes 6 from the second and must leave its last 3 in
  // the socket.
  EXPECT_EQ(ReadExact(field_, buffer, 16, 1000), 16);
  sender.join();
  EXPECT_EQ(std::string(buffer, 16), "0123456789abcdef");
  EXPECT_EQ(Pending(), "XYZ");
}

TEST_F(LoopbackTest, ReadExactReportsShortReads) {
  char buffer[16];
  PeerSends("0123456789");
  auto start = Clock::now();
  // The 10 bytes that did arrive are consumed although the call returns 0, which is why the next
  // read counts only the 3 new ones.
  EXPECT_EQ(ReadExact(field_, buffer, 16, 100), 0);  // silent past the time-out
  EXPECT_LT(MsSince(start), 1500);
  PeerSends("abc");
  PeerCloses();
  EXPECT_EQ(ReadExact(field_, buffer, 16, 1000), 3);  // closed after some bytes
  EXPECT_EQ(ReadExact(field_, buffer, 16, 1000), -1);  // closed before any byte

  EXPECT_EQ(ReadExact(field_, buffer, 0, 1000), 0);
  EXPECT_EQ(ReadExact(field_, buffer, -1, 1000), -1);
  EXPECT_EQ(ReadExact(-1, buffer, 16, 1000), -1);
  EXPECT_EQ(ReadExact(field_, nullptr, 16, 1000), -1);
}

TEST_F(LoopbackTest, ReadExactWithoutLimitWaitsForLateData) {
  std::thread sender([&] {
    // 300 ms is longer than the single 100 ms slice that WaitSlices gives for 0, so the read
    // succeeds only if 0 means no limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PeerSends("late");
  });
  char buffer[4];
  EXPECT_EQ(ReadExact(field_, buffer, 4, 0), 4);
  sender.join();
  EXPECT_EQ(std::string(buffer, 4), "late");
}

TEST_F(LoopbackTest, SendAllSendsEverything) {
  std::vector<uint8_t> data(4 << 20);
  // The pattern repeats only every 256 bytes, so most lost or shifted data would show in the
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  std::vector<uint8_t> received(data.size());
  // The reader must run alongside the send, since 4 MiB can exceed what the socket buffers hold.
  std::thread reader([&] {
    size_t got = 0;
    while (got < received.size()) {
      ssize_t r = platform::Receive(peer_, received.data() + got, received.size() - got);
      if (r <= 0) break;
      got += size_t(r);
    }
  });
  EXPECT_EQ(SendAll(field_, data.data(), uint32_t(data.size()), 2000), int(data.size()));
  reader.join();
  EXPECT_EQ(received, data);

  EXPECT_EQ(SendAll(field_, "x", 0, 100), 0);
  EXPECT_EQ(SendAll(-1, "x", 1, 100), -1);
  EXPECT_EQ(SendAll(field_, nullptr, 1, 100), -1);
}

// A peer that never reads, and more data than the connection's queues hold.
class StalledPeerTest : public LoopbackTest {
 protected:
  // The socket's send time-out option, which bounds each blocking send.
  void SendOptionMs(int ms) { platform::SetSocketTimeouts(field_, 1000, ms); }
  std::vector<uint8_t> data_ = std::vector<uint8_t>(64 << 20);
};

TEST_F(StalledPeerTest, PeerThatStopsReadingTimesTheSendOut) {
  SendOptionMs(200);
  auto start = Clock::now();
  EXPECT_EQ(SendAll(field_, data_.data(), uint32_t(data_.size()), 100), IPCAM_HTTP_SEND_TIMEOUT_ER);
  EXPECT_LT(MsSince(start), 3000);
}

TEST_F(StalledPeerTest, AgainstADeadlineThePeerTimesTheSendOutByThen) {
  SendOptionMs(5000);  // a blocking send would wait this long
  auto start = Clock::now();
  EXPECT_EQ(SendAllBefore(field_, data_.data(), uint32_t(data_.size()), DeadlineAfter(300)),
            IPCAM_HTTP_SEND_TIMEOUT_ER);
  EXPECT_LT(MsSince(start), 2000);
  EXPECT_EQ(SendAllBefore(field_, "x", 1, DeadlineAfter(0)), IPCAM_HTTP_SEND_TIMEOUT_ER);
}

TEST_F(LoopbackTest, SendAllToAClosedPeerFailsWithoutASignal) {
  PeerCloses();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char data[1024] = {};
  int result = 0;
  // The first sends can still succeed, because the kernel accepts data before the peer's reset
  // arrives; the loop repeats until the failure shows. A raised SIGPIPE would by default end the
  // whole test process.
  for (int i = 0; i < 20 && result >= 0; ++i) result = SendAll(field_, data, sizeof data, 200);
  EXPECT_LT(result, 0);
}

}  // namespace
