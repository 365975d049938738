#include "viewer/RenderThread.h"

#include <algorithm>
#include <cstring>

#include "viewer/Snapshot.h"

namespace {

constexpr int kStartPauseMs = 500;
constexpr int kPollPauseMs = 5;
constexpr int kTooBigPauseMs = 100;
// A dialog whose bottom edge lies below the screen leaves this many rows.
constexpr int kFallbackBottomReserve = 80;

// The codec marker: a square of kMarkerSize pixels a side at column
// kMarkerLeft, kMarkerGap rows below the drawn rows, blue for MPEG-4 and red
// for Motion-JPEG.
constexpr int kMarkerLeft = 2;
constexpr int kMarkerGap = 4;
constexpr int kMarkerSize = 2;
constexpr uint16_t kMpeg4Marker = 0x001F;  // pure blue
constexpr uint16_t kJpegMarker = 0xF800;   // pure red

// A 5:6:5 pixel whose bytes are all this is white.
constexpr uint8_t kWhiteByte = 0xFF;

// Takes 64-bit values so that callers can subtract coordinates without overflow before narrowing.
// If high is below low, high wins.
int Clamp(int64_t value, int64_t low, int64_t high) {
  return static_cast<int>(std::min(std::max(value, low), high));
}

// A negative value means the picture fits, so there is nothing to scroll; the upper bound keeps
// the cast to 16 bits from wrapping.
int16_t ToSteps(int64_t value) {
  if (value < 0) return 0;
  return static_cast<int16_t>(std::min<int64_t>(value / kScrollStep, INT16_MAX));
}

// Both buffers hold what the limits let through (the dialog's start-up
// allocates them; a short one must never be written past).
void EnsureBuffers() {
  const int32_t w = MaxPictureWidth.load(), h = MaxPictureHeight.load();
  const size_t picture = std::max(PictureBufferSize.load(), PictureBufferBytes(w, h));
  if (PictureBuffer.size() < picture) PictureBuffer.resize(picture);
  const size_t rotated = RotatedBufferSize(w, h);
  if (RotatedBuffer.size() < rotated) RotatedBuffer.resize(rotated);
}

}  // namespace

ScreenReserves ComputeReserves(int screenHeight, const ViewRect& dialog, const ViewRect& captionWindow) {
  ScreenReserves reserves;
  // A negative height would give Clamp an upper bound below its lower one.
  const int64_t height = screenHeight > 0 ? screenHeight : 0;
  reserves.top = Clamp(dialog.top, 0, height);
  // With a height of 320, a dialog bottom of 294 reserves 26 rows; a bottom of 340 gives -20 and
  // so takes the fallback of 80.
  int64_t bottom = height - dialog.bottom;
  if (bottom < 0) bottom = kFallbackBottomReserve;
  reserves.bottom = Clamp(bottom, 0, height);
  reserves.caption = Clamp(int64_t{dialog.bottom} - captionWindow.top, 0, height);
  return reserves;
}

void ClearPictureArea(ScreenMemory& screen, const ViewRect& dialog) {
  const ScreenReserves reserves = ComputeReserves(screen.Height(), dialog, ViewRect{});
  const int end = screen.Height() - reserves.bottom;
  if (end <= reserves.top) return;
  screen.FillRows(reserves.top, end, 0);
}

ViewRect FitRotatedRect(int screenWidth, int screenHeight, int bottomReserve, bool smartPhone, int w, int h) {
  ViewRect rect{0, 0, screenWidth, screenHeight};
  if (smartPhone) rect.bottom += bottomReserve;
  if (w <= 0 || h <= 0) return rect;
  const int64_t wd = int64_t{rect.right} - rect.left;
  const int64_t hd = rect.bottom;
  // Once turned, the picture is h wide and w high. Cross-multiplying compares its proportions with
  // the screen's without fractions: if the screen is relatively wider, the sides are cut, else top
  // and bottom.
  if (wd * w > hd * h) {
    const int64_t fitted = hd * h / w;
    const int64_t half = (wd - fitted) / 2;
    rect.left += static_cast<int32_t>(half);
    rect.right -= static_cast<int32_t>(half);
  } else {
    // For a 352 x 288 picture on 240 x 320, fitted is 240 * 352 / 288 = 293 and half is 13, so the
    // rectangle runs from row 13 to 307. The odd row left over stays in the rectangle, which is
    // 294 high.
    const int64_t fitted = wd * w / h;
    const int64_t half = (hd - fitted) / 2;
    rect.top = static_cast<int32_t>(half);
    rect.bottom = static_cast<int32_t>(hd - half);
  }
  return rect;
}

ScrollSteps ComputeScrollSteps(int w, int h, int screenWidth, int screenHeight, int rowsReserved) {
  ScrollSteps steps;
  // Adding kScrollStep - 1 rounds up, so a last partial step is still reachable: 352 columns on a
  // 240-column screen give (112 + 31) / 32 = 4 steps, and an exact fit gives 0.
  steps.x = ToSteps(int64_t{w} - screenWidth + kScrollStep - 1);
  steps.y = ToSteps(int64_t{h} + rowsReserved - screenHeight + kScrollStep - 1);
  return steps;
}

UprightPlacement PlaceUpright(int w, int h, int screenWidth, int visibleRows, int scrollX, int scrollY, int stepsX,
                              int stepsY) {
  UprightPlacement place;
  if (w <= 0 || h <= 0) return place;
  // A picture taller than the band gets one row less than the band. A band of zero or negative
  // height copies nothing.
  place.rows = std::max(0, h > visibleRows ? visibleRows - 1 : h);
  place.columns = std::max(0, std::min(w, screenWidth));
  // The last step lines up with the picture's end instead of a multiple of 32: for 352 columns on
  // 240, step 4 starts at column 112, not 128. Zero is tested first, so a picture without steps
  // starts at 0.
  const int64_t row = scrollY == 0 ? 0 : scrollY == stepsY ? int64_t{h} - visibleRows : int64_t{kScrollStep} * scrollY;
  const int64_t column =
      scrollX == 0 ? 0 : scrollX == stepsX ? int64_t{w} - screenWidth : int64_t{kScrollStep} * scrollX;
  // Scroll position and steps are separate atomics and may not match, so the offset is bounded by
  // what the copied rows leave over.
  place.rowOffset = Clamp(row, 0, h - place.rows);
  place.columnOffset = Clamp(column, 0, w - place.columns);
  return place;
}

void TurnPicture(const uint8_t* bgr, int w, int h, uint8_t* rotated) {
  const size_t rowLength = RotatedRowBytes(h);
  const size_t sourceRow = static_cast<size_t>(w) * kBgrPixelBytes;
  for (int j = 0; j < w; ++j) {
    uint8_t* out = rotated + static_cast<size_t>(j) * rowLength;
    const uint8_t* in = bgr + static_cast<size_t>(j) * kBgrPixelBytes;
    for (int i = 0; i < h; ++i, in += sourceRow, out += kBgrPixelBytes) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
    std::memset(out, 0, rowLength - static_cast<size_t>(h) * kBgrPixelBytes);
  }
}

void StretchBitmap(const uint8_t* rotated, int w, int h, const ViewRect& rect, uint8_t* screen, int screenWidth,
                   int screenHeight, int rowStep) {
  // The bitmap is h pixels wide and w rows high, its first row at the bottom.
  const int64_t bitmapWidth = h, bitmapHeight = w;
  const int64_t dw = int64_t{rect.right} - rect.left, dh = int64_t{rect.bottom} - rect.top;
  if (dw <= 0 || dh <= 0 || bitmapWidth <= 0 || bitmapHeight <= 0) return;
  const size_t rowLength = RotatedRowBytes(h);
  const ViewRect clipped = Intersected(rect, ViewRect{0, 0, screenWidth, screenHeight});
  if (IsEmpty(clipped)) return;
  const int x0 = clipped.left, x1 = clipped.right, y0 = clipped.top, y1 = clipped.bottom;
  std::vector<size_t> sourceColumn(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) {
    sourceColumn[x - x0] = static_cast<size_t>((x - rect.left) * bitmapWidth / dw) * kBgrPixelBytes;
  }
  for (int y = y0; y < y1; ++y) {
    const int64_t fromTop = (y - rect.top) * bitmapHeight / dh;
    const uint8_t* in = rotated + static_cast<size_t>(bitmapHeight - 1 - fromTop) * rowLength;
    auto* out = reinterpret_cast<uint16_t*>(screen + static_cast<size_t>(y) * rowStep) + x0;
    for (size_t column : sourceColumn) {
      const uint8_t* pixel = in + column;
      *out++ = Rgb565(pixel[0], pixel[1], pixel[2]);
    }
  }
}

// Called here while the members that Run uses still exist; they are gone by the time the base
// destructor runs.
RenderThread::~RenderThread() { Finish(); }

void RenderThread::ShowCaption(const char16_t* text) {
  if (caption) caption->Post(captionRun, text);
}

uint32_t RenderThread::Run() {
  snapshotRequested.store(0);
  layoutWidth_ = 0;
  screenWidth_ = screen ? screen->Width() : 0;
  screenHeight_ = screen ? screen->Height() : 0;
  const ScreenReserves reserves =
      ComputeReserves(screenHeight_, DialogRect, caption ? caption->WindowRect() : ViewRect{});
  topReserve_ = reserves.top;
  bottomReserve_ = reserves.bottom;
  captionReserveAtStart_ = caption ? reserves.caption : 0;
  captionReserve_ = captionReserveAtStart_;
  EnsureBuffers();
  Sleep(kStartPauseMs);
  DisplayMode.store(mode.load());
  layoutMode_ = mode.load();

  while (!StopRequested()) {
    if (snapshotRequested.load() == 1 && videoDecoder) {
      snapshotRequested.store(0);
      const auto [w, h] = ConvertPicture(PIX_FMT_BGR24);
      if (BeyondPictureLimits(w, h)) {
        ShowCaption(u"Can't capture big image");
      } else if (w != 0) {
        SaveSnapshot(w, h);
      }
    }

    if (DrawingPaused.load() == 1) {
      layoutWidth_ = 0;
    } else if (NewPicture.load() == 1 && videoDecoder) {
      const auto [w, h] = ConvertPicture(mode.load() != 0 ? PIX_FMT_BGR24 : PIX_FMT_RGB565);
      if (BeyondPictureLimits(w, h)) {
        ShowCaption(u"Can't render big image");
        Sleep(kTooBigPauseMs);
      } else if (w != 0) {
        if (w != layoutWidth_ || DisplayMode.load() != layoutMode_) NewLayout(w, h);
        if (mode.load() != 0) {
          DrawRotated(w, h);
        } else {
          DrawUpright(w, h);
        }
      }
      NewPicture.store(0);
    }
    Sleep(kPollPauseMs);
  }
  return kWorkerExitCode;
}

RenderThread::PictureSize RenderThread::ConvertPicture(int pixelFormat) {
  PictureSize size{MaxPictureWidth.load(), MaxPictureHeight.load()};
  LockGuard guard(&PictureLock, kEnterLock);
  videoDecoder->Convert(PictureBuffer.data(), &size.width, &size.height, pixelFormat);
  return size;
}

void RenderThread::NewLayout(int w, int h) {
  const uint8_t newMode = DisplayMode.load();
  mode.store(newMode);
  layoutMode_ = newMode;
  layoutWidth_ = w;
  // The picture that brought the layout is drawn black: it may have been
  // converted for the other mode.
  std::memset(PictureBuffer.data(), 0, std::min<size_t>(PictureBuffer.size(), PictureBufferSize.load()));

  RotatedRect = FitRotatedRect(screenWidth_, screenHeight_, bottomReserve_, IsSmartPhone.load() != 0, w, h);
  captionReserve_ = caption && caption->Visible() ? captionReserveAtStart_ : 0;
  const ScrollSteps steps =
      ComputeScrollSteps(w, h, screenWidth_, screenHeight_, topReserve_ + bottomReserve_ + captionReserve_);
  ScrollStepsX.store(steps.x);
  ScrollStepsY.store(steps.y);
  ScrollX.store(static_cast<int16_t>(steps.x / 2));
  ScrollY.store(static_cast<int16_t>(steps.y / 2));

  if (!screen) return;
  const int first = newMode == 0 ? topReserve_ : 0;
  const int end = newMode == 0 ? screenHeight_ - bottomReserve_ - captionReserve_ : screenHeight_ - bottomReserve_;
  if (end <= first) return;
  screen->FillRows(first, end, kWhiteByte);
}

void RenderThread::DrawUpright(int w, int h) {
  if (!screen) return;
  const int visible = screenHeight_ - topReserve_ - bottomReserve_ - captionReserve_;
  // Read once: the arrow keys may move them meanwhile.
  const UprightPlacement place = PlaceUpright(w, h, screenWidth_, visible, ScrollX.load(), ScrollY.load(),
                                              ScrollStepsX.load(), ScrollStepsY.load());
  const size_t rowStep = static_cast<size_t>(screen->RowStep());
  const size_t sourceStep = static_cast<size_t>(w) * kRgb565PixelBytes;
  const uint8_t* source = PictureBuffer.data() + static_cast<size_t>(place.rowOffset) * sourceStep +
                          static_cast<size_t>(place.columnOffset) * kRgb565PixelBytes;
  const int16_t marker = CodecMarker.load();
  const uint16_t colour = marker == kMpeg4CodecMarker ? kMpeg4Marker : marker == kJpegCodecMarker ? kJpegMarker : 0;
  const int markerTop = topReserve_ + place.rows + kMarkerGap;
  const ViewRect changed{0, topReserve_, std::max(place.columns, colour != 0 ? kMarkerLeft + kMarkerSize : 0),
                         colour != 0 ? markerTop + kMarkerSize : topReserve_ + place.rows};
  {
    const ScreenMemory::Drawing drawing(*screen, changed);
    uint8_t* destination = drawing.Row(topReserve_);
    for (int row = 0; row < place.rows; ++row, source += sourceStep, destination += rowStep) {
      std::memcpy(destination, source, static_cast<size_t>(place.columns) * kRgb565PixelBytes);
    }
    if (colour != 0) {
      for (int y = markerTop; y < markerTop + kMarkerSize; ++y) {
        if (y < 0 || y >= screenHeight_) continue;
        auto* line = reinterpret_cast<uint16_t*>(drawing.Row(y));
        for (int x = kMarkerLeft; x < kMarkerLeft + kMarkerSize && x < screenWidth_; ++x) line[x] = colour;
      }
    }
  }
  Count(PipelineCounters.drawn);
}

void RenderThread::DrawRotated(int w, int h) {
  if (RotatedBuffer.size() < RotatedBufferSize(w, h)) RotatedBuffer.resize(RotatedBufferSize(w, h));
  TurnPicture(PictureBuffer.data(), w, h, RotatedBuffer.data());
  if (!screen) return;
  {
    const ScreenMemory::Drawing drawing(*screen, RotatedRect);
    StretchBitmap(RotatedBuffer.data(), w, h, RotatedRect, drawing.Pixels(), screenWidth_, screenHeight_,
                  screen->RowStep());
  }
  Count(PipelineCounters.drawn);
}

void RenderThread::SaveSnapshot(int w, int h) {
  // Standard error, where a failure to open the file is also written, is
  // nowhere to be seen on a handheld.
  if (!::SaveSnapshot(PictureBuffer.data(), w, h).saved) ShowCaption(u"Can't save snapshot");
}
