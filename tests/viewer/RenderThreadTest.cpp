// The render thread on a decoder that the test feeds itself: pictures the
// limits refuse, no picture at all, and the caption's run.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/viewer/TempFolder.h"
#include "tests/viewer/ViewerTestKit.h"
#include "tools/emulator/Media.h"
#include "viewer/Snapshot.h"

namespace {

using namespace viewertest;

class RenderThreadTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    decoder_.Open(CODEC_ID_MJPEG);
  }
  void TearDown() override {
    ViewerTest::TearDown();  // the render thread ends before the decoder goes
  }
  void Decode(int width, int height) {
    emu::PictureSpec spec;
    spec.width = width;
    spec.height = height;
    Decode(emu::CachedJpeg(spec));
  }
  void Decode(const std::vector<uint8_t>& jpeg) {
    LockGuard guard(&PictureLock, kEnterLock);
    ASSERT_TRUE(decoder_.Decode(jpeg.data(), static_cast<int>(jpeg.size())));
  }
  // A JPEG picture whose rows each have a shade of their own.
  static std::vector<uint8_t> ShadedRows(int w, int h) {
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = static_cast<uint8_t>(y * 255 / h);
        p[1] = static_cast<uint8_t>(255 - y * 255 / h);
        p[2] = static_cast<uint8_t>(x);
      }
    char* data = nullptr;
    size_t size = 0;
    std::FILE* file = ::open_memstream(&data, &size);
    EXPECT_TRUE(WriteBgrJpeg(file, bgr.data(), w, h));
    std::fclose(file);
    std::vector<uint8_t> jpeg(data, data + size);
    std::free(data);
    return jpeg;
  }
  void ClearScreen() {
    screen_.FillRows(0, screen_.Height(), 0);
  }
  void StartRender(uint8_t mode = 0) {
    render_ = std::make_unique<RenderThread>();
    render_->mode.store(mode);
    render_->screen = &screen_;
    render_->caption = &caption_;
    render_->captionRun = caption_.BeginRun();
    render_->videoDecoder = &decoder_;
    render_->Resume();
  }
  int Drawings() const { return drawings_.load(); }
  // The thread clears the flag only after the drawing: a flag set before
  // that would be lost.
  bool DrawnAndTaken(int drawings) {
    return Eventually([&] { return Drawings() == drawings && NewPicture.load() == 0; });
  }

  FrameDecoder decoder_;
  TempProgramFolder folder_;
  std::atomic<int> drawings_{0};
};

TEST_F(RenderThreadTest, NoPictureYetDrawsAndStoresNothing) {
  screen_.SetChangedHandler([this] { ++drawings_; });
  StartRender();
  NewPicture.store(1);
  ASSERT_TRUE(Eventually([] { return NewPicture.load() == 0; }));
  // Asked only now: the thread forgets a request made before its start.
  render_->snapshotRequested.store(1);
  ASSERT_TRUE(Eventually([&] { return render_->snapshotRequested.load() == 0; }));
  EXPECT_EQ(Drawings(), 0);
  EXPECT_TRUE(folder_.Names().empty());
  screen_.SetChangedHandler(nullptr);
}

TEST_F(RenderThreadTest, CodecMarkerPixelsFollowTheMarker) {
  // 144 rows drawn from row 26: the marker rows 174 and 175 lie in the white band.
  Decode(176, 144);
  screen_.SetChangedHandler([this] { ++drawings_; });
  StartRender();
  struct Step {
    int16_t marker;
    uint16_t pixel;
  } steps[] = {{0, 0xFFFF}, {'J', 0xF800}, {'4', 0x001F}};
  int expected = 1;  // the layout's band
  for (const Step& step : steps) {
    CodecMarker.store(step.marker);
    NewPicture.store(1);
    ++expected;
    ASSERT_TRUE(DrawnAndTaken(expected));
    for (int y : {174, 175}) {
      EXPECT_EQ(screen_.Pixel(2, y), step.pixel) << step.marker;
      EXPECT_EQ(screen_.Pixel(3, y), step.pixel) << step.marker;
      EXPECT_EQ(screen_.Pixel(4, y), 0xFFFF);
    }
    EXPECT_EQ(screen_.Pixel(2, 173), 0xFFFF);
  }
  screen_.SetChangedHandler(nullptr);
}

TEST_F(RenderThreadTest, UprightDrawingShowsTheRowsOfTheScrollPosition) {
  // 288 rows in a band of 220 from row 26: three row steps, the last one
  // showing rows 68 on.
  Decode(ShadedRows(176, 288));
  screen_.SetChangedHandler([this] { ++drawings_; });
  StartRender();
  NewPicture.store(1);
  ASSERT_TRUE(DrawnAndTaken(2));  // the layout's band, then its picture drawn black
  ASSERT_EQ(ScrollStepsY.load(), 3);
  struct Case {
    int16_t scrollY;
    int firstRow;
  } cases[] = {{1, 32}, {0, 0}, {3, 68}, {2, 64}};
  int drawings = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scrollY);
    ScrollY.store(c.scrollY);
    NewPicture.store(1);
    ASSERT_TRUE(DrawnAndTaken(++drawings));
    const auto* picture = reinterpret_cast<const uint16_t*>(PictureBuffer.data());
    int wrong = 0;
    for (int row = 0; row < 219; ++row)
      for (int x : {0, 87, 175}) wrong += screen_.Pixel(x, 26 + row) != picture[(c.firstRow + row) * 176 + x];
    EXPECT_EQ(wrong, 0);
  }
  screen_.SetChangedHandler(nullptr);
}

TEST_F(RenderThreadTest, TheLayoutPaintsOnlyThePictureBandWhite) {
  // 240 x 320 with 26 rows above the dialog, 26 below and a caption of 48.
  struct Case {
    const char* what;
    uint8_t mode;
    int w, h;
    int whiteEnd;                 // the band is white from row whiteBegin up to here
    int whiteBegin;
    int pictureBegin, pictureEnd; // rows the picture covers at column 200
  } cases[] = {
      // Upright: down to the caption; the picture is narrower than column 200.
      {"upright", 0, 176, 144, 246, 26, 0, 0},
      // Turned: from the top to the soft keys; the picture fits rows 130 to 189.
      {"turned", 1, 100, 400, 294, 0, 130, 190},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearScreen();
    Decode(c.w, c.h);
    StartRender(c.mode);
    NewPicture.store(1);
    ASSERT_TRUE(Eventually([] { return NewPicture.load() == 0; }));
    for (int y = 0; y < kScreenHeight; ++y) {
      if (y >= c.pictureBegin && y < c.pictureEnd) continue;
      const uint16_t expected = y >= c.whiteBegin && y < c.whiteEnd ? 0xFFFF : 0;
      ASSERT_EQ(screen_.Pixel(200, y), expected) << "row " << y;
    }
    StopVideo();
  }
}

TEST_F(RenderThreadTest, EveryDrawingNamesAllThePixelsItChanged) {
  // The window repaints only what a drawing names: a pixel changed outside
  // it would stay stale on the window. Upright with the marker below the
  // band, and turned.
  struct Case {
    const char* what;
    uint8_t mode;
  } cases[] = {{"upright", 0}, {"turned", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearScreen();
    Decode(ShadedRows(176, 288));
    CodecMarker.store('J');
    screen_.TakeChanged();
    auto snapshot = [&] {
      std::vector<uint16_t> pixels;
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) pixels.push_back(screen_.Pixel(x, y));
      return pixels;
    };
    std::vector<uint16_t> before = snapshot();
    int changedOutside = 0, changedAtAll = 0;
    // Told on the render thread after each drawing, before the next begins.
    screen_.SetChangedHandler([&] {
      const ViewRect named = screen_.TakeChanged();
      const std::vector<uint16_t> now = snapshot();
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
          const size_t i = static_cast<size_t>(y) * kScreenWidth + x;
          if (now[i] == before[i]) continue;
          ++changedAtAll;
          if (x < named.left || x >= named.right || y < named.top || y >= named.bottom) ++changedOutside;
        }
      before = now;
      ++drawings_;
    });
    drawings_.store(0);
    StartRender(c.mode);
    for (int drawings : {2, 3}) {  // the layout's band and the picture drawn black, then the picture
      NewPicture.store(1);
      ASSERT_TRUE(DrawnAndTaken(drawings));
    }
    StopVideo();
    screen_.SetChangedHandler(nullptr);
    EXPECT_GT(changedAtAll, 0);
    EXPECT_EQ(changedOutside, 0);
  }
}

TEST_F(RenderThreadTest, PictureBeyondTheLimitsIsNeitherDrawnNorStored) {
  TextLog log(caption_);
  Decode(352, 288);
  screen_.SetChangedHandler([this] { ++drawings_; });
  StartRender();
  NewPicture.store(1);
  ASSERT_TRUE(DrawnAndTaken(2));  // the layout's white band, the picture

  MaxPictureWidth.store(320);
  NewPicture.store(1);
  ASSERT_TRUE(Eventually([&] { return log.Contains("Can't render big image"); }));
  EXPECT_TRUE(Eventually([] { return NewPicture.load() == 0; }));
  render_->snapshotRequested.store(1);
  ASSERT_TRUE(Eventually([&] { return log.Contains("Can't capture big image"); }));
  EXPECT_EQ(Drawings(), 2);
  EXPECT_TRUE(folder_.Names().empty());
  screen_.SetChangedHandler(nullptr);

  // Once the run has ended with the dialog's own caption, a late message is dropped.
  const uint64_t run = render_->captionRun;
  StopVideo();
  caption_.Set(u"test");
  caption_.Post(run, u"Can't render big image");
  EXPECT_EQ(caption_.Text(), u"test");
}

TEST_F(RenderThreadTest, ASnapshotThatCannotBeWrittenIsShownInTheCaption) {
  TextLog log(caption_);
  Decode(176, 144);
  StartRender();
  NewPicture.store(1);  // a request made before the thread's loop runs is dropped at its start
  ASSERT_TRUE(Eventually([] { return NewPicture.load() == 0; }));
  render_->snapshotRequested.store(1);
  ASSERT_TRUE(Eventually([&] { return folder_.Names().size() == 1; }));
  EXPECT_TRUE(log.Texts().empty());

  platform::SetProgramFolder(folder_.File("gone"));  // a folder no file can be made in
  testing::internal::CaptureStderr();
  render_->snapshotRequested.store(1);
  const bool shown = Eventually([&] { return log.Contains("Can't save snapshot"); });
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(shown);
  EXPECT_EQ(errors, "can't open file \n");
  EXPECT_EQ(log.Texts().size(), 1u);
}

TEST_F(RenderThreadTest, SmallerBuffersThanTheLimitsNeedAreNeverWrittenPast) {
  // The dialog's start-up sizes the buffers; a turned picture of odd height
  // needs its rows padded beyond width x height x 3.
  MaxPictureWidth.store(355);
  MaxPictureHeight.store(289);
  PictureBufferSize.store(355 * 289 * 3);
  PictureBuffer.assign(PictureBufferSize.load(), 0);
  RotatedBuffer.assign(PictureBufferSize.load(), 0);
  Decode(355, 289);
  screen_.SetChangedHandler([this] { ++drawings_; });
  StartRender(1);
  NewPicture.store(1);
  ASSERT_TRUE(Eventually([&] { return Drawings() == 2; }));
  StopVideo();
  screen_.SetChangedHandler(nullptr);
  EXPECT_GE(RotatedBuffer.size(), RotatedBufferSize(355, 289));
}

}  // namespace
