/*
 * Reads short texts through byte sources in memory and on a loopback socket, checking where each
 * read stops and what it returns at the end, on a time-out and on bad arguments. Reads consume the
 * stream, so each expectation starts where the previous read left off. At the end ReadSome and
 * ReadHeader give 0, while ReadExact gives -1 if it got nothing.
 */
#include "camera/ByteSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera/SocketHelpers.h"
#include "platform/Socket.h"

namespace {

using namespace ipcam;

// The header is 17 + 6 + 2 = 25 bytes, blank line included, and ten digits follow as the body.
const std::string kStream = "HTTP/1.1 200 OK\r\nX: y\r\n\r\n0123456789";

class MemorySourceTest : public ::testing::TestWithParam<size_t> {
 protected:
  MemoryByteSource Source(const std::string& text) {
    return MemoryByteSource(reinterpret_cast<const uint8_t*>(text.data()), text.size(), GetParam());
  }
};

// Every chunk size must give the same bytes: readers may not depend on how
// the network splits them.
TEST_P(MemorySourceTest, HeaderThenExactReadsWhateverTheChunking) {
  MemoryByteSource source = Source(kStream);
  char header[64] = {};
  ASSERT_EQ(source.ReadHeader(header, sizeof header, 100), 25);
  EXPECT_EQ(std::string(header, 25), kStream.substr(0, 25));
  char body[8] = {};
  ASSERT_EQ(source.ReadExact(body, 8, 100), 8);
  EXPECT_EQ(std::string(body, 8), "01234567");
  EXPECT_EQ(source.ReadExact(body, 8, 100), 2);  // ended after some bytes
  EXPECT_EQ(source.ReadExact(body, 8, 100), -1);  // ended before any
  EXPECT_EQ(source.ReadSome(body, 8, 100), 0);
  EXPECT_EQ(source.ReadHeader(header, sizeof header, 100), 0);
}

TEST_P(MemorySourceTest, ReadSomeNeverExceedsTheChunkOrTheAsk) {
  const std::string text = "abcdefghij";
  MemoryByteSource source = Source(text);
  char buffer[16];
  size_t total = 0;
  int r;
  while ((r = source.ReadSome(buffer, 6, 100)) > 0) {
    EXPECT_LE(r, 6);
    // Chunk size 0 sets no limit of its own; only the asked size bounds the read.
    if (GetParam()) {
      EXPECT_LE(size_t(r), GetParam());
    }
    EXPECT_EQ(std::string(buffer, size_t(r)), text.substr(total, size_t(r)));
    total += size_t(r);
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(source.Remaining(), 0u);
}

// A size of 1 parts every CR from its LF; 3 and 7 divide neither the 25 header bytes nor the 10
// body bytes.
INSTANTIATE_TEST_SUITE_P(Chunks, MemorySourceTest, ::testing::Values(0, 1, 3, 7));

TEST(MemoryByteSourceTest, HeaderCutAtCapacityAndLfLf) {
  const std::string text = "AB\n\nrest";
  MemoryByteSource source(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  char buffer[8];
  // No room means 0 with nothing consumed: the next call still gets AB and both line feeds.
  EXPECT_EQ(source.ReadHeader(buffer, 0, 100), 0);
  EXPECT_EQ(source.ReadHeader(buffer, 4, 100), 4);
  EXPECT_EQ(source.ReadHeader(buffer, 2, 100), 2);  // capacity reached
  EXPECT_EQ(std::string(buffer, 2), "re");
  // Two bytes, st, are still unread here, so -1 reports the bad argument and not the end.
  EXPECT_EQ(source.ReadExact(nullptr, 1, 100), -1);
  EXPECT_EQ(source.ReadSome(buffer, 0, 100), -1);
}

class SocketSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, which comes back in port_ for the connect.
    listener_ = platform::ListenLoopback(0, &port_);
    ASSERT_EQ(ConnectTcp(&field_, "127.0.0.1", port_), 1);
    peer_ = platform::AcceptConnection(listener_, 2000);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    CloseSocket(&field_);
    platform::CloseSocketFd(peer_);
    platform::CloseSocketFd(listener_);
  }
  void PeerSends(const std::string& text) { platform::Send(peer_, text.data(), text.size()); }

  int listener_ = -1, peer_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> field_{-1};
  // Takes the address of field_, not its value, because it is built before SetUp connects and must
  // notice a later close.
  SocketByteSource source_{&field_};
};

TEST_F(SocketSourceTest, ReadsThroughTheHelpers) {
  PeerSends(kStream);
  char header[64] = {};
  ASSERT_EQ(source_.ReadHeader(header, sizeof header, 1000), 25);
  char body[4];
  ASSERT_EQ(source_.ReadExact(body, 4, 1000), 4);
  EXPECT_EQ(std::string(body, 4), "0123");
  char rest[64];
  EXPECT_EQ(source_.ReadSome(rest, sizeof rest, 1000), 6);  // what is there, not what was asked
  EXPECT_EQ(std::string(rest, 6), "456789");
}

TEST_F(SocketSourceTest, TimeOutsAndTheEnd) {
  char buffer[16];
  EXPECT_EQ(source_.ReadSome(buffer, sizeof buffer, 100), -1);  // silence
  PeerSends("abc");
  // A time-out after part of the bytes: the caller must drop the connection.
  EXPECT_EQ(source_.ReadExact(buffer, 16, 100), 0);
  platform::CloseSocketFd(peer_);
  // Keeps TearDown from closing a descriptor number that may by then belong to something else.
  peer_ = -1;
  // The timed-out ReadExact has already used up abc, so this read meets the end at once.
  EXPECT_EQ(source_.ReadSome(buffer, sizeof buffer, 1000), 0);

  CloseSocket(&field_);
  EXPECT_EQ(source_.ReadSome(buffer, sizeof buffer, 100), -1);
  EXPECT_EQ(source_.ReadExact(buffer, 4, 100), -1);
  EXPECT_EQ(source_.ReadHeader(buffer, sizeof buffer, 100), -1);
  EXPECT_EQ(SocketByteSource(nullptr).ReadSome(buffer, sizeof buffer, 100), -1);
}

}  // namespace
