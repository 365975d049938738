#pragma once
// The picture state that the viewer's threads, the frame callback and the
// viewing dialog share. Values that cross threads are atomics.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "viewer/WorkerThread.h"

struct ViewRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The largest picture that is decoded, converted and drawn; lowered by the
// dialog's start-up when memory is short.
inline constexpr int32_t kMaxPictureWidth = 1280;
inline constexpr int32_t kMaxPictureHeight = 1024;
inline constexpr int32_t kFallbackPictureWidth = 720;
inline constexpr int32_t kFallbackPictureHeight = 576;
extern std::atomic<int32_t> MaxPictureWidth;
extern std::atomic<int32_t> MaxPictureHeight;
extern std::atomic<uint32_t> PictureBufferSize;  // bytes of each picture buffer
// A picture of this size is neither decoded nor converted nor drawn.
inline bool BeyondPictureLimits(int32_t width, int32_t height) {
  return width > MaxPictureWidth.load() || height > MaxPictureHeight.load();
}

// Bytes of one pixel in the two forms of a converted picture.
inline constexpr size_t kRgb565PixelBytes = 2;
inline constexpr size_t kBgrPixelBytes = 3;  // blue, green, red

// PictureBufferSize for pictures of at most width x height: room for the
// larger of the two forms.
inline constexpr uint32_t PictureBufferBytes(int32_t width, int32_t height) {
  return static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * kBgrPixelBytes;
}

// The converted picture (rows of RGB 5:6:5, or of blue, green, red bytes,
// packed, top row first) and the turned copy; sized by the dialog's start-up
// and written only by the render thread.
extern std::vector<uint8_t> PictureBuffer;
extern std::vector<uint8_t> RotatedBuffer;

// Bytes of a turned picture of at most width x height pixels: height-pixel
// rows of blue, green, red bytes, each padded to a multiple of 4 bytes, one
// row per column of the picture. Turned rows may need more than
// PictureBufferSize, so RotatedBuffer is sized from this.
uint32_t RotatedBufferSize(int32_t width, int32_t height);
// Bytes of one of those rows: height pixels, padded to 4 bytes.
inline size_t RotatedRowBytes(int32_t height) {
  return height > 0 ? (static_cast<size_t>(height) * kBgrPixelBytes + 3) & ~static_cast<size_t>(3) : 0;
}

// Guards the decoder's picture: reopening, decoding and conversion.
extern CriticalSectionLock PictureLock;

extern std::atomic<uint8_t> NewPicture;     // a decoded picture waits to be drawn
extern std::atomic<uint8_t> DrawingPaused;  // drawing is held
extern std::atomic<uint8_t> DisplayMode;    // 0 upright, 1 turned
inline constexpr int16_t kScrollStep = 32;  // pixels per scroll step
inline constexpr int16_t kInitialScrollSteps = 15;  // in each direction, before the first layout
extern std::atomic<int16_t> ScrollX;
extern std::atomic<int16_t> ScrollY;
extern std::atomic<int16_t> ScrollStepsX;
extern std::atomic<int16_t> ScrollStepsY;
// '4' after the decoder was opened for MPEG-4, 'J' for Motion-JPEG, 0 before.
inline constexpr int16_t kMpeg4CodecMarker = '4';
inline constexpr int16_t kJpegCodecMarker = 'J';
extern std::atomic<int16_t> CodecMarker;

extern ViewRect RotatedRect;  // render thread only
extern ViewRect DialogRect;   // set once by the dialog's start-up

// 1 on a handheld of the keypad kind; set once by the dialog's start-up.
extern std::atomic<uint8_t> IsSmartPhone;

// What went through the pipeline, for measuring it (the benchmark reads
// them); counting costs one relaxed increment per frame.
struct PipelineCounts {
  std::atomic<uint64_t> received{0};  // key and other video frames given to the frame callback
  std::atomic<uint64_t> dropped{0};   // of those, freed by the callback without queueing
  std::atomic<uint64_t> decoded{0};   // records from which the decoder gave a picture
  std::atomic<uint64_t> drawn{0};     // pictures put on the screen memory
  void Reset() {
    received.store(0);
    dropped.store(0);
    decoded.store(0);
    drawn.store(0);
  }
};
extern PipelineCounts PipelineCounters;
inline void Count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
