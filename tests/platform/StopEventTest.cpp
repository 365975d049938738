// A worker names its camera's stop event; every wait of the platform layer
// on that thread then ends as soon as the event is set, and no other
// thread's waits are touched.

#include "platform/StopEvent.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Socket.h"
#include "tests/support/LoopbackPair.h"
#include "tests/support/HeldResolver.h"
#include "tests/support/SilentPort.h"

namespace {

using platform::WaitResult;
using Clock = std::chrono::steady_clock;

// Five times the 1-second bound checked below, so a wait that simply ran out its time cannot pass
// for one that was stopped.
constexpr int kLongMs = 5000;

using Pair = testsupport::LoopbackPair;

// Prepares a peer that sends nothing, a full send queue, an address that does not answer and a
// held look-up, so that none of the waits can finish by itself within the bound. Each case then
// runs on its own worker thread, with the event set before the wait and during it.
TEST(StopEventTest, EveryWaitOfAStoppedThreadEndsAtOnce) {
  Pair silentPeer;
  ASSERT_GE(silentPeer.server, 0);

  Pair fullQueue;
  ASSERT_GE(fullQueue.server, 0);
  int small = 4096;
  setsockopt(fullQueue.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(fullQueue.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string chunk(4096, 'x');
  // One filling is not enough: the kernel moves queued bytes on to the server's receive buffer,
  // which makes room again. The rounds go on until the socket stays unwritable for 20 ms, with 50
  // as the limit.
  for (int round = 0; round < 50 && platform::WaitWritable(fullQueue.client, 20) != WaitResult::kTimeout; ++round) {
    while (platform::SendNow(fullQueue.client, chunk.data(), chunk.size()) > 0) {
    }
  }
  ASSERT_EQ(platform::WaitWritable(fullQueue.client, 50), WaitResult::kTimeout);

  testsupport::SilentPort silentAddress;
  // Answers by itself after 4 seconds. A look-up that ignored the event would then succeed, and
  // too late for the bound, so it fails both checks.
  testsupport::HeldResolver resolver;

  struct Case {
    const char* what;
    std::function<bool()> endedByStop;
  } cases[] = {
      {"read", [&] { return platform::WaitReadable(silentPeer.client, kLongMs) == WaitResult::kStopped; }},
      {"read without a time limit",
       [&] { return platform::WaitReadable(silentPeer.client, platform::kNoTimeLimit) == WaitResult::kStopped; }},
      {"write", [&] { return platform::WaitWritable(fullQueue.client, kLongMs) == WaitResult::kStopped; }},
      {"connect",
       [&] {
         const int fd = platform::OpenTcpSocket();
         platform::SetSocketTimeouts(fd, kLongMs, kLongMs);
         const bool connected = platform::ConnectIpv4(fd, "127.0.0.1", silentAddress.Port());
         platform::CloseSocketFd(fd);
         // The result says only that the connect failed, which a timeout would do too. The time
         // measured around the call tells the two apart.
         return !connected;
       }},
      {"name look-up",
       [&] {
         std::string dotted;
         return !platform::ResolveIpv4("camera.test", &dotted);
       }},
      {"pause", [&] { return !platform::SleepUnlessStopped(kLongMs); }},
  };
  for (const Case& c : cases) {
    for (bool setBefore : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (setBefore ? ", stopped before the wait" : ", stopped during it"));
      // A new event for each run, because one already set would turn a "stopped during it" run
      // into the other kind.
      platform::StopEvent stop;
      if (setBefore) stop.Signal();
      bool ended = false;
      Clock::duration took{};
      std::thread worker([&] {
        // Opened inside the worker, since the scope binds the event to the thread that creates it.
        platform::StopScope scope(&stop);
        const auto start = Clock::now();
        ended = c.endedByStop();
        took = Clock::now() - start;
      });
      // Gives the worker time to be inside its wait before the event is set.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.Signal();
      // The join comes before ended and took are read, and it keeps stop alive for as long as the
      // worker uses it.
      worker.join();
      EXPECT_TRUE(ended);
      EXPECT_LT(took, std::chrono::milliseconds(1000));
    }
  }
}

TEST(StopEventTest, OnlyTheThreadsInTheScopeAreStopped) {
  Pair p;
  ASSERT_GE(p.server, 0);
  platform::StopEvent stop;
  stop.Signal();
  {
    platform::StopScope scope(&stop);
    // No byte has come, so without the event this would be a timeout, as the same call shows after
    // the scope.
    EXPECT_EQ(platform::WaitReadable(p.client, 50), WaitResult::kStopped);
    EXPECT_TRUE(platform::StopSignaled());
  }
  // Outside the scope (as on the deletion thread) the wait is the socket's.
  EXPECT_EQ(platform::WaitReadable(p.client, 50), WaitResult::kTimeout);
  EXPECT_FALSE(platform::StopSignaled());
  // The stopped wait leaves the socket usable: a byte sent now is noticed as usual, although the
  // event is still set.
  ASSERT_EQ(platform::Send(p.server, "x", 1), 1);
  EXPECT_EQ(platform::WaitReadable(p.client, 1000), WaitResult::kReady);
}

}  // namespace
