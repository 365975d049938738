/*
 * Checks the platform socket calls against real loopback connections: waiting, sending and
 * receiving, then shutdown, a closed peer, refused targets, accept and address handling. Most
 * tests take a connected client and server from Pair and first assert that the server end exists,
 * since the calls after that need it. Where a call has to be caught while blocked, a second thread
 * runs one side, and it is joined before its result is read.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/LoopbackPair.h"
#include "tests/support/RefusingPort.h"

namespace {

using platform::WaitResult;

using Pair = testsupport::LoopbackPair;

TEST(SocketTest, LoopbackConnectionCarriesBytesBothWays) {
  Pair p;
  ASSERT_GE(p.listener, 0);
  ASSERT_NE(p.port, 0);
  ASSERT_GE(p.server, 0);
  // Nothing has been sent yet, so reading runs into its limit, while the empty send queue makes
  // the socket writable at once.
  EXPECT_EQ(platform::WaitReadable(p.client, 50), WaitResult::kTimeout);
  EXPECT_EQ(platform::WaitWritable(p.client, 50), WaitResult::kReady);
  ASSERT_EQ(platform::Send(p.server, "ping", 4), 4);
  EXPECT_EQ(platform::WaitReadable(p.client, 1000), WaitResult::kReady);
  char buffer[8] = {};
  EXPECT_EQ(platform::Receive(p.client, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
}

TEST(SocketTest, AWaitWithoutATimeLimitLastsUntilTheSocketIsReady) {
  Pair p;
  ASSERT_GE(p.server, 0);
  std::thread sender([&] {
    // The delay lets the main thread enter its wait first, so that the wait is ended by the byte
    // and does not merely find it there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    platform::Send(p.server, "x", 1);
  });
  EXPECT_EQ(platform::WaitReadable(p.client, platform::kNoTimeLimit), WaitResult::kReady);
  sender.join();
  EXPECT_EQ(platform::WaitWritable(p.client, platform::kNoTimeLimit), WaitResult::kReady);
}

TEST(SocketTest, ShutdownWakesABlockedReceive) {
  Pair p;
  ASSERT_GE(p.server, 0);
  // Starts at 1, so the 0 expected below can only come from Receive, which reports the shut-down
  // connection as the end of the stream.
  ssize_t result = 1;
  std::thread reader([&] {
    char c;
    result = platform::Receive(p.client, &c, 1);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  platform::ShutdownSocket(p.client);
  reader.join();
  EXPECT_EQ(result, 0);
}

TEST(SocketTest, SendToAGonePeerFailsWithoutASignal) {
  Pair p;
  ASSERT_GE(p.server, 0);
  platform::CloseSocketFd(p.server);
  // The closed number may be given to another descriptor, so p must not go on holding it.
  p.server = -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char data[1024] = {};
  ssize_t result = 0;
  // The first sends can still succeed, because the kernel takes the bytes before the peer's reset
  // arrives. A later one then fails, and by default that would raise SIGPIPE and end the process.
  for (int i = 0; i < 20 && result >= 0; ++i) result = platform::Send(p.client, data, sizeof data);
  EXPECT_LT(result, 0);  // and the process is still here
}

TEST(SocketTest, ConnectRefusesBadTargets) {
  testsupport::RefusingPort refusing;
  const int freePort = refusing.Port();
  struct Case {
    const char* address;
    int port;
  };
  // Ports 0 and 65536 lie just outside the usable range of 1 to 65535. A host name is refused as
  // well, since ConnectIpv4 takes dotted addresses and leaves names to ResolveIpv4. The last case
  // is a valid address where the connection is refused.
  for (Case c : {Case{"127.0.0.1", 0}, Case{"127.0.0.1", 65536}, Case{"localhost", 80},
                 Case{nullptr, 80}, Case{"127.0.0.1", freePort}}) {
    int fd = platform::OpenTcpSocket();
    EXPECT_FALSE(platform::ConnectIpv4(fd, c.address, c.port)) << c.port;
    platform::CloseSocketFd(fd);
  }
  EXPECT_FALSE(platform::ConnectIpv4(-1, "127.0.0.1", 80));
  EXPECT_EQ(platform::WaitReadable(-1, 10), WaitResult::kError);
}

TEST(SocketTest, AcceptTimesOut) {
  uint16_t port = 0;
  int listener = platform::ListenLoopback(0, &port);
  ASSERT_GE(listener, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::AcceptConnection(listener, 100), -1);
  // Far above the 100 ms limit, so a loaded machine does not fail the test but an accept that
  // hangs does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  platform::CloseSocketFd(listener);
}

TEST(SocketTest, AddressTextsAndNames) {
  struct Case {
    const char* text;
    bool dotted;
  };
  // The false cases cover an octet above 255, too few parts, a name, empty and null text, and a
  // trailing space after an otherwise good address.
  for (Case c : {Case{"127.0.0.1", true}, Case{"255.255.255.255", true}, Case{"0.0.0.0", true},
                 Case{"256.1.1.1", false}, Case{"1.2.3", false}, Case{"localhost", false},
                 Case{"", false}, Case{nullptr, false}, Case{"1.2.3.4 ", false}})
    EXPECT_EQ(platform::IsDottedIpv4(c.text), c.dotted) << (c.text ? c.text : "null");

  std::string dotted;
  EXPECT_TRUE(platform::ResolveIpv4("localhost", &dotted));
  EXPECT_EQ(dotted, "127.0.0.1");
  EXPECT_FALSE(platform::ResolveIpv4("", &dotted));
  EXPECT_FALSE(platform::LocalHostName().empty());
}

}  // namespace
