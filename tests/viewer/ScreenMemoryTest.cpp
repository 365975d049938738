// A drawing on the screen memory: it has the pixels to itself while it lives
// and tells the changed handler once, when it ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "viewer/ScreenMemory.h"

namespace {

TEST(ScreenMemoryTest, ADrawingHoldsThePixelsAndTellsTheHandlerOnceWhenItEnds) {
  ScreenMemory screen(8, 4);
  int told = 0;
  uint16_t seenByHandler = 0;
  // The handler reads the pixels: it must be told after the drawing let them go.
  screen.SetChangedHandler([&] {
    ++told;
    seenByHandler = screen.Pixel(3, 2);
  });

  std::atomic<bool> copied{false};
  std::thread reader;
  {
    const ScreenMemory::Drawing drawing(screen);
    reader = std::thread([&] {
      const std::vector<uint16_t> pixels = screen.Copy();
      EXPECT_EQ(pixels[2 * 8 + 3], 0x1234) << "a copy never sees a drawing half done";
      copied.store(true);
    });
    const uint16_t pixel = 0x1234;
    std::memcpy(drawing.Row(2) + 3 * 2, &pixel, sizeof(pixel));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(copied.load()) << "the copy waits for the drawing";
    EXPECT_EQ(told, 0);
  }
  reader.join();
  EXPECT_TRUE(copied.load());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(seenByHandler, 0x1234);
  screen.SetChangedHandler(nullptr);
}

}  // namespace
