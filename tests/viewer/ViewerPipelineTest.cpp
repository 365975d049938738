// From an emulated device to pixels in the screen memory: both families,
// MPEG-4 and Motion-JPEG, upright and turned, snapshots while the video runs.
// The devices stream a grey ramp, black at the left to white at the right,
// with a small white square at the top left.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/viewer/TempFolder.h"
#include "tests/viewer/ViewerTestKit.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/Media.h"
#include "tools/emulator/StreamOptions.h"

namespace {

using namespace viewertest;

constexpr int32_t kModel = 60;
constexpr int32_t kStreamsOnHttpPort = 1 << 8;
constexpr int kWidth = 352, kHeight = 288;
constexpr uint16_t kWhite = 0xFFFF;
// 240 x 320 screen: T = 26, B = 26, caption 48, so the band is rows 26 to 245.
constexpr int kTop = 26;

emu::Rgb Colour(uint16_t pixel) {
  return {static_cast<uint8_t>((pixel >> 11) << 3), static_cast<uint8_t>(((pixel >> 5) & 63) << 2),
          static_cast<uint8_t>((pixel & 31) << 3)};
}
int Grey(uint16_t pixel) { return Colour(pixel).g; }
// The ramp's grey at a picture column.
int RampGrey(int column) { return column * 255 / (kWidth - 1); }

struct StreamCase {
  const char* what;
  emu::Family family;
  const char* codec;
  int16_t marker;
  uint16_t markerPixel;
};

const StreamCase kStreams[] = {
    {"MPEG-4 on GetStream.cgi", emu::Family::kNetwork, "mpeg4", '4', 0x001F},
    {"Motion-JPEG on GetStream.cgi", emu::Family::kNetwork, "jpeg", 'J', 0xF800},
    {"JPEG pictures on GetData.cgi", emu::Family::kMyself, "jpeg", 'J', 0xF800},
};

class ViewerPipelineTest : public ViewerTest {
 protected:
  std::unique_ptr<emu::Device> Device(const StreamCase& c) {
    auto device = std::make_unique<emu::Device>(c.family);
    EXPECT_TRUE(device->Start());
    emu::StreamOptions options;
    options.codec = c.codec;
    options.width = kWidth;
    options.height = kHeight;
    options.intervalMs = 20;
    emu::SetStreamOptions(*device, options);
    if (c.family == emu::Family::kNetwork) device->SetSetting("CameraType", std::to_string(kModel | kStreamsOnHttpPort));
    return device;
  }
  void Start(const emu::Device& device, uint8_t rotation) {
    // Nothing of an earlier case may pass for this one's drawing.
    screen_.FillRows(0, kScreenHeight, 0);
    RotatedRect = {};
    SiteRecord site = LoopbackSite(device.Port());
    site.videoSize = 1;
    site.rotation = rotation;
    StartVideo(site);
  }
  // Waits for a drawing whose pixel at x, y is near the grey.
  bool WaitForGrey(int x, int y, int grey, int tolerance = 24) {
    return Eventually([&] {
      const uint16_t pixel = screen_.Pixel(x, y);
      return pixel != kWhite && std::abs(Grey(pixel) - grey) <= tolerance;
    });
  }
  // The snapshot file of a request made now, decoded.
  std::optional<emu::DecodedPicture> Snapshot() {
    render_->snapshotRequested.store(1);
    if (!Eventually([&] { return !folder_.Names().empty() && render_->snapshotRequested.load() == 0; })) return {};
    // The file is complete once the next turn has begun; a short settle is enough here.
    std::vector<uint8_t> file;
    Eventually([&] {
      file = folder_.Read(folder_.Names().front());
      return file.size() > 4 && file[file.size() - 2] == 0xFF && file.back() == 0xD9;
    });
    return emu::DecodeJpeg(file.data(), file.size());
  }

  TempProgramFolder folder_;
};

TEST_F(ViewerPipelineTest, UprightPictureWithScrollOffsetsAndCodecMarker) {
  for (const StreamCase& c : kStreams) {
    SCOPED_TRACE(c.what);
    auto device = Device(c);
    Start(*device, 0);
    // The middle steps: columns from 64 (step 2 of 4), rows from 32 (step 1 of 3).
    ASSERT_TRUE(WaitForGrey(120, kTop + 50, RampGrey(64 + 120)));
    EXPECT_EQ(ScrollStepsX.load(), 4);
    EXPECT_EQ(ScrollStepsY.load(), 3);
    EXPECT_EQ(CodecMarker.load(), c.marker);
    EXPECT_NEAR(Grey(screen_.Pixel(0, kTop + 50)), RampGrey(64), 24);
    EXPECT_NEAR(Grey(screen_.Pixel(239, kTop + 50)), RampGrey(64 + 239), 24);
    EXPECT_EQ(screen_.Pixel(120, kTop - 1), 0) << "the top reserve is not drawn";
    // 219 rows drawn, one fewer than the band: its last row stays white.
    EXPECT_NE(screen_.Pixel(120, kTop + 218), kWhite);
    EXPECT_EQ(screen_.Pixel(120, kTop + 219), kWhite);
    for (int y : {kTop + 219 + 4, kTop + 219 + 5}) {
      EXPECT_EQ(screen_.Pixel(2, y), c.markerPixel) << y;
      EXPECT_EQ(screen_.Pixel(3, y), c.markerPixel) << y;
      EXPECT_EQ(screen_.Pixel(4, y), 0) << y;
    }
    EXPECT_EQ(screen_.Pixel(2, kTop + 219 + 3), 0);

    // The last steps: columns from 352 - 240, rows from 288 - 220.
    ScrollX.store(4);
    ScrollY.store(3);
    ASSERT_TRUE(WaitForGrey(0, kTop + 50, RampGrey(112), 10));

    const auto stored = Snapshot();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->width, kWidth);
    EXPECT_EQ(stored->height, kHeight);
    EXPECT_LE(stored->left.g, 40);
    EXPECT_GE(stored->right.g, 215);
    for (const std::string& name : folder_.Names()) std::remove(folder_.File(name).c_str());
    StopVideo();
  }
}

TEST_F(ViewerPipelineTest, TurnedPictureIsFittedIntoTheRotatedRect) {
  for (const StreamCase& c : {kStreams[0], kStreams[2]}) {
    SCOPED_TRACE(c.what);
    auto device = Device(c);
    Start(*device, 1);
    // Turned anticlockwise: the ramp's white right edge at the top, its black left edge at the bottom.
    ASSERT_TRUE(WaitForGrey(120, 160, 127, 30));
    EXPECT_EQ(DisplayMode.load(), 1);
    EXPECT_EQ(RotatedRect.left, 0);
    EXPECT_EQ(RotatedRect.top, 13);  // 240 x 352 / 288 = 293 rows, centred in 320
    EXPECT_EQ(RotatedRect.right, 240);
    EXPECT_EQ(RotatedRect.bottom, 307);
    EXPECT_EQ(screen_.Pixel(120, 5), kWhite);  // the band above the rectangle
    EXPECT_GE(Grey(screen_.Pixel(120, 20)), 220);
    EXPECT_LE(Grey(screen_.Pixel(120, 300)), 35);
    // The white square on the picture's top edge lies on the left, well above the ramp there.
    const auto squareAt = [&](int x) {
      for (int y = RotatedRect.top; y < RotatedRect.bottom; ++y) {
        const int ramp = RampGrey(kWidth - 1 - (y - RotatedRect.top) * kWidth / (RotatedRect.bottom - RotatedRect.top));
        if (Grey(screen_.Pixel(x, y)) - ramp > 120) return true;
      }
      return false;
    };
    EXPECT_TRUE(squareAt(5));
    EXPECT_FALSE(squareAt(234));
    // No codec marker in turned drawing.
    for (int y = 0; y < kScreenHeight; ++y) EXPECT_NE(screen_.Pixel(2, y), c.markerPixel) << y;

    // Snapshots keep the decoder's own orientation.
    const auto stored = Snapshot();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->width, kWidth);
    EXPECT_LE(stored->left.g, 40);
    for (const std::string& name : folder_.Names()) std::remove(folder_.File(name).c_str());
    StopVideo();
  }
}

TEST_F(ViewerPipelineTest, EveryNewLayoutDrawsItsFirstPictureBlack) {
  // The pixel at 120, 160 after every drawing, recorded on the render thread.
  // The pause and the turn are set there too, right after a drawing, so that
  // no drawing already under way can pass for the first one after them.
  enum Action { kNone, kPause, kTurn };
  std::atomic<int> action{kNone};
  std::mutex mutex;
  std::vector<uint16_t> drawn;
  size_t actedAt = 0;
  const std::thread::id testThread = std::this_thread::get_id();
  screen_.SetChangedHandler([&] {
    if (std::this_thread::get_id() == testThread) return;
    const uint16_t pixel = screen_.Pixel(120, 160);
    std::lock_guard<std::mutex> guard(mutex);
    drawn.push_back(pixel);
    const int now = action.exchange(kNone);
    if (now == kNone) return;
    (now == kPause ? DrawingPaused : DisplayMode).store(1);
    actedAt = drawn.size();
  });
  const auto drawings = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    return drawn;
  };
  const auto actAfterNextDrawing = [&](Action what) {
    action.store(what);
    EXPECT_TRUE(Eventually([&] { return action.load() == kNone; }));
    std::lock_guard<std::mutex> guard(mutex);
    return actedAt;
  };
  // The drawings after index from: the white band, one black picture, then a real one.
  const auto expectLayoutAt = [&](size_t from) {
    ASSERT_TRUE(Eventually([&] { return drawings().size() >= from + 3; }));
    const auto d = drawings();
    EXPECT_EQ(d[from], kWhite);
    EXPECT_EQ(d[from + 1], 0);
    EXPECT_NE(d[from + 2], 0);
    EXPECT_NE(d[from + 2], kWhite);
  };
  auto device = Device(kStreams[0]);
  Start(*device, 0);
  expectLayoutAt(0);

  const size_t paused = actAfterNextDrawing(kPause);
  ASSERT_TRUE(Eventually([&] { return NewPicture.load() == 1; }));
  Eventually([] { return false; }, 30);
  EXPECT_EQ(drawings().size(), paused) << "nothing is drawn while paused";
  DrawingPaused.store(0);
  expectLayoutAt(paused);

  const size_t turned = actAfterNextDrawing(kTurn);
  expectLayoutAt(turned);
  EXPECT_EQ(render_->mode.load(), 1);
  screen_.SetChangedHandler(nullptr);
}

}  // namespace
