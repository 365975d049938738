#pragma once
// Runs the viewing dialog's device commands one after another on a thread of
// their own, so that a device that answers slowly (up to the command
// time-outs) never freezes the window. Commands run in the order given.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CommandWorker {
 public:
  CommandWorker();
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  void Post(std::function<void()> command);
  // Drops the commands not begun.
  void CancelPending();
  // Drops the commands not begun and waits for the one running, so that the
  // objects they use may go.
  void CancelAndWait();
  // Waits until every command given has run.
  void WaitIdle();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;  // a command is being run
  bool stopping_ = false;
  std::thread thread_;
};
