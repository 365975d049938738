#pragma once
// Puts the decoded video on the screen memory: upright at its own size with
// 32-pixel scroll steps, or turned by 90 degrees and stretched to fit; also
// serves snapshot requests.

#include <atomic>
#include <cstdint>

#include "viewer/FrameDecoder.h"
#include "viewer/PictureState.h"
#include "viewer/ScreenMemory.h"
#include "viewer/TextLine.h"
#include "viewer/WorkerThread.h"

class RenderThread : public WorkerThread {
 public:
  RenderThread() = default;
  ~RenderThread() override;

  // Set by the Start command before Resume.
  ScreenMemory* screen = nullptr;  // the screen memory drawn into
  TextLine* caption = nullptr;     // the site caption: its place gives a reserve, its text takes two messages
  uint64_t captionRun = 0;         // the run the caption's messages belong to
  std::atomic<uint8_t> mode{0};    // display mode: the site's rotation flag at Start
  std::atomic<uint8_t> snapshotRequested{0};
  FrameDecoder* videoDecoder = nullptr;

 protected:
  uint32_t Run() override;

 private:
  struct PictureSize {
    int width;
    int height;
  };
  // Converts the decoder's picture into PictureBuffer holding PictureLock;
  // the picture's size, beyond the limits when nothing was converted and
  // 0 x 0 when there is no picture yet.
  PictureSize ConvertPicture(int pixelFormat);
  void NewLayout(int w, int h);
  void DrawUpright(int w, int h);
  void DrawRotated(int w, int h);
  void SaveSnapshot(int w, int h);
  void ShowCaption(const char16_t* text);

  // Worked out once when the body starts.
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  int topReserve_ = 0;
  int bottomReserve_ = 0;
  int captionReserveAtStart_ = 0;
  // The last layout.
  int layoutWidth_ = 0;  // 0: none yet
  uint8_t layoutMode_ = 0;
  int captionReserve_ = 0;
};

// The rows above and below the picture area, and the caption's rows at its
// foot, in screen rows; each within 0 and the screen height.
struct ScreenReserves {
  int top = 0;
  int bottom = 0;
  int caption = 0;
};
// The screen memory stands for the handheld's raw frame buffer: of the two
// screen descriptions that path is taken, with the reference height equal to
// the screen's own height (the display surface's width and height are the
// screen memory's), so the dialog's edges map to rows one to one. A bottom
// edge below the screen leaves 80 rows, as the handhelds' soft key bar does.
ScreenReserves ComputeReserves(int screenHeight, const ViewRect& dialog, const ViewRect& captionWindow);

// Clears the picture area, the screen's rows between the dialog's top and
// bottom reserves, to black, so that no picture of an earlier run stays.
void ClearPictureArea(ScreenMemory& screen, const ViewRect& dialog);

// The rectangle that a turned picture of w x h pixels is stretched into: the
// screen (on a keypad handheld grown by the bottom reserve) narrowed or
// lowered to keep the picture's proportions, centred.
ViewRect FitRotatedRect(int screenWidth, int screenHeight, int bottomReserve, bool smartPhone, int w, int h);

struct ScrollSteps {
  int16_t x = 0;
  int16_t y = 0;
};
// The scroll steps of an upright picture of w x h pixels; rowsReserved are
// the rows of the screen that are not the picture's (top, bottom, caption).
ScrollSteps ComputeScrollSteps(int w, int h, int screenWidth, int screenHeight, int rowsReserved);

// Which part of an upright picture is copied to the screen.
struct UprightPlacement {
  int rowOffset = 0;     // first picture row shown
  int columnOffset = 0;  // first picture column shown
  int rows = 0;          // rows copied
  int columns = 0;       // pixels copied per row
};
// For a picture of w x h on a screen of screenWidth columns with a band of
// visibleRows rows. Scroll values outside 0 to the steps (the steps may just
// have shrunk) never reach past the picture.
UprightPlacement PlaceUpright(int w, int h, int screenWidth, int visibleRows, int scrollX, int scrollY, int stepsX,
                              int stepsY);

// Turns h rows of w blue, green, red pixels into w rows of h pixels, each
// row padded to 4 bytes, row j holding picture column j: a bitmap of width h
// and height w whose first row is its bottom row. rotated holds at least
// RotatedBufferSize(w, h) bytes.
void TurnPicture(const uint8_t* bgr, int w, int h, uint8_t* rotated);

// Stretches that bitmap, nearest neighbour, into rect of a 5:6:5 screen,
// clipped to the screen.
void StretchBitmap(const uint8_t* rotated, int w, int h, const ViewRect& rect, uint8_t* screen, int screenWidth,
                   int screenHeight, int rowStep);

// 5:6:5 of a blue, green, red pixel.
inline uint16_t Rgb565(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint16_t>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}
