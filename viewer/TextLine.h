#pragma once
// A line of text that worker threads write without ever waiting on the
// user-interface thread: the viewing dialog's status line and site caption.
// The text is kept here; the window that shows it is told of a change and
// reads it when it gets round to it. Worker texts carry the run (one video
// start) they belong to, so that a text still on its way when the
// user-interface thread writes its own (such as "Stop") never lands after it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "viewer/PictureState.h"

class TextLine {
 public:
  TextLine() = default;
  TextLine(const TextLine&) = delete;
  TextLine& operator=(const TextLine&) = delete;

  // User-interface thread: a new run; texts of earlier runs are dropped.
  uint64_t BeginRun();
  // Any thread, never blocks for long: the text becomes the line's text unless
  // its run has ended.
  void Post(uint64_t run, const std::u16string& text);
  // User-interface thread's own text: ends the current run and takes effect.
  void Set(const std::u16string& text);
  std::u16string Text() const;

  // Where the line lies on the screen and whether it is shown, kept by the
  // user-interface thread for the render thread's layout.
  void SetWindowRect(const ViewRect& rect);
  ViewRect WindowRect() const;
  void SetVisible(bool visible) { visible_.store(visible); }
  bool Visible() const { return visible_.load(); }

  // Called after every change, on the thread that made it; must not block.
  // Returns once a worker's call of the handler before has returned, so
  // that what that handler uses may go then.
  void SetChangedHandler(std::function<void()> handler);

 private:
  mutable std::mutex mutex_;
  std::u16string text_;
  uint64_t run_ = 0;
  ViewRect rect_;
  std::atomic<bool> visible_{true};
  std::function<void()> changed_;
  int postsCalling_ = 0;  // workers' calls of changed_ under way
  std::condition_variable postsDone_;
};
