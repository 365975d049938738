#include <gtest/gtest.h>

#include <vector>

#include "viewer/RenderThread.h"

namespace {

TEST(RenderGeometryTest, ReservesFollowTheDialogAndCaption) {
  struct Case {
    int screenHeight;
    ViewRect dialog, caption;
    int top, bottom, captionRows;
  } cases[] = {
      {320, {0, 26, 240, 294}, {0, 246, 240, 294}, 26, 26, 48},
      {320, {0, 0, 240, 320}, {0, 320, 240, 340}, 0, 0, 0},       // caption below the dialog: no reserve
      {320, {0, 26, 240, 330}, {0, 300, 240, 330}, 26, 80, 30},   // bottom edge below the screen
      {320, {0, -10, 240, 320}, {0, 0, 240, 0}, 0, 0, 320},       // edges outside the screen are clamped
  };
  for (const Case& c : cases) {
    const ScreenReserves r = ComputeReserves(c.screenHeight, c.dialog, c.caption);
    EXPECT_EQ(r.top, c.top) << c.dialog.top;
    EXPECT_EQ(r.bottom, c.bottom) << c.dialog.bottom;
    EXPECT_EQ(r.caption, c.captionRows) << c.caption.top;
  }
}

TEST(RenderGeometryTest, TurnedPictureIsFittedAndCentred) {
  struct Case {
    int w, h;
    bool smartPhone;
    ViewRect expected;
  } cases[] = {
      // Wd x w = 42,240 < Hd x h = 46,080: height 240 x 176 / 144 = 293, top (320 - 293) / 2.
      {176, 144, false, {0, 13, 240, 307}},
      {320, 240, false, {0, 0, 240, 320}},   // the screen's own shape: fills it
      {100, 400, false, {0, 130, 240, 190}}, // height 240 x 100 / 400 = 60
      // A keypad handheld adds the bottom reserve first: Hd 346, height 293, top 26.
      {176, 144, true, {0, 26, 240, 320}},
  };
  for (const Case& c : cases) {
    const ViewRect r = FitRotatedRect(240, 320, 26, c.smartPhone, c.w, c.h);
    EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
  }
  // A wide screen: the fitted width shrinks, left and right move in by half the difference.
  const ViewRect wide = FitRotatedRect(640, 240, 0, false, 320, 240);
  EXPECT_EQ(wide.left, 230);   // fitted width 240 x 240 / 320 = 180, (640 - 180) / 2
  EXPECT_EQ(wide.right, 410);
  EXPECT_EQ(wide.top, 0);
  EXPECT_EQ(wide.bottom, 240);
}

TEST(RenderGeometryTest, ScrollStepsAndUprightPlacement) {
  // 240 x 320 screen, T = B = 26, caption 48: a band of V = 220 rows.
  const ScrollSteps steps = ComputeScrollSteps(320, 240, 240, 320, 26 + 26 + 48);
  EXPECT_EQ(steps.x, 3);
  EXPECT_EQ(steps.y, 1);
  EXPECT_EQ(ComputeScrollSteps(240, 100, 240, 320, 0).x, 0);  // exactly the screen's width
  EXPECT_EQ(ComputeScrollSteps(241, 100, 240, 320, 0).x, 1);
  EXPECT_EQ(ComputeScrollSteps(100, 100, 240, 320, 0).y, 0);  // far smaller: no negative steps

  struct Case {
    int scrollX, scrollY, stepsX, stepsY;
    UprightPlacement expected;
  } cases[] = {
      {1, 0, 3, 1, {0, 32, 219, 240}},   // the middle step: column offset 32, one row fewer than the band
      {3, 0, 3, 1, {0, 80, 219, 240}},   // the last step: w - screen width
      {0, 1, 3, 1, {20, 0, 219, 240}},   // the last row step: h - V
      {2, 0, 3, 1, {0, 64, 219, 240}},
      // Positions beyond steps that have just shrunk stay inside the picture.
      {9, 7, 12, 12, {21, 80, 219, 240}},
      {-4, -1, 3, 1, {0, 0, 219, 240}},
  };
  for (const Case& c : cases) {
    const UprightPlacement p = PlaceUpright(320, 240, 240, 220, c.scrollX, c.scrollY, c.stepsX, c.stepsY);
    EXPECT_EQ(p.rowOffset, c.expected.rowOffset) << c.scrollX << "," << c.scrollY;
    EXPECT_EQ(p.columnOffset, c.expected.columnOffset) << c.scrollX << "," << c.scrollY;
    EXPECT_EQ(p.rows, c.expected.rows);
    EXPECT_EQ(p.columns, c.expected.columns);
  }
  // A picture that fits is drawn whole.
  const UprightPlacement small = PlaceUpright(176, 144, 240, 220, 0, 0, 0, 0);
  EXPECT_EQ(small.rows, 144);
  EXPECT_EQ(small.columns, 176);
  // No band at all: nothing is drawn.
  EXPECT_EQ(PlaceUpright(176, 144, 240, 0, 0, 0, 0, 0).rows, 0);
}

// A picture whose every pixel names its place: blue = x, green = y, red 7.
std::vector<uint8_t> PlacePicture(int w, int h) {
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
    }
  }
  return bgr;
}

TEST(RenderGeometryTest, TurnedRowsArePaddedBitmapRows) {
  // Height 5: turned rows of 15 bytes padded to 16.
  const int w = 3, h = 5;
  ASSERT_EQ(RotatedBufferSize(w, h), 48u);
  const std::vector<uint8_t> bgr = PlacePicture(w, h);
  std::vector<uint8_t> rotated(RotatedBufferSize(w, h), 0xEE);
  TurnPicture(bgr.data(), w, h, rotated.data());
  for (int j = 0; j < w; ++j) {
    for (int i = 0; i < h; ++i) {
      const uint8_t* p = &rotated[static_cast<size_t>(j) * 16 + static_cast<size_t>(i) * 3];
      EXPECT_EQ(p[0], j);
      EXPECT_EQ(p[1], i);
    }
    EXPECT_EQ(rotated[static_cast<size_t>(j) * 16 + 15], 0) << "fill byte of row " << j;
  }
}

TEST(RenderGeometryTest, StretchTurnsAnticlockwiseUndistorted) {
  // A 6 x 5 picture (turned rows padded) stretched 2:1 into a 10 x 12 rectangle at 1,2.
  const int w = 6, h = 5;
  const std::vector<uint8_t> bgr = PlacePicture(w, h);
  std::vector<uint8_t> rotated(RotatedBufferSize(w, h));
  TurnPicture(bgr.data(), w, h, rotated.data());
  const int screenW = 16, screenH = 16;
  std::vector<uint16_t> screen(screenW * screenH, 0x1234);
  const ViewRect rect{1, 2, 11, 14};
  StretchBitmap(rotated.data(), w, h, rect, reinterpret_cast<uint8_t*>(screen.data()), screenW, screenH, screenW * 2);
  for (int y = 0; y < screenH; ++y) {
    for (int x = 0; x < screenW; ++x) {
      const uint16_t got = screen[y * screenW + x];
      if (x < 1 || x >= 11 || y < 2 || y >= 14) {
        EXPECT_EQ(got, 0x1234) << x << "," << y;
        continue;
      }
      // Top edge on the left, left edge at the bottom.
      const int pictureY = (x - 1) / 2;
      const int pictureX = w - 1 - (y - 2) / 2;
      EXPECT_EQ(got, Rgb565(static_cast<uint8_t>(pictureX), static_cast<uint8_t>(pictureY), 7)) << x << "," << y;
    }
  }
}

TEST(RenderGeometryTest, StretchIsClippedToTheScreen) {
  const int w = 4, h = 4;
  const std::vector<uint8_t> bgr = PlacePicture(w, h);
  std::vector<uint8_t> rotated(RotatedBufferSize(w, h));
  TurnPicture(bgr.data(), w, h, rotated.data());
  // A rectangle reaching past every edge of an 8 x 8 screen held inside a larger guard.
  std::vector<uint16_t> guarded(8 * 8 + 64, 0xBEEF);
  uint16_t* screen = guarded.data() + 32;
  StretchBitmap(rotated.data(), w, h, {-4, -4, 12, 12}, reinterpret_cast<uint8_t*>(screen), 8, 8, 16);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(guarded[i], 0xBEEF);
    EXPECT_EQ(guarded[32 + 64 + i], 0xBEEF);
  }
  // Screen 0,0 is rectangle 4,4 of 16: bitmap column 1, row 1 from the top.
  EXPECT_EQ(screen[0], Rgb565(static_cast<uint8_t>(w - 1 - 1), 1, 7));
}

}  // namespace
