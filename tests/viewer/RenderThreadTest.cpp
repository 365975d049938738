// The render thread on a decoder that the test feeds itself: pictures the
// limits refuse, no picture at all, and the caption's run.

#include <gtest/gtest.h>

#include "tests/viewer/TempFolder.h"
#include "tests/viewer/ViewerTestKit.h"
#include "tools/emulator/Media.h"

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
    const auto& jpeg = emu::CachedJpeg(spec);
    PictureLock.Enter();
    LockGuard guard(&PictureLock);
    ASSERT_TRUE(decoder_.Decode(jpeg.data(), static_cast<int>(jpeg.size())));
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
  render_->snapshotRequested.store(1);
  ASSERT_TRUE(Eventually([] { return NewPicture.load() == 0; }));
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
