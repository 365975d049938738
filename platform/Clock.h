#pragma once
// Sleeping and time. The library's fixed pauses go through one replaceable
// clock so that tests can run a 3-second retry in milliseconds while the
// code keeps the literal durations.

#include <atomic>
#include <cstdint>

namespace platform {

// Windows file time: 100 ns units since 1601-01-01, low word first. The
// frame records carry their time in this form.
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;

  constexpr uint64_t Value() const { return (uint64_t{high} << 32) | low; }
  static constexpr FileTime FromValue(uint64_t v) {
    return FileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
  }
  friend constexpr bool operator==(FileTime a, FileTime b) { return a.Value() == b.Value(); }
  friend constexpr bool operator<(FileTime a, FileTime b) { return a.Value() < b.Value(); }
};

// File time units (100 ns) in a second and in a millisecond.
inline constexpr uint64_t kFileTimeUnitsPerSecond = 10000000;
inline constexpr uint64_t kFileTimeUnitsPerMs = kFileTimeUnitsPerSecond / 1000;

// 1970-01-01 as a file time.
inline constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void SleepMs(uint32_t ms) = 0;
  // Sleeps like SleepMs, but ends early when the descriptor (an event that
  // stays readable once set) becomes readable. False when it ended so. A
  // clock that cannot do this sleeps whole and then looks at the event.
  virtual bool SleepUnless(uint32_t ms, int wakeFd);
  // Milliseconds on a monotonic scale, for measuring waits.
  virtual uint64_t MonotonicMs() = 0;
};

// The real clock.
Clock& SystemClock();

// Sleeps for a fraction of the asked time (factor 0.01 turns 3 s into 30 ms)
// and counts every call, for tests of the fixed pauses.
class ScaledClock : public Clock {
 public:
  explicit ScaledClock(double factor) : factor_(factor) {}
  void SleepMs(uint32_t ms) override;
  bool SleepUnless(uint32_t ms, int wakeFd) override;
  uint64_t MonotonicMs() override;
  uint64_t SleepCalls() const;
  uint64_t SleptMs() const;  // the sum of the asked (unscaled) durations

 private:
  double factor_;
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> total_{0};
};

// The clock that the library and viewer use; the system clock unless a test
// installs another. Install before any worker starts.
Clock& CurrentClock();
void SetClock(Clock* clock);  // null restores the system clock

// Sleeps through the current clock.
void SleepMs(uint32_t ms);
// The same, but a stop of the calling thread (platform/StopEvent.h) ends
// the sleep at once. False when the thread is being stopped.
bool SleepUnlessStopped(uint32_t ms);

// The local time and the UTC time as file times.
FileTime LocalFileTime();
FileTime SystemFileTime();

}  // namespace platform
