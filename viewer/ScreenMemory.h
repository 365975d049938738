#pragma once
// The screen the render thread draws into: 16-bit RGB 5:6:5 pixels, rows
// from top to bottom, a pixel step of 2 bytes. It stands for the handheld's
// raw frame buffer; the window that shows it repaints, between drawings,
// only what the drawings changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "viewer/PictureState.h"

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
  // reads or writes them. It writes only within its changed rectangle
  // (screen coordinates), the whole screen unless it names one. When it ends
  // it tells the changed handler, after letting the pixels go, so that the
  // handler may read them.
  class Drawing {
   public:
    explicit Drawing(ScreenMemory& screen);
    Drawing(ScreenMemory& screen, const ViewRect& changed);
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    uint8_t* Pixels() const { return pixels_; }
    // The first byte of row y (0 the top row).
    uint8_t* Row(int y) const { return pixels_ + static_cast<size_t>(y) * static_cast<size_t>(rowStep_); }

   private:
    ScreenMemory& screen_;
    std::unique_lock<std::mutex> hold_;
    uint8_t* const pixels_;
    const int rowStep_;
    const ViewRect changed_;
  };

  // The pixels read in place: while it lives nobody draws.
  class Reading {
   public:
    explicit Reading(const ScreenMemory& screen);
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    const uint8_t* Pixels() const { return pixels_; }
    // The pixels of area (screen coordinates, clipped to the screen) as
    // 32-bit 0xffRRGGBB words, each at its own place in destination, a
    // screen-sized picture of rowStep bytes a row: what a window's backing
    // store takes without converting.
    void CopyAsRgb32(const ViewRect& area, uint8_t* destination, size_t rowStep) const;

   private:
    const ScreenMemory& screen_;
    std::unique_lock<std::mutex> hold_;
    const uint8_t* const pixels_;
  };

  // Sets every byte of the rows first to end - 1 to byte, in a drawing that
  // names just those rows.
  void FillRows(int first, int end, uint8_t byte);

  // The part of the screen that drawings changed since the last call, in
  // screen coordinates (empty: none), and forgets it (any thread).
  ViewRect TakeChanged();
  uint16_t Pixel(int x, int y) const;

  // Called after every drawing on the drawing thread; it must not block (the
  // window queues a repaint).
  void SetChangedHandler(std::function<void()> handler);

 private:
  const int width_;
  const int height_;
  mutable std::mutex mutex_;
  std::vector<uint16_t> pixels_;
  ViewRect changed_;  // since the last TakeChanged
  std::function<void()> changedHandler_;
};

// Empty: no pixel lies within it.
inline bool IsEmpty(const ViewRect& r) { return r.right <= r.left || r.bottom <= r.top; }
// The smallest rectangle that holds both (an empty one adds nothing).
ViewRect United(const ViewRect& a, const ViewRect& b);
ViewRect Intersected(const ViewRect& a, const ViewRect& b);
