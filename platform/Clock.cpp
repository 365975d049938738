#include "platform/Clock.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/StopEvent.h"

namespace platform {
namespace {

// Waits up to the time for the descriptor to become readable; false when
// it did.
bool SleepOrWake(std::chrono::microseconds time, int wakeFd) {
  auto end = std::chrono::steady_clock::now() + time;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    timespec wait{static_cast<time_t>(left.count() / 1000000), static_cast<long>(left.count() % 1000000) * 1000};
    pollfd entry{wakeFd, POLLIN, 0};
    int result = ppoll(&entry, 1, &wait, nullptr);
    if (result > 0) return false;
    if (result == 0) return true;
    if (errno != EINTR) {
      std::this_thread::sleep_for(left);
      return true;
    }
  }
}

class RealClock : public Clock {
 public:
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  bool SleepUnless(uint32_t ms, int wakeFd) override {
    if (wakeFd < 0) {
      SleepMs(ms);
      return true;
    }
    return SleepOrWake(std::chrono::milliseconds(ms), wakeFd);
  }
  uint64_t MonotonicMs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

RealClock realClock;
std::atomic<Clock*> current{nullptr};

FileTime FromUnix(int64_t seconds, int64_t nanoseconds) {
  return FileTime::FromValue(kUnixEpochAsFileTime + static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond +
                             static_cast<uint64_t>(nanoseconds / 100));
}

}  // namespace

Clock& SystemClock() { return realClock; }

bool Clock::SleepUnless(uint32_t ms, int wakeFd) {
  SleepMs(ms);
  if (wakeFd < 0) return true;
  pollfd entry{wakeFd, POLLIN, 0};
  return poll(&entry, 1, 0) <= 0;
}

void ScaledClock::SleepMs(uint32_t ms) {
  calls_.fetch_add(1);
  total_.fetch_add(ms);
  auto scaled = std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0 * factor_));
  std::this_thread::sleep_for(scaled);
}

bool ScaledClock::SleepUnless(uint32_t ms, int wakeFd) {
  if (wakeFd < 0) {
    SleepMs(ms);
    return true;
  }
  calls_.fetch_add(1);
  total_.fetch_add(ms);
  return SleepOrWake(std::chrono::microseconds(static_cast<int64_t>(ms * 1000.0 * factor_)), wakeFd);
}

uint64_t ScaledClock::MonotonicMs() { return realClock.MonotonicMs(); }
uint64_t ScaledClock::SleepCalls() const { return calls_.load(); }
uint64_t ScaledClock::SleptMs() const { return total_.load(); }

Clock& CurrentClock() {
  Clock* clock = current.load();
  return clock ? *clock : realClock;
}

void SetClock(Clock* clock) { current.store(clock); }

void SleepMs(uint32_t ms) { CurrentClock().SleepMs(ms); }

bool SleepUnlessStopped(uint32_t ms) {
  if (StopSignaled()) return false;
  return CurrentClock().SleepUnless(ms, CurrentStopFd()) && !StopSignaled();
}

FileTime SystemFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FromUnix(now.tv_sec, now.tv_nsec);
}

FileTime LocalFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Every frame is stamped with the local time, and the conversion costs
  // more than the rest of stamping it. The offset from UTC changes only at a
  // whole second, or when tzset gives the zone another offset, so it is
  // taken again only then; each thread keeps its own.
  thread_local time_t offsetSecond = -1;
  thread_local long offsetZone = 0;
  thread_local long offset = 0;
  if (now.tv_sec != offsetSecond || ::timezone != offsetZone) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    offset = local.tm_gmtoff;
    offsetSecond = now.tv_sec;
    offsetZone = ::timezone;
  }
  // The local wall-clock time counted as if it were UTC, as the file times
  // of the original platform's local clock are.
  return FromUnix(now.tv_sec + offset, now.tv_nsec);
}

}  // namespace platform
