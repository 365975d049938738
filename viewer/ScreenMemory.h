#pragma once
// The screen the render thread draws into: 16-bit RGB 5:6:5 pixels, rows
// from top to bottom, a pixel step of 2 bytes. It stands for the handheld's
// raw frame buffer; the window that shows it copies it between drawings.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class ScreenMemory {
 public:
  ScreenMemory(int width, int height);
  ScreenMemory(const ScreenMemory&) = delete;
  ScreenMemory& operator=(const ScreenMemory&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  static constexpr int kPixelStep = 2;  // bytes from one pixel to the next
  int RowStep() const { return width_ * kPixelStep; }  // bytes from one row to the next

  // A drawing: while it lives the pixels may be written and nobody else
  // reads or writes them. When it ends it tells the changed handler, after
  // letting the pixels go, so that the handler may read them.
  class Drawing {
   public:
    explicit Drawing(ScreenMemory& screen);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    uint8_t* Pixels() const { return pixels_; }
    // The first byte of row y (0 the top row).
    uint8_t* Row(int y) const { return pixels_ + static_cast<size_t>(y) * static_cast<size_t>(rowStep_); }
    // Sets every byte of the rows first to end - 1 to byte.
    void FillRows(int first, int end, uint8_t byte) const;

   private:
    const ScreenMemory& screen_;
    std::unique_lock<std::mutex> hold_;
    uint8_t* const pixels_;
    const int rowStep_;
  };

  // A copy of every pixel, taken between drawings (any thread).
  std::vector<uint16_t> Copy() const;
  uint16_t Pixel(int x, int y) const;

  // Called after every drawing on the drawing thread; it must not block (the
  // window queues a repaint).
  void SetChangedHandler(std::function<void()> handler);

 private:
  const int width_;
  const int height_;
  mutable std::mutex mutex_;
  std::vector<uint16_t> pixels_;
  std::function<void()> changed_;
};
