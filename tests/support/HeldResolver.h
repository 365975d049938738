#pragma once
// A name resolver for tests that answers 127.0.0.1 only once released (or
// after a few seconds): a look-up that hangs as a DNS server that never
// answers would hold it. Installed for the owner's life; the owner's end
// releases it and waits for the look-ups still running.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Socket.h"

namespace testsupport {

class HeldResolver {
 public:
  HeldResolver() {
    released_ = false;
    platform::SetResolverForTesting(&Resolve);
  }
  ~HeldResolver() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      released_ = true;
    }
    changed_.notify_all();
    for (int i = 0; i < 800 && running_.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    platform::SetResolverForTesting(nullptr);
  }
  HeldResolver(const HeldResolver&) = delete;
  HeldResolver& operator=(const HeldResolver&) = delete;

  // Look-ups waiting now.
  int Running() const { return running_.load(); }

 private:
  static bool Resolve(const char*, std::string* dotted) {
    ++running_;
    {
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait_for(guard, std::chrono::seconds(4), [] { return released_; });
    }
    *dotted = "127.0.0.1";
    --running_;
    return true;
  }

  static inline std::mutex lock_;
  static inline std::condition_variable changed_;
  static inline bool released_ = false;
  static inline std::atomic<int> running_{0};
};

}  // namespace testsupport
