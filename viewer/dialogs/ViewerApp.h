#pragma once
// The application object: runs the viewing dialog modally; the program ends
// when it closes.

#include <functional>
#include <utility>

class ViewerApp {
 public:
  // windowGone runs when the window has gone before the program ends (a
  // camera still being deleted).
  explicit ViewerApp(std::function<void()> windowGone = {}) : windowGone_(std::move(windowGone)) {}

  // Builds the viewing dialog, runs it and destroys it; always false, so
  // that no message loop of its own follows.
  bool InitInstance();

 private:
  std::function<void()> windowGone_;
};
