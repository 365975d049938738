#include "viewer/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Counts its runs; its body keeps writing a member until it is stopped, so
// a member destroyed before the join shows up under AddressSanitizer.
class CountingThread : public WorkerThread {
 public:
  explicit CountingThread(std::atomic<int>* runs) : runs_(runs), samples_(64, 0) {}
  // Finish has to be called here: samples_ is destroyed before the base part, and a body still
  // running then would write to freed memory.
  ~CountingThread() override { Finish(); }

 protected:
  uint32_t Run() override {
    runs_->fetch_add(1);
    for (size_t i = 0; !StopRequested(); ++i) {
      samples_[i % samples_.size()] = static_cast<int>(i);
      Sleep(1);
    }
    return 631;
  }

 private:
  std::atomic<int>* runs_;
  std::vector<int> samples_;
};

TEST(WorkerThreadTest, NeverResumedThreadEndsWithoutRunningItsBody) {
  std::atomic<int> runs{0};
  auto thread = std::make_unique<CountingThread>(&runs);
  EXPECT_TRUE(thread->HasThread());
  EXPECT_EQ(thread->Wait(), -1);  // it would never end by itself
  thread.reset();
  EXPECT_EQ(runs.load(), 0);
}

TEST(WorkerThreadTest, StopThenWaitEndsTheBodyWithItsExitCode) {
  std::atomic<int> runs{0};
  CountingThread thread(&runs);
  EXPECT_EQ(thread.Resume(), 1);
  EXPECT_EQ(thread.Resume(), 0);
  thread.Stop();
  EXPECT_EQ(thread.Wait(), 0);
  EXPECT_EQ(thread.ExitCode(), 631u);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(thread.HasThread());  // the destructor finds nothing left to join
}

// Sleeps in long pauses on the real clock until it is stopped.
class SleepingThread : public WorkerThread {
 public:
  ~SleepingThread() override { Finish(); }
  std::atomic<bool> sleeping{false};

 protected:
  uint32_t Run() override {
    sleeping = true;
    while (Sleep(10000)) {
    }
    return 631;
  }
};

TEST(WorkerThreadTest, StopEndsAPauseOfTheBodyAtOnce) {
  SleepingThread thread;
  thread.Resume();
  while (!thread.sleeping.load()) std::this_thread::yield();
  const auto before = std::chrono::steady_clock::now();
  thread.Stop();
  EXPECT_EQ(thread.Wait(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(thread.ExitCode(), 631u);
}

TEST(WorkerThreadTest, DeletingARunningThreadStopsAndJoinsItBeforeItsMembersGo) {
  std::atomic<int> runs{0};
  for (int i = 0; i < 20; ++i) {
    auto thread = std::make_unique<CountingThread>(&runs);
    thread->Resume();
    thread.reset();
  }
  EXPECT_EQ(runs.load(), 20);
}

TEST(WorkerThreadTest, ResumeRightAfterConstructionRunsTheBodyExactlyOnce) {
  std::atomic<int> runs{0};
  for (int i = 0; i < 200; ++i) {
    CountingThread thread(&runs);
    thread.Resume();
    // The stop may arrive before the body has had its first turn. Run counts before it tests
    // StopRequested, so the round still adds one.
    thread.Stop();
    thread.Wait();
  }
  EXPECT_EQ(runs.load(), 200);
}

class CountingLock : public Lock {
 public:
  void Enter() override { ++enters; }
  void Leave() override { ++leaves; }
  int enters = 0;
  int leaves = 0;
};

TEST(LockGuardTest, LeavesTheLockOnceOnEveryWayOut) {
  CountingLock lock;
  {
    lock.Enter();
    LockGuard guard(&lock);
  }
  EXPECT_THROW(
      {
        lock.Enter();
        LockGuard guard(&lock);
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(lock.enters, 2);
  EXPECT_EQ(lock.leaves, 2);

  // The guard that enters the lock itself: once, at once, and left once.
  {
    LockGuard guard(&lock, kEnterLock);
    EXPECT_EQ(lock.enters, 3);
    EXPECT_EQ(lock.leaves, 2);
  }
  EXPECT_THROW(
      {
        LockGuard guard(&lock, kEnterLock);
        throw std::runtime_error("x");
      },
      std::runtime_error);
  EXPECT_EQ(lock.enters, 4);
  EXPECT_EQ(lock.leaves, 4);
}

}  // namespace
