#pragma once
// How a camera's workers are stopped without being killed. Each camera owns
// one StopEvent (an eventfd that is signalled once and never read, so it
// stays readable). A worker thread names its camera's event for its whole
// life with a StopScope; from then on every wait of that thread in this
// layer (socket waits, connects, name look-ups, ICMP echo, pauses) polls the
// event beside its own descriptor and ends at once with kStopped when it is
// set. A thread without a scope (the deletion thread, a caller's thread
// outside a command) waits only for its own time-outs.

#include <atomic>
#include <cstdint>

namespace platform {

class StopEvent {
 public:
  StopEvent();
  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  void Signal();
  bool Signaled() const { return signaled_.load(); }
  // -1 when no eventfd could be made; waits are then ended only by their
  // own time-outs, and Signaled() still tells the stop.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> signaled_{false};
};

// Makes the event the one that this thread's waits watch until the scope
// ends; the event named before is restored then.
class StopScope {
 public:
  explicit StopScope(const StopEvent* event);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const StopEvent* previous_;
};

// The event this thread's waits watch; null when none.
const StopEvent* CurrentStopEvent();
int CurrentStopFd();  // -1 when none
bool StopSignaled();  // the current event is set

}  // namespace platform
