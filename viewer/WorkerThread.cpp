#include "viewer/WorkerThread.h"

#include <poll.h>

#include <cerrno>
#include <iterator>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Socket.h"

WorkerThread::WorkerThread() {
  try {
    thread_ = std::thread([this] { ThreadEntry(); });
  } catch (const std::system_error&) {
    return;  // no thread: Resume does nothing, the destructor only cleans up
  }
  std::unique_lock<std::mutex> guard(parkMutex_);
  parkSignal_.wait(guard, [this] { return started_; });
}

WorkerThread::~WorkerThread() { Finish(); }

void WorkerThread::ThreadEntry() {
  bool run;
  {
    std::unique_lock<std::mutex> guard(parkMutex_);
    started_ = true;
    parkSignal_.notify_all();
    // A Resume that came first has already cleared parked_.
    parkSignal_.wait(guard, [this] { return !parked_; });
    run = resumed_;
  }
  // Released by the destructor without a Resume: the derived object is gone.
  if (run) exitCode_.store(Run());
}

int WorkerThread::Resume() {
  if (!thread_.joinable()) return -1;
  std::lock_guard<std::mutex> guard(parkMutex_);
  if (!parked_) return 0;
  parked_ = false;
  resumed_ = true;
  parkSignal_.notify_all();
  return 1;
}

int WorkerThread::Wait() {
  if (!thread_.joinable()) return -1;
  {
    std::lock_guard<std::mutex> guard(parkMutex_);
    if (!resumed_) return -1;
  }
  thread_.join();
  return 0;
}

void WorkerThread::Stop() {
  stopRequested.store(true);
  stopEvent_.Signal();
}

bool WorkerThread::Sleep(int ms) {
  if (StopRequested()) return false;
  const uint32_t time = ms > 0 ? static_cast<uint32_t>(ms) : 0;
  return platform::CurrentClock().SleepUnless(time, stopEvent_.Fd()) && !StopRequested();
}

bool WorkerThread::WaitUnlessStopped(int fd) {
  if (fd < 0) return !StopRequested();
  // Without a stop event of its own (-1) poll leaves it out and only the
  // descriptor ends the wait.
  pollfd entries[2] = {{fd, POLLIN, 0}, {stopEvent_.Fd(), POLLIN, 0}};
  while (!StopRequested()) {
    const int result = ::poll(entries, std::size(entries), platform::kNoTimeLimit);
    if (result < 0 && errno != EINTR) return !StopRequested();
    if (result > 0 && entries[0].revents != 0) return true;
  }
  return false;
}

void WorkerThread::Finish() {
  if (!thread_.joinable()) return;
  Stop();
  {
    std::lock_guard<std::mutex> guard(parkMutex_);
    if (parked_) {
      parked_ = false;
      parkSignal_.notify_all();
    }
  }
  thread_.join();
}
