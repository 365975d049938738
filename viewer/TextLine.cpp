#include "viewer/TextLine.h"

#include <utility>

uint64_t TextLine::BeginRun() {
  std::lock_guard<std::mutex> guard(mutex_);
  return ++run_;
}

void TextLine::Post(uint64_t run, const std::u16string& text) {
  std::function<void()> changed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (run != run_) return;
    text_ = text;
    changed = changed_;
    if (changed) ++postsCalling_;
  }
  if (!changed) return;
  changed();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    --postsCalling_;
  }
  postsDone_.notify_all();
}

void TextLine::Set(const std::u16string& text) {
  std::function<void()> changed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++run_;  // whatever a worker still has on its way belongs to the ended run
    text_ = text;
    changed = changed_;
  }
  if (changed) changed();
}

std::u16string TextLine::Text() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return text_;
}

void TextLine::SetWindowRect(const ViewRect& rect) {
  std::lock_guard<std::mutex> guard(mutex_);
  rect_ = rect;
}

ViewRect TextLine::WindowRect() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return rect_;
}

void TextLine::SetChangedHandler(std::function<void()> handler) {
  std::unique_lock<std::mutex> lock(mutex_);
  postsDone_.wait(lock, [this] { return postsCalling_ == 0; });
  changed_ = std::move(handler);
}
