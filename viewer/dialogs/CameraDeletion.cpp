#include "viewer/dialogs/CameraDeletion.h"

#include <system_error>

CameraDeletion::~CameraDeletion() {
  Wait();
  if (thread_.joinable()) thread_.join();
}

void CameraDeletion::Begin(std::function<void()> end, std::function<void()> ended) {
  // The thread of the end before has run its course, but for its return.
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    busy_ = true;
  }
  auto body = [this, end = std::move(end), ended = std::move(ended)] {
    end();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      busy_ = false;
    }
    done_.notify_all();
    if (ended) ended();
  };
  try {
    thread_ = std::thread(body);
  } catch (const std::system_error&) {
    body();
  }
}

bool CameraDeletion::Busy() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return busy_;
}

bool CameraDeletion::WaitFor(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(mutex_);
  return done_.wait_for(lock, time, [this] { return !busy_; });
}

void CameraDeletion::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !busy_; });
}
