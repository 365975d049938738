#pragma once
// The viewer's own thread and lock classes. A WorkerThread starts parked and
// runs its body only after Resume; a thread released by its destructor
// without ever being resumed ends without running the body.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/StopEvent.h"

class Lock {
 public:
  virtual ~Lock() = default;
  virtual void Enter() = 0;  // waits as long as needed
  virtual void Leave() = 0;
};

class CriticalSectionLock : public Lock {
 public:
  CriticalSectionLock() = default;
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
  ~CriticalSectionLock() override = default;
  void Enter() override { mutex_.lock(); }
  void Leave() override { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Tag of the LockGuard constructor that enters the lock itself.
struct EnterLockTag {
  explicit EnterLockTag() = default;
};
inline constexpr EnterLockTag kEnterLock{};

// Leaves a lock that its owner has already entered, once, on every way out
// of the scope (an exception included). With kEnterLock it enters the lock
// first, so that entering and guarding are one statement.
class LockGuard {
 public:
  explicit LockGuard(Lock* lock) : lock_(lock) {}
  LockGuard(Lock* lock, EnterLockTag) : lock_(lock) {
    if (lock_) lock_->Enter();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  ~LockGuard() {
    if (lock_) lock_->Leave();
  }

 private:
  Lock* lock_;
};

// The exit code with which the viewer's thread bodies end.
inline constexpr uint32_t kWorkerExitCode = 631;

class WorkerThread {
 public:
  // Returns once the new thread has started and parked.
  WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Stops, releases and joins the thread. A derived class whose body uses
  // its own members must call Finish() first in its destructor, so that the
  // body has ended before those members go.
  virtual ~WorkerThread();

  // Lets the parked thread run its body. 1 when it released the thread, 0
  // when it was already running, -1 when there is no thread.
  int Resume();
  // Only asks: the body ends when it next polls StopRequested(). A pause of
  // the body under way ends at once.
  void Stop();
  // Waits without a time limit for a resumed thread to end. 0 once it has
  // ended; -1 when there is no thread or it was never resumed (it would
  // never end by itself).
  int Wait();
  // The body's result once it has ended (0 before, and for a thread that
  // ended without running its body).
  uint32_t ExitCode() const { return exitCode_.load(); }
  bool StopRequested() const { return stopRequested.load(); }
  bool HasThread() const { return thread_.joinable(); }

 protected:
  virtual uint32_t Run() = 0;
  // Sleeps on the current clock; a stop ends the sleep at once. False when
  // the thread is being stopped.
  bool Sleep(int ms);
  // Waits without a time limit until the descriptor (an event that stays
  // readable once set) becomes readable: true; or until the thread is being
  // stopped: false. A wait that cannot be made (no descriptor, a failing
  // poll) answers true at once unless the thread is being stopped; the
  // caller then waits its own way.
  bool WaitUnlessStopped(int fd);
  // Stop; release the thread when it is still parked (it then ends without
  // running the body); join it. Safe to call more than once.
  void Finish();

  std::atomic<bool> stopRequested{false};

 private:
  // Set with stopRequested; ends the body's pauses and waits.
  platform::StopEvent stopEvent_;
  void ThreadEntry();

  std::thread thread_;
  // Guards the parking state between the owner and the new thread.
  std::mutex parkMutex_;
  std::condition_variable parkSignal_;
  bool started_ = false;  // the new thread has reached its parking point
  bool parked_ = true;    // not yet released by Resume or by Finish
  bool resumed_ = false;  // released by Resume: run the body
  std::atomic<uint32_t> exitCode_{0};
};
