#pragma once
// A worker thread with a chosen stack size that can be asked whether it has
// ended and then joined. There is no way to kill one: workers are written so
// that every wait is bounded and sockets are shut down to wake them.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class Thread {
 public:
  Thread() = default;
  ~Thread();  // joins a thread that was started and not joined
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the body at once. stackSize 0 takes the default. False when the
  // thread could not be created (nothing runs then).
  bool Start(std::function<void()> body, size_t stackSize = 0);

  bool Started() const;        // started and not yet joined
  bool Finished() const;       // the body has returned
  void Join();                 // waits for the body; no-op when not started

  struct State;  // shared with the running thread

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
