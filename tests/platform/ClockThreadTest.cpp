/*
 * Checks the replaceable clock, the 100-nanosecond file times counted from 1601, and the thread
 * object that runs one body at a time. The clock in use and the TZ variable outlive a single test,
 * so the tests that change them put them back before they end. Lower time bounds are exact, while
 * upper ones are wide enough for a busy machine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <thread>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

using Steady = std::chrono::steady_clock;

// Six pauses of 500 ms at a scale of 0.01 take 5 ms each, so at least 30 ms really pass, while the
// clock counts the 3,000 ms asked for.
TEST(ClockTest, ScaledClockShortensAndCountsPauses) {
  platform::ScaledClock scaled(0.01);
  platform::SetClock(&scaled);
  auto start = Steady::now();
  for (int i = 0; i < 6; ++i) platform::SleepMs(500);
  auto elapsed = Steady::now() - start;
  // The scaled clock is a local of this test, so it must be out of use before the test returns.
  // Null brings the system clock back, as the last check shows.
  platform::SetClock(nullptr);
  EXPECT_EQ(scaled.SleepCalls(), 6u);
  EXPECT_EQ(scaled.SleptMs(), 3000u);
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
}

TEST(ClockTest, SystemClockSleepsAndMeasures) {
  platform::Clock& clock = platform::SystemClock();
  uint64_t before = clock.MonotonicMs();
  clock.SleepMs(50);
  uint64_t elapsed = clock.MonotonicMs() - before;
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 1000u);
}

TEST(ClockTest, FileTimesCountFrom1601) {
  const uint64_t unixNow = static_cast<uint64_t>(std::time(nullptr));
  const uint64_t system = platform::SystemFileTime().Value();
  // One second is 10,000,000 file time units. The allowed gap of 20,000,000 is two seconds, since
  // std::time drops the fraction of a second.
  const uint64_t fromUnix = platform::kUnixEpochAsFileTime + unixNow * 10000000ULL;
  // The values are unsigned, so the smaller is taken from the larger.
  EXPECT_LT(system > fromUnix ? system - fromUnix : fromUnix - system, 20000000ULL);

  // Local time differs from UTC by the zone offset only.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // Signed, because a zone west of UTC has a negative offset.
  const int64_t offset = static_cast<int64_t>(platform::LocalFileTime().Value()) -
                         static_cast<int64_t>(platform::SystemFileTime().Value());
  EXPECT_NEAR(static_cast<double>(offset) / 1e7, static_cast<double>(local.tm_gmtoff), 2.0);
}

// The zone's offset is kept for a second, but a zone set anew counts at
// once.
TEST(ClockTest, LocalTimeFollowsAZoneChange) {
  const char* saved = std::getenv("TZ");
  // Copied, because setenv may invalidate the text getenv returned. Afterwards the pointer only
  // tells an unset variable from an empty one.
  const std::string previous = saved ? saved : "";
  auto offsetSeconds = [] {
    const int64_t offset = static_cast<int64_t>(platform::LocalFileTime().Value()) -
                           static_cast<int64_t>(platform::SystemFileTime().Value());
    return static_cast<double>(offset) / 1e7;
  };
  // POSIX zone texts count westward: "XYZ-5:30" lies 5.5 hours east of UTC, 19,800 seconds, and
  // "ABC+3" three hours west, -10,800.
  for (const auto& [zone, seconds] : {std::pair{"UTC0", 0.0}, std::pair{"XYZ-5:30", 19800.0},
                                      std::pair{"ABC+3", -10800.0}, std::pair{"UTC0", 0.0}}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_NEAR(offsetSeconds(), seconds, 1.0);
    // Asked again at once, so that the kept offset is checked as well as the new one.
    EXPECT_NEAR(offsetSeconds(), seconds, 1.0);
  }
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(ClockTest, FileTimeWordsAndOrder) {
  platform::FileTime t = platform::FileTime::FromValue(0x0123456789abcdefULL);
  EXPECT_EQ(t.low, 0x89abcdefu);
  EXPECT_EQ(t.high, 0x01234567u);
  EXPECT_EQ(t.Value(), 0x0123456789abcdefULL);
  // The smaller value has the larger low word, so an order that looked at the low words first
  // would fail here.
  EXPECT_TRUE(platform::FileTime::FromValue(1) < platform::FileTime::FromValue(0x100000000ULL));
}

TEST(ThreadTest, RunsTheBodyAndReportsItsEnd) {
  // Holds the body in its loop, so the checks before the release meet a thread that is surely
  // still running.
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  platform::Thread thread;
  EXPECT_FALSE(thread.Started());
  ASSERT_TRUE(thread.Start(
      [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++runs;
      },
      524288));
  EXPECT_TRUE(thread.Started());
  EXPECT_FALSE(thread.Finished());
  EXPECT_FALSE(thread.Start([] {}));  // one body at a time
  release = true;
  thread.Join();
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(thread.Started());
  EXPECT_EQ(runs, 1);
  thread.Join();  // a second join is harmless
}

TEST(ThreadTest, DestructorJoinsAndUnstartedJoinIsANoOp) {
  std::atomic<int> runs{0};
  {
    // The body is still asleep when this scope closes, so a count of 1 after it shows that the
    // destructor waited.
    platform::Thread thread;
    thread.Join();
    ASSERT_TRUE(thread.Start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++runs;
    }));
  }
  EXPECT_EQ(runs, 1);
}

TEST(ThreadTest, SmallStackIsRaisedToTheMinimum) {
  std::atomic<bool> ran{false};
  platform::Thread thread;
  ASSERT_TRUE(thread.Start([&] {
    // Volatile, so that the writes to the stack are really made.
    volatile char scratch[4096] = {};
    scratch[0] = 1;
    ran = scratch[0] == 1;
  }, 1));
  thread.Join();
  EXPECT_TRUE(ran);
}

}  // namespace
