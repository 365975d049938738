/*
 * Runs posted commands in order on one thread, with the queue and both flags guarded by one mutex.
 */
#include "viewer/dialogs/CommandWorker.h"

// thread_ is the last member declared, so all that Loop uses exists before the thread starts.
CommandWorker::CommandWorker() : thread_([this] { Loop(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void CommandWorker::Post(std::function<void()> command) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(std::move(command));
  }
  wake_.notify_one();
}

void CommandWorker::CancelPending() {
  std::lock_guard<std::mutex> guard(mutex_);
  queue_.clear();
}

// Must not be called from a command, which would then wait for its own end.
void CommandWorker::CancelAndWait() {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.clear();
  idle_.wait(lock, [this] { return !running_; });
}

void CommandWorker::WaitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && queue_.empty(); });
}

void CommandWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::function<void()> command = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so a waiter can't find the queue empty and running_
    // still false in between.
    running_ = true;
    lock.unlock();
    try {
      command();
    } catch (...) {
      // A failed command only fails; the next one still runs.
    }
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
}
