#include "viewer/ScreenMemory.h"

#include <cstring>
#include <utility>

namespace {

int AtLeastZero(int n) { return n > 0 ? n : 0; }

}  // namespace

ScreenMemory::ScreenMemory(int width, int height)
    : width_(AtLeastZero(width)),
      height_(AtLeastZero(height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {}

ScreenMemory::Drawing::Drawing(ScreenMemory& screen)
    : screen_(screen),
      hold_(screen.mutex_),
      pixels_(reinterpret_cast<uint8_t*>(screen.pixels_.data())),
      rowStep_(screen.RowStep()) {}

ScreenMemory::Drawing::~Drawing() {
  std::function<void()> changed = screen_.changed_;
  hold_.unlock();
  if (changed) changed();
}

void ScreenMemory::Drawing::FillRows(int first, int end, uint8_t byte) const {
  if (end > first) std::memset(Row(first), byte, static_cast<size_t>(end - first) * static_cast<size_t>(rowStep_));
}

std::vector<uint16_t> ScreenMemory::Copy() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return pixels_;
}

uint16_t ScreenMemory::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  std::lock_guard<std::mutex> guard(mutex_);
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void ScreenMemory::SetChangedHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  changed_ = std::move(handler);
}
