/*
 * Pairs a flag and a descriptor that stays readable once signalled with a per-thread pointer
 * naming the event to watch; scopes save and restore that pointer, so they nest.
 */
#include "platform/StopEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {
namespace {
thread_local const StopEvent* currentStop = nullptr;
}  // namespace

StopEvent::StopEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent() {
  if (fd_ >= 0) close(fd_);
}

void StopEvent::Signal() {
  // The flag is set before the write, so a thread woken by the descriptor already finds Signaled()
  // true.
  if (signaled_.exchange(true)) return;
  if (fd_ >= 0) {
    const uint64_t one = 1;
    // Never read back: the descriptor stays readable for every later wait.
    ssize_t written = write(fd_, &one, sizeof one);
    (void)written;
  }
}

StopScope::StopScope(const StopEvent* event) : previous_(currentStop) { currentStop = event; }
StopScope::~StopScope() { currentStop = previous_; }

const StopEvent* CurrentStopEvent() { return currentStop; }
int CurrentStopFd() { return currentStop ? currentStop->Fd() : -1; }
bool StopSignaled() { return currentStop && currentStop->Signaled(); }

}  // namespace platform
