#include "viewer/ScreenMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

int AtLeastZero(int n) { return n > 0 ? n : 0; }

// 0xffRRGGBB of a 5:6:5 pixel, each field's top bits repeated below it so
// that full 5 or 6 bits give full 8 (as Qt converts). No field's bits of the
// result come from both bytes of the pixel, so the word is the two bytes'
// parts or'ed: a table of 256 for each, where the sums would take three
// times as long per pixel.
struct Rgb32Parts {
  uint32_t ofHighByte[256];  // red and green's top 3 bits (which also give green's repeated bits)
  uint32_t ofLowByte[256];   // green's low 3 bits and blue
};
constexpr Rgb32Parts MakeRgb32Parts() {
  Rgb32Parts parts{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    const uint32_t red = byte >> 3, greenHigh = byte & 0x7;
    parts.ofHighByte[byte] =
        0xFF000000u | (red << 3 | red >> 2) << 16 | (greenHigh << 5 | greenHigh >> 1) << 8;
    const uint32_t greenLow = byte >> 5, blue = byte & 0x1F;
    parts.ofLowByte[byte] = greenLow << 2 << 8 | (blue << 3 | blue >> 2);
  }
  return parts;
}
constexpr Rgb32Parts kRgb32Parts = MakeRgb32Parts();

}  // namespace

ViewRect United(const ViewRect& a, const ViewRect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return ViewRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

ViewRect Intersected(const ViewRect& a, const ViewRect& b) {
  const ViewRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
  return IsEmpty(r) ? ViewRect{} : r;
}

ScreenMemory::ScreenMemory(int width, int height)
    : width_(AtLeastZero(width)),
      height_(AtLeastZero(height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {}

ScreenMemory::Drawing::Drawing(ScreenMemory& screen) : Drawing(screen, ViewRect{0, 0, screen.width_, screen.height_}) {}

ScreenMemory::Drawing::Drawing(ScreenMemory& screen, const ViewRect& changed)
    : screen_(screen),
      hold_(screen.mutex_),
      pixels_(reinterpret_cast<uint8_t*>(screen.pixels_.data())),
      rowStep_(screen.RowStep()),
      changed_(Intersected(changed, ViewRect{0, 0, screen.width_, screen.height_})) {}

ScreenMemory::Drawing::~Drawing() {
  screen_.changed_ = United(screen_.changed_, changed_);
  std::function<void()> handler = screen_.changedHandler_;
  hold_.unlock();
  if (handler) handler();
}

void ScreenMemory::FillRows(int first, int end, uint8_t byte) {
  const Drawing drawing(*this, ViewRect{0, first, width_, end});
  if (end > first) {
    std::memset(drawing.Row(first), byte, static_cast<size_t>(end - first) * static_cast<size_t>(RowStep()));
  }
}

ScreenMemory::Reading::Reading(const ScreenMemory& screen)
    : screen_(screen), hold_(screen.mutex_), pixels_(reinterpret_cast<const uint8_t*>(screen.pixels_.data())) {}

void ScreenMemory::Reading::CopyAsRgb32(const ViewRect& area, uint8_t* destination, size_t rowStep) const {
  const ViewRect r = Intersected(area, ViewRect{0, 0, screen_.width_, screen_.height_});
  for (int y = r.top; y < r.bottom; ++y) {
    const uint16_t* in = screen_.pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(screen_.width_);
    auto* out = reinterpret_cast<uint32_t*>(destination + static_cast<size_t>(y) * rowStep);
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t pixel = in[x];
      out[x] = kRgb32Parts.ofHighByte[pixel >> 8] | kRgb32Parts.ofLowByte[pixel & 0xFF];
    }
  }
}

ViewRect ScreenMemory::TakeChanged() {
  std::lock_guard<std::mutex> guard(mutex_);
  return std::exchange(changed_, ViewRect{});
}

uint16_t ScreenMemory::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  std::lock_guard<std::mutex> guard(mutex_);
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void ScreenMemory::SetChangedHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  changedHandler_ = std::move(handler);
}
