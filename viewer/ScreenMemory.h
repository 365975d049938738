#pragma once
// The screen the render thread draws into: 16-bit RGB 5:6:5 pixels, rows
// from top to bottom, a pixel step of 2 bytes. It stands for the handheld's
// raw frame buffer; the window that shows it copies it between drawings.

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
  int RowStep() const { return width_ * 2; }  // bytes from one row to the next

  // A drawing: the pixels may be written from BeginDraw until EndDraw, and
  // nobody else reads or writes them meanwhile. EndDraw tells the changed
  // handler.
  uint8_t* BeginDraw();
  void EndDraw();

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
