// The screen memory: a drawing has the pixels to itself while it lives,
// tells the changed handler once when it ends, and names what it changed;
// the window reads the pixels in place as 32-bit words.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "viewer/ScreenMemory.h"

namespace {

bool operator==(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ScreenMemoryTest, ADrawingHoldsThePixelsAndTellsTheHandlerOnceWhenItEnds) {
  ScreenMemory screen(8, 4);
  int told = 0;
  uint16_t seenByHandler = 0;
  // The handler reads the pixels: it must be told after the drawing let them go.
  screen.SetChangedHandler([&] {
    ++told;
    seenByHandler = screen.Pixel(3, 2);
  });

  std::atomic<bool> read{false};
  std::thread reader;
  {
    const ScreenMemory::Drawing drawing(screen);
    reader = std::thread([&] {
      const ScreenMemory::Reading reading(screen);
      uint16_t pixel;
      std::memcpy(&pixel, reading.Pixels() + 2 * screen.RowStep() + 3 * ScreenMemory::kPixelStep, sizeof(pixel));
      EXPECT_EQ(pixel, 0x1234) << "a reading never sees a drawing half done";
      read.store(true);
    });
    const uint16_t pixel = 0x1234;
    std::memcpy(drawing.Row(2) + 3 * ScreenMemory::kPixelStep, &pixel, sizeof(pixel));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(read.load()) << "the reading waits for the drawing";
    EXPECT_EQ(told, 0);
  }
  reader.join();
  EXPECT_TRUE(read.load());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(seenByHandler, 0x1234);
  screen.SetChangedHandler(nullptr);
}

TEST(ScreenMemoryTest, TheDrawingsChangesAreUnitedWithinTheScreenUntilTaken) {
  ScreenMemory screen(8, 4);
  EXPECT_TRUE(IsEmpty(screen.TakeChanged()));
  { ScreenMemory::Drawing(screen, ViewRect{1, 1, 3, 2}); }
  { ScreenMemory::Drawing(screen, ViewRect{5, -3, 20, 1}); }  // reaches past the screen's edges
  { ScreenMemory::Drawing(screen, ViewRect{2, 2, 2, 4}); }   // nothing
  EXPECT_TRUE(screen.TakeChanged() == (ViewRect{1, 0, 8, 2}));
  EXPECT_TRUE(IsEmpty(screen.TakeChanged())) << "taken once";
  { ScreenMemory::Drawing drawing(screen); }  // names nothing: the whole screen
  EXPECT_TRUE(screen.TakeChanged() == (ViewRect{0, 0, 8, 4}));
  screen.FillRows(1, 3, 0xFF);  // names the rows it filled, and only those
  EXPECT_TRUE(screen.TakeChanged() == (ViewRect{0, 1, 8, 3}));
  EXPECT_EQ(screen.Pixel(0, 0), 0);
  EXPECT_EQ(screen.Pixel(7, 2), 0xFFFF);
  EXPECT_EQ(screen.Pixel(0, 3), 0);
}

TEST(ScreenMemoryTest, CopyAsRgb32GivesEveryPixelFullRangeWordsOnlyWithinTheArea) {
  // Every 5:6:5 value once: row r, column c holds r x 256 + c.
  ScreenMemory screen(256, 256);
  {
    const ScreenMemory::Drawing drawing(screen);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint16_t pixel = static_cast<uint16_t>(y << 8 | x);
        std::memcpy(drawing.Row(y) + x * ScreenMemory::kPixelStep, &pixel, sizeof(pixel));
      }
  }
  const size_t rowStep = 256 * 4;
  std::vector<uint32_t> words(256 * 256);
  ScreenMemory::Reading(screen).CopyAsRgb32(ViewRect{0, 0, 256, 256}, reinterpret_cast<uint8_t*>(words.data()),
                                            rowStep);
  // Each field widened by repeating its top bits, as Qt's own conversion does.
  auto widened = [](uint32_t field, int bits) { return field << (8 - bits) | field >> (2 * bits - 8); };
  int wrong = 0;
  for (uint32_t pixel = 0; pixel < 65536; ++pixel) {
    const uint32_t expected = 0xFF000000u | widened(pixel >> 11, 5) << 16 | widened(pixel >> 5 & 0x3F, 6) << 8 |
                              widened(pixel & 0x1F, 5);
    if (words[pixel] != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(words[0xF800], 0xFFFF0000u);
  EXPECT_EQ(words[0x07E0], 0xFF00FF00u);
  EXPECT_EQ(words[0x001F], 0xFF0000FFu);
  EXPECT_EQ(words[0x8410], 0xFF848284u);

  // Only the area, clipped to the screen, is written.
  std::vector<uint32_t> marked(256 * 256, 0x12345678u);
  ScreenMemory::Reading(screen).CopyAsRgb32(ViewRect{250, 3, 300, 5}, reinterpret_cast<uint8_t*>(marked.data()),
                                            rowStep);
  int written = 0;
  for (size_t i = 0; i < marked.size(); ++i) {
    if (marked[i] == 0x12345678u) continue;
    ++written;
    const size_t x = i % 256, y = i / 256;
    EXPECT_TRUE(x >= 250 && y >= 3 && y < 5) << x << "," << y;
  }
  EXPECT_EQ(written, 6 * 2);
}

}  // namespace
