#pragma once
// The end of a stopped video run on a thread of its own: joining the video
// thread, whose body deletes the library's cameras as it ends, waits as long
// as a device takes to answer its teardown (up to the receive time-out), and
// the window's thread must not wait for a device. One end runs at a time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CameraDeletion {
 public:
  CameraDeletion() = default;
  ~CameraDeletion();  // waits for the end under way
  CameraDeletion(const CameraDeletion&) = delete;
  CameraDeletion& operator=(const CameraDeletion&) = delete;

  // Runs `end`, then `ended` (which must not block), on the deletion's own
  // thread; on the caller's when no thread can be had. The caller begins
  // one only while none is Busy().
  void Begin(std::function<void()> end, std::function<void()> ended);
  // An end has begun and not yet run to its end (`ended` may still run).
  bool Busy() const;
  // True when no end is under way, at once or within the time.
  bool WaitFor(std::chrono::milliseconds time);
  void Wait();

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool busy_ = false;
  std::thread thread_;
};
