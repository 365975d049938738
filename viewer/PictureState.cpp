#include "viewer/PictureState.h"

std::atomic<int32_t> MaxPictureWidth{kMaxPictureWidth};
std::atomic<int32_t> MaxPictureHeight{kMaxPictureHeight};
std::atomic<uint32_t> PictureBufferSize{PictureBufferBytes(kMaxPictureWidth, kMaxPictureHeight)};

std::vector<uint8_t> PictureBuffer;
std::vector<uint8_t> RotatedBuffer;

CriticalSectionLock PictureLock;

std::atomic<uint8_t> NewPicture{0};
std::atomic<uint8_t> DrawingPaused{0};
std::atomic<uint8_t> DisplayMode{0};
std::atomic<int16_t> ScrollX{0};
std::atomic<int16_t> ScrollY{0};
std::atomic<int16_t> ScrollStepsX{kInitialScrollSteps};
std::atomic<int16_t> ScrollStepsY{kInitialScrollSteps};
std::atomic<int16_t> CodecMarker{0};

ViewRect RotatedRect;
ViewRect DialogRect;

std::atomic<uint8_t> IsSmartPhone{0};

PipelineCounts PipelineCounters;

uint32_t RotatedBufferSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  // For 10 x 5 pixels a turned row holds 15 bytes, padded to 16, and ten rows take 160.
  return static_cast<uint32_t>(RotatedRowBytes(height)) * static_cast<uint32_t>(width);
}
