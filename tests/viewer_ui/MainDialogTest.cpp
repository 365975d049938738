#include <algorithm>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/Clock.h"
#include "tests/camera/SessionStreams.h"
#include "tests/support/SilentPort.h"
#include "tests/viewer/TempFolder.h"
#include "tests/viewer_ui/UiTestSupport.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/StreamOptions.h"
#include "resources/ResourceIds.h"
#include "viewer/FrameQueue.h"
#include "viewer/PictureState.h"
#include "viewer/dialogs/MainDialog.h"
#include "viewer/ui/CoverTest.h"

namespace {

using namespace res;

// 2 to the power of 36 bytes, far more than the three full buffers of the memory test, so the
// other tests start without its message.
constexpr uint64_t kPlentyOfMemory = uint64_t{1} << 36;
// The largest picture at 3 bytes a pixel: 1280 x 1024 x 3 = 3,932,160 bytes.
constexpr uint32_t kFullBuffer = 1280u * 1024u * 3u;

class TestMainDialog : public MainDialog {
 public:
  bool failBuffers = false;
  void Tick() { OnTimer(kTimerId); }

 protected:
  // With failBuffers set the real allocation is not tried at all.
  bool AllocatePictureBuffers() override { return !failBuffers && MainDialog::AllocatePictureBuffers(); }
};

SiteRecord Site(const std::u16string& name, const std::u16string& host, int32_t port) {
  SiteRecord site;
  // The record is written to the file byte for byte, so the padding and the fields not set below
  // have to be zero too. Zero also means no rotation and the first stream.
  std::memset(&site, 0, sizeof(site));
  SetFieldText(site.name, name);
  SetFieldText(site.host, host);
  site.port = port;
  return site;
}

class ViewingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock comes first, before the device and the dialog can ask for a pause.
    platform::SetClock(&clock_);
    ui::SetPlatformType("PocketPC");
    IsSmartPhone.store(0);
    VideoBusy.store(0);
    SiteBusy.store(0);
    DisplayMode.store(0);
    SiteList.clear();
    ASSERT_TRUE(device.Start());
    screen = std::make_unique<ui::HandheldScreen>(QSize(240, 320));
    screen->show();
  }
  void TearDown() override {
    // The screen goes before the device and the hooks. The site list runner and the cover probe
    // are cleared because they may refer to locals of the finished test, and the clock comes last,
    // just before its member dies.
    screen.reset();
    device.Stop();
    SetSiteListRunner(nullptr);
    ui::SetCoverProbe(nullptr);
    SiteList.clear();
    // The memory test lowers these three limits; they are put back so the next test starts with
    // the full ones.
    MaxPictureWidth.store(kMaxPictureWidth);
    MaxPictureHeight.store(kMaxPictureHeight);
    PictureBufferSize.store(kFullBuffer);
    DisplayMode.store(0);
    platform::SetClock(nullptr);
  }

  void WriteSites(const std::vector<SiteRecord>& sites, const char* file = kUserSiteFile) {
    std::vector<uint8_t> bytes(sites.size() * sizeof(SiteRecord));
    // An empty list gives an empty file; the copy is skipped because the data pointers may be null
    // then.
    if (!sites.empty()) std::memcpy(bytes.data(), sites.data(), bytes.size());
    folder.Write(file, bytes);
  }
  // The port is known only once the device has started, which SetUp does before a test can call
  // this.
  SiteRecord DeviceSite(const std::u16string& name = u"Lobby") { return Site(name, u"127.0.0.1", device.Port()); }

  QString Text(const ui::Dialog& dialog, int id) { return dialog.ControlAs<QLabel>(id)->text(); }

  // Opens the Operate drop-down with F1 and finds the item of that id; the
  // menu is closed again.
  QAction* MenuItem(ui::Dialog& dialog, int id) {
    QTest::keyPress(screen.get(), Qt::Key_F1);
    QMenu* menu = dialog.MenuBar()->OpenDropDown();
    QAction* action = menu ? menu->findChild<QAction*>(QString::number(id)) : nullptr;
    QTest::keyRelease(screen.get(), Qt::Key_F1);
    if (menu) menu->hide();
    EXPECT_NE(action, nullptr) << id;
    return action;
  }
  // Chooses that item of the Operate drop-down.
  void Choose(ui::Dialog& dialog, int id) {
    if (QAction* action = MenuItem(dialog, id)) action->trigger();
  }

  void StartAndWaitForVideo(TestMainDialog& dialog) {
    Choose(dialog, kStartCommand);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(dialog, kStatusLine).startsWith("R:"); }, kLongWaitMs));
  }

  std::vector<std::string> Params(const char* cgi, const char* key) {
    std::vector<std::string> values;
    // The values come in the order of the device's log, so a test can compare the sequence of
    // commands and not only their number.
    for (const emu::Request& r : device.RequestsFor(cgi)) values.push_back(r.Param(key));
    return values;
  }

  // Pauses asked of the platform clock take a hundredth of their time. Waits on steady_clock in
  // the tests are not shortened.
  platform::ScaledClock clock_{0.01};
  TempProgramFolder folder;
  emu::Device device{emu::Family::kNetwork};
  RecordedMessageBoxes boxes;
  RecordedBeeps beeps;
  FixedMemory memory{kPlentyOfMemory};
  std::unique_ptr<ui::HandheldScreen> screen;
};

TEST_F(ViewingDialogTest, StartUpLaysOutAScreenWhoseWidthIsNoMultipleOfFive) {
  screen = std::make_unique<ui::HandheldScreen>(QSize(243, 300));
  screen->show();
  WriteSites({DeviceSite(u"First"), DeviceSite(u"Second")});
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    EXPECT_EQ(Text(dialog, kStatusLine), "V2.24.0 Scr: 243X300");
    EXPECT_TRUE(dialog.HasTimer(MainDialog::kTimerId));
    ASSERT_NE(dialog.MenuBar(), nullptr);
    EXPECT_EQ(DialogRect.right, 243);
    EXPECT_EQ(DialogRect.bottom, 300 - ui::kSoftKeyBarHeight);

    const int h = QFontMetrics(dialog.Control(kSiteCaption)->font()).height();
    const int top = 300 - ui::kSoftKeyBarHeight;
    EXPECT_EQ(ui::ToQRect(dialog.statusRect), QRect(2, top - h, 241, h));
    EXPECT_EQ(ui::ToQRect(dialog.captionRect), QRect(2, top - 3 * h, 241, 2 * h));
    EXPECT_EQ(dialog.Control(kSiteCaption)->geometry(), ui::ToQRect(dialog.captionRect));
    EXPECT_EQ(dialog.Control(kStatusLine)->geometry(), ui::ToQRect(dialog.statusRect));
    const int f = 243 / 5 - 1;  // 47: the fifth column ends short of the edge
    struct Cell { int id, column, row; };
    for (Cell c : {Cell{kPtzLeftButton, 0, 1}, Cell{kPtzUpButton, 1, 0}, Cell{kPtzDownButton, 1, 2},
                   Cell{kPtzRightButton, 2, 1}, Cell{kZoomInButton, 3, 0}, Cell{kZoomOutButton, 3, 1},
                   Cell{kOutput1Button, 4, 0}, Cell{kOutput2Button, 4, 1}}) {
      QWidget* button = dialog.Control(c.id);
      EXPECT_EQ(button->geometry(), QRect(2 + c.column * f, top - 3 * h + c.row * h, f - 1, h - 1)) << c.id;
      EXPECT_FALSE(button->isVisible()) << c.id;
    }
    EXPECT_EQ(Text(dialog, kSiteCaption), QString("SITE:  First\n127.0.0.1:%1 STREAM1 (Small)").arg(device.Port()));
    EXPECT_EQ(FieldText(dialog.currentSite.name), u"First");
    EXPECT_EQ(PictureBuffer.size(), kFullBuffer);
    EXPECT_EQ(RotatedBuffer.size(), kFullBuffer);
    EXPECT_TRUE(boxes.texts.empty());
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_TRUE(PictureBuffer.empty());
  // No video starts by itself.
  EXPECT_TRUE(device.RequestLog().empty());
}

TEST_F(ViewingDialogTest, NoSiteListShowsThePlaceholderAndStartStartsNothing) {
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    EXPECT_EQ(Text(dialog, kSiteCaption), "SITE:  --------\n-.-.-.- : - (---)");
    Choose(dialog, kStartCommand);
    EXPECT_EQ(dialog.videoThread, nullptr);
    EXPECT_EQ(Text(dialog, kStatusLine), "Stop");
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, MemoryTestLowersTheLimitsAtExactlyThreeBuffers) {
  struct Case { uint64_t free; bool message; int32_t width, height; uint32_t buffer; };
  // Three full buffers are 11,796,480 bytes. Exactly that much free memory is too little, and one
  // byte more is enough. The lowered limit is 720 x 576 x 3 = 1,244,160 bytes.
  const Case cases[] = {{3ull * kFullBuffer, true, 720, 576, 1244160},
                        {3ull * kFullBuffer + 1, false, 1280, 1024, kFullBuffer}};
  for (const Case& c : cases) {
    FixedMemory free(c.free);
    boxes.texts.clear();
    // The limits are set anew in each round, since the first case has lowered them.
    MaxPictureWidth.store(kMaxPictureWidth);
    MaxPictureHeight.store(kMaxPictureHeight);
    PictureBufferSize.store(kFullBuffer);
    TestMainDialog dialog;
    RunModal(dialog, [&] {
      EXPECT_EQ(PictureBuffer.size(), c.buffer);
      dialog.EndDialog(ui::IDOK);
    });
    EXPECT_EQ(!boxes.texts.empty(), c.message) << c.free;
    if (c.message) {
      EXPECT_EQ(boxes.texts[0], "Out of memory!!!Viewer will not support Mega-Pixel.");
      EXPECT_EQ(boxes.captions[0], "Kestrune");
    }
    EXPECT_EQ(MaxPictureWidth.load(), c.width);
    EXPECT_EQ(MaxPictureHeight.load(), c.height);
    EXPECT_EQ(PictureBufferSize.load(), c.buffer);
  }
}

TEST_F(ViewingDialogTest, PictureBuffersThatCannotBeHadStopStartWithAMessage) {
  WriteSites({DeviceSite()});
  TestMainDialog dialog;
  dialog.failBuffers = true;
  RunModal(dialog, [&] {
    ASSERT_EQ(boxes.texts.size(), 1u);
    Choose(dialog, kStartCommand);
    EXPECT_EQ(dialog.videoThread, nullptr);
    EXPECT_EQ(boxes.texts.size(), 2u);
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_TRUE(device.RequestLog().empty());
}

TEST_F(ViewingDialogTest, DeviceCommandsBeforeStartSendNothing) {
  WriteSites({DeviceSite()});
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    Choose(dialog, kPtzControlCommand);
    for (int id : PanelButtonIds) QTest::mouseClick(dialog.ControlAs<QPushButton>(id), Qt::LeftButton);
    for (Qt::Key key : {Qt::Key_2, Qt::Key_8, Qt::Key_4, Qt::Key_6, Qt::Key_3, Qt::Key_9}) QTest::keyClick(screen.get(), key);
    Choose(dialog, ChannelCommand(1));
    Choose(dialog, kChannelAllCommand);
    dialog.WaitForCommands();
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_TRUE(device.RequestLog().empty());
}

TEST_F(ViewingDialogTest, PtzChannelAndOutputCommandsReachTheDevice) {
  WriteSites({DeviceSite()});
  device.SetSetting("Output2", "1");
  device.SetSetting("dvr_channel", "16");  // a DVR, which takes channel keys
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    StartAndWaitForVideo(dialog);
    Choose(dialog, kPtzControlCommand);
    for (int id : {kPtzUpButton, kPtzDownButton, kPtzLeftButton, kPtzRightButton, kZoomInButton, kZoomOutButton}) QTest::mouseClick(dialog.ControlAs<QPushButton>(id), Qt::LeftButton);
    for (Qt::Key key : {Qt::Key_2, Qt::Key_8, Qt::Key_4, Qt::Key_6, Qt::Key_3, Qt::Key_9}) QTest::keyClick(screen.get(), key);
    Choose(dialog, ChannelCommand(1));
    Choose(dialog, ChannelCommand(16));
    Choose(dialog, kChannelAllCommand);
    QTest::mouseClick(dialog.ControlAs<QPushButton>(kOutput1Button), Qt::LeftButton);
    dialog.WaitForCommands();
    dialog.EndDialog(ui::IDOK);
  });
  const std::vector<std::string> twice = {"Up", "Down", "Left", "Right", "ZoomIn", "ZoomOut"};
  std::vector<std::string> expected = twice;
  expected.insert(expected.end(), twice.begin(), twice.end());
  EXPECT_EQ(Params("SetPTZ.cgi", "Dir"), expected);
  EXPECT_EQ(Params("SetDVRKey.cgi", "DVRControl"), (std::vector<std::string>{"dvrkey_1", "dvrkey_16", "dvrkey_right"}));
  // Outputs read 0, 1, 0, 0: the first is inverted, the others written back.
  EXPECT_EQ(device.RequestsFor("GetGPIO.cgi").size(), 1u);
  EXPECT_EQ(device.RequestsFor("SetGPIO.cgi").size(), 1u);
  EXPECT_EQ(device.Setting("Output1"), "1");
  EXPECT_EQ(device.Setting("Output2"), "1");
  EXPECT_EQ(device.Setting("OutputMode"), "0");
}

TEST_F(ViewingDialogTest, OutputIsNotWrittenAfterAFailedRead) {
  WriteSites({DeviceSite()});
  device.SetCgi("GetGPIO.cgi", [](emu::Device&, const emu::Request&, emu::Connection& c) {
    c.Send(emu::HttpReply(404, "<html><body>404 Not Found</body></html>"));
  });
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    StartAndWaitForVideo(dialog);
    Choose(dialog, kPtzControlCommand);
    QTest::mouseClick(dialog.ControlAs<QPushButton>(kOutput2Button), Qt::LeftButton);
    dialog.WaitForCommands();
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_EQ(device.RequestsFor("GetGPIO.cgi").size(), 1u);
  EXPECT_TRUE(device.RequestsFor("SetGPIO.cgi").empty());
}

TEST_F(ViewingDialogTest, ASlowDeviceNeverFreezesTheWindowAndStopDropsCommandsNotBegun) {
  WriteSites({DeviceSite()});
  // Shared with the handler, which may still be looping while the device
  // (a fixture member) stops after this test's body has returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  device.SetCgi("SetPTZ.cgi", [release](emu::Device&, const emu::Request&, emu::Connection& c) {
    for (int i = 0; i < 300 && !release->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c.Send(emu::HttpReply(200, "OK"));
  });
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    StartAndWaitForVideo(dialog);
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) QTest::keyClick(screen.get(), Qt::Key_2);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.RequestsFor("SetPTZ.cgi").size() == 1; }, 5000));
    std::thread releaser([release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      release->store(true);
    });
    Choose(dialog, kStopCommand);
    releaser.join();
    EXPECT_EQ(dialog.videoThread, nullptr);
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_EQ(device.RequestsFor("SetPTZ.cgi").size(), 1u);
}

TEST_F(ViewingDialogTest, StartTwiceStopsTheFirstVideoAndStopShowsStop) {
  WriteSites({DeviceSite()});
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    Choose(dialog, kStopCommand);
    EXPECT_EQ(Text(dialog, kStatusLine), "Stop");
    StartAndWaitForVideo(dialog);
    VideoThread* first = dialog.videoThread.get();
    Choose(dialog, kStartCommand);
    EXPECT_NE(dialog.videoThread, nullptr);
    EXPECT_NE(dialog.renderThread, nullptr);
    (void)first;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(dialog, kStatusLine).startsWith("R:"); }, kLongWaitMs));
    Choose(dialog, kStopCommand);
    EXPECT_EQ(dialog.videoThread, nullptr);
    EXPECT_EQ(dialog.renderThread, nullptr);
    EXPECT_EQ(Text(dialog, kStatusLine), "Stop");
    EXPECT_EQ(FrameQueue.Length(), 0);
    EXPECT_EQ(VideoBusy.load(), 0);
    // A Start that finds another Start or Stop holding the flag (on this
    // thread, so it cannot end first) gives up at once instead of waiting.
    VideoBusy.store(1);
    Choose(dialog, kStartCommand);
    EXPECT_EQ(dialog.videoThread, nullptr);
    // One that finds a cover-test tick holding it goes on and frees it at its end.
    VideoBusy.store(2);
    Choose(dialog, kStartCommand);
    EXPECT_NE(dialog.videoThread, nullptr);
    EXPECT_EQ(VideoBusy.load(), 0);
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, AWorkersTextsReachTheLabelAtMostTenTimesASecondTheWindowsOwnAtOnce) {
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    const uint64_t run = dialog.statusLine.BeginRun();
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    // A text every millisecond for 400 ms, as a fast stream's status would be.
    std::thread worker([&] {
      for (int n = 1; n <= 400; ++n) {
        dialog.statusLine.Post(run, u"F:" + QString::number(n).toStdU16String());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      done.store(true);
    });
    QSet<QString> seen;
    EXPECT_TRUE(QTest::qWaitFor([&] {
      seen.insert(Text(dialog, kStatusLine));
      return done.load() && Text(dialog, kStatusLine) == "F:400";
    }, kLongWaitMs)) << "the last text shows";
    worker.join();
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The text before the run, then one text per 100 ms at most.
    EXPECT_LE(seen.size(), elapsedMs / 100 + 2) << elapsedMs << " ms";
    dialog.statusLine.Set(u"Stop");
    EXPECT_EQ(Text(dialog, kStatusLine), "Stop");
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, LiveVideoReachesTheScreenMemoryAndTheWindow) {
  WriteSites({DeviceSite()});
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    StartAndWaitForVideo(dialog);
    // The emulator's grey ramp: darker on the left than on the right.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Screen()->Pixel(200, 100) != 0xFFFF && dialog.Screen()->Pixel(200, 100) != 0; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog.Screen()->Pixel(20, 100) >> 11) + 4 < (dialog.Screen()->Pixel(200, 100) >> 11); }, 5000));
    const QImage shown = dialog.grab().toImage();
    EXPECT_LT(qRed(shown.pixel(20, 100)) + 32, qRed(shown.pixel(200, 100)));
    EXPECT_NEAR(qRed(shown.pixel(200, 100)), qBlue(shown.pixel(200, 100)), 24);

    Choose(dialog, kSnapshotCommand);  // a JPEG file beside the program
    auto hasSnapshot = [&] {
      const std::vector<std::string> names = folder.Names();
      return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".jpg"); });
    };
    ASSERT_TRUE(QTest::qWaitFor(hasSnapshot, 5000));
    Choose(dialog, kGprsCommand);  // stops the video
    EXPECT_EQ(dialog.videoThread, nullptr);
    EXPECT_EQ(Text(dialog, kStatusLine), "Stop");
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, TheWindowShowsTheScreenMemoryAfterPartialAndUncoveringRepaints) {
  // What the window holds (its backing store), not a fresh rendering of the
  // dialog: drawings repaint only what they changed, an uncovered part is
  // repainted on its own. Turning the picture and back, with nothing but the
  // drawings to repaint the dialog, changes nearly every pixel.
  WriteSites({DeviceSite()});
  TestMainDialog dialog;
  // Pixels of the dialog, outside its shown controls, whose 5:6:5 value is
  // not the screen memory's.
  auto differing = [&] {
    const QImage shown = screen->screen()->grabWindow(screen->winId()).toImage();
    QRegion own(ui::ToQRect(DialogRect));
    for (QWidget* child : dialog.findChildren<QWidget*>())
      if (child->isVisible()) own -= QRect(child->mapTo(screen.get(), QPoint(0, 0)), child->size());
    int wrong = 0;
    for (const QRect& r : own)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
          const QRgb p = shown.pixel(x, y);
          const int rgb565 = (qRed(p) >> 3) << 11 | (qGreen(p) >> 2) << 5 | qBlue(p) >> 3;
          if (dialog.Screen()->Pixel(x, y) != rgb565) ++wrong;
        }
    return wrong;
  };
  auto drawMore = [&] {
    const uint64_t drawn = PipelineCounters.drawn.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PipelineCounters.drawn.load() >= drawn + 5; }, kLongWaitMs));
  };
  RunModal(dialog, [&] {
    StartAndWaitForVideo(dialog);
    drawMore();
    for (int turn = 0; turn < 2; ++turn) {
      QTest::keyClick(screen.get(), Qt::Key_Return);
      drawMore();
    }
    Choose(dialog, kStopCommand);
    ASSERT_TRUE(QTest::qWaitFor([&] { return differing() == 0; }, 3000)) << differing();

    auto* cover = new QWidget(screen.get());
    cover->setAutoFillBackground(true);
    cover->setGeometry(30, 60, 120, 90);
    cover->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return differing() > 0; }, 3000)) << "the cover shows";
    delete cover;
    ASSERT_TRUE(QTest::qWaitFor([&] { return differing() == 0; }, 3000)) << differing();
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, EveryRunStartsOnABlackPictureArea) {
  WriteSites({DeviceSite()});
  SetSiteListRunner([](ui::Dialog*) { return SiteListOutcome{ui::IDOK, 0, false}; });
  TestMainDialog dialog;
  auto pictureAreaBlack = [&] {
    for (int y = DialogRect.top; y < DialogRect.bottom; ++y)
      for (int x = 0; x < dialog.Screen()->Width(); ++x)
        if (dialog.Screen()->Pixel(x, y) != 0) return false;
    return true;
  };
  RunModal(dialog, [&] {
    struct Step {
      const char* what;
      std::function<void()> command;
    };
    const Step steps[] = {
        {"Start", [&] { Choose(dialog, kStartCommand); }},
        {"Stream", [&] { Choose(dialog, StreamCommand(2)); }},
        {"Site", [&] { QTest::keyClick(screen.get(), Qt::Key_F2); }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      device.GetFaults().refuse = false;
      StartAndWaitForVideo(dialog);
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Screen()->Pixel(200, 100) != 0xFFFF && dialog.Screen()->Pixel(200, 100) != 0; }, kLongWaitMs));
      // The camera of the next run never connects: no picture of its own comes.
      device.GetFaults().refuse = true;
      step.command();
      ASSERT_NE(dialog.videoThread, nullptr);
      EXPECT_TRUE(pictureAreaBlack());
      const QImage shown = dialog.grab().toImage();
      EXPECT_EQ(shown.pixel(200, 100) & 0xFFFFFF, 0u);
    }
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, ATurnedSiteStartsTurnedWithoutTheInformationLines) {
  SiteRecord turned = DeviceSite();
  turned.rotation = 1;
  WriteSites({turned});
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    Choose(dialog, kStartCommand);
    ASSERT_NE(dialog.renderThread, nullptr);
    EXPECT_EQ(dialog.renderThread->mode.load(), 1);
    EXPECT_FALSE(dialog.Control(kSiteCaption)->isVisible());
    EXPECT_FALSE(dialog.Control(kStatusLine)->isVisible());
    EXPECT_FALSE(dialog.siteCaption.Visible());
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, EnterTurnsThePictureWithTwoBeepsAndArrowsScroll) {
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    QTest::keyClick(screen.get(), Qt::Key_Return);
    EXPECT_EQ(DisplayMode.load(), 1);
    EXPECT_FALSE(dialog.Control(kSiteCaption)->isVisible());
    EXPECT_FALSE(dialog.Control(kStatusLine)->isVisible());
    QTest::keyClick(screen.get(), Qt::Key_Return);
    EXPECT_EQ(DisplayMode.load(), 0);
    EXPECT_TRUE(dialog.Control(kSiteCaption)->isVisible());
    EXPECT_EQ(beeps.beeps, (std::vector<unsigned>{ui::kMbOk, ui::kMbIconHand}));
    EXPECT_EQ(DrawingPaused.load(), 0);

    ScrollStepsX.store(1);
    ScrollStepsY.store(0);
    ScrollX.store(0);
    ScrollY.store(0);
    struct Step { Qt::Key key; int16_t x, y; };
    for (Step s : {Step{Qt::Key_Left, 0, 0}, Step{Qt::Key_Right, 1, 0}, Step{Qt::Key_Right, 1, 0},
                   Step{Qt::Key_Down, 1, 0}, Step{Qt::Key_Up, 1, 0}, Step{Qt::Key_Left, 0, 0}}) {
      NewPicture.store(0);
      QTest::keyClick(screen.get(), s.key);
      EXPECT_EQ(ScrollX.load(), s.x);
      EXPECT_EQ(ScrollY.load(), s.y);
      EXPECT_EQ(NewPicture.load(), 1);  // also at the limits
    }
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, StylusAndLeftSoftKeyHoldTheDrawing) {
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    QWidget* caption = dialog.Control(kSiteCaption);
    QTest::mousePress(caption, Qt::LeftButton);
    EXPECT_EQ(DrawingPaused.load(), 1);
    QTest::mouseRelease(caption, Qt::LeftButton);
    EXPECT_EQ(DrawingPaused.load(), 0);
    QTest::keyPress(screen.get(), Qt::Key_F1);
    EXPECT_EQ(DrawingPaused.load(), 1);
    QTest::keyRelease(screen.get(), Qt::Key_F1);
    EXPECT_EQ(DrawingPaused.load(), 0);
    // The Back key is taken over and does nothing.
    QTest::keyClick(screen.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog.Running());
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, PtzPanelAndInfoShowAndHide) {
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    Choose(dialog, kPtzControlCommand);
    for (int id : PanelButtonIds) EXPECT_TRUE(dialog.Control(id)->isVisible()) << id;
    EXPECT_EQ(dialog.Control(kSiteCaption)->width(), 1);
    EXPECT_TRUE(dialog.Control(kSiteCaption)->isVisible());
    Choose(dialog, kPtzControlCommand);
    for (int id : PanelButtonIds) EXPECT_FALSE(dialog.Control(id)->isVisible()) << id;
    EXPECT_EQ(dialog.Control(kSiteCaption)->geometry(), ui::ToQRect(dialog.captionRect));
    Choose(dialog, kInfoHideCommand);
    EXPECT_FALSE(dialog.Control(kStatusLine)->isVisible());
    EXPECT_FALSE(dialog.siteCaption.Visible());
    Choose(dialog, kInfoShowCommand);
    EXPECT_TRUE(dialog.Control(kStatusLine)->isVisible());
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, StreamCommandChangesOnlyTheCurrentSite) {
  WriteSites({DeviceSite()});
  const std::vector<uint8_t> stored = folder.Read(kUserSiteFile);
  TestMainDialog dialog;
  RunModal(dialog, [&] {
    Choose(dialog, StreamCommand(3));
    EXPECT_EQ(dialog.currentSite.streamIndex, 2);
    EXPECT_TRUE(Text(dialog, kSiteCaption).contains("STREAM3"));
    EXPECT_NE(dialog.videoThread, nullptr);
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_EQ(folder.Read(kUserSiteFile), stored);
  EXPECT_EQ(SiteList[0].streamIndex, 0);
}

TEST_F(ViewingDialogTest, SiteCommandRunsTheListThenStartsTheChosenSite) {
  WriteSites({Site(u"A", u"", 80), DeviceSite(u"B")});
  TestMainDialog dialog;
  struct Seen { bool videoStopped, timerKilled; int32_t siteBusy; };
  std::vector<Seen> seen;
  SiteListOutcome outcome{ui::IDOK, 1, false};
  SetSiteListRunner([&](ui::Dialog*) {
    seen.push_back({dialog.videoThread == nullptr, !dialog.HasTimer(MainDialog::kTimerId), SiteBusy.load()});
    dialog.OnSite();  // a second Site while the first runs does nothing
    return outcome;
  });
  RunModal(dialog, [&] {
    QTest::keyClick(screen.get(), Qt::Key_F2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].videoStopped);
    EXPECT_TRUE(seen[0].timerKilled);
    EXPECT_EQ(seen[0].siteBusy, 1);
    EXPECT_EQ(FieldText(dialog.currentSite.name), u"B");
    EXPECT_NE(dialog.videoThread, nullptr);
    EXPECT_TRUE(dialog.HasTimer(MainDialog::kTimerId));
    EXPECT_EQ(SiteBusy.load(), 0);
    EXPECT_TRUE(Text(dialog, kSiteCaption).startsWith("SITE:  B\n"));

    // An index past the list, or a cancelled list, leaves the video stopped.
    for (SiteListOutcome o : {SiteListOutcome{ui::IDOK, 2, false}, SiteListOutcome{ui::IDCANCEL, 1, false}}) {
      outcome = o;
      QTest::keyClick(screen.get(), Qt::Key_F2);
      EXPECT_EQ(dialog.videoThread, nullptr);
      EXPECT_EQ(FieldText(dialog.currentSite.name), u"B");
    }
    // No selection takes the first site, whose empty host starts nothing.
    outcome = SiteListOutcome{ui::IDOK, -1, false};
    QTest::keyClick(screen.get(), Qt::Key_F2);
    EXPECT_EQ(FieldText(dialog.currentSite.name), u"A");
    EXPECT_EQ(dialog.videoThread, nullptr);
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(ViewingDialogTest, SiteListClosedByItsCoverTestEndsTheProgram) {
  TestMainDialog dialog;
  SetSiteListRunner([](ui::Dialog*) { return SiteListOutcome{ui::IDCANCEL, -1, true}; });
  // The callback does not end the dialog; the true in the outcome has to do it, and the busy flag
  // must be free afterwards.
  const int result = RunModal(dialog, [&] { QTest::keyClick(screen.get(), Qt::Key_F2); });
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_EQ(SiteBusy.load(), 0);
}

TEST_F(ViewingDialogTest, ExitAndCancelStopTheVideoAndEndTheLibrary) {
  WriteSites({DeviceSite()});
  for (bool exitCommand : {true, false}) {
    TestMainDialog dialog;
    const int result = RunModal(dialog, [&] {
      StartAndWaitForVideo(dialog);
      if (exitCommand) Choose(dialog, kExitCommand);
      else screen->close();
    });
    EXPECT_EQ(result, exitCommand ? ui::IDOK : ui::IDCANCEL);
    EXPECT_EQ(dialog.videoThread, nullptr);
    IPCamHandle handle = nullptr;
    EXPECT_EQ(IPCamCreate(&handle, "127.0.0.1", 80, "", "", 0, 0), IPCAM_IS_NULL);
  }
}

class CoverProbeStub : public ui::CoverProbe {
 public:
  CoverProbeStub() { ui::SetCoverProbe(this); }
  ~CoverProbeStub() override { ui::SetCoverProbe(nullptr); }
  bool covered = true;
  ui::CoverOwner At(const QWidget*, int, int) override {
    return covered ? ui::CoverOwner::kOtherProgram : ui::CoverOwner::kDialog;
  }
};

TEST_F(ViewingDialogTest, CoverTestStopsTheVideoAtTheTenthTickAndClosesOnlyASmartphone) {
  WriteSites({DeviceSite()});
  CoverProbeStub probe;
  for (bool smartPhone : {false, true}) {
    ui::SetPlatformType(smartPhone ? "SmartPhone" : "PocketPC");
    TestMainDialog dialog;
    const int result = RunModal(dialog, [&] {
      dialog.KillTimer(MainDialog::kTimerId);  // the test ticks by hand
      probe.covered = false;
      Choose(dialog, kStartCommand);
      probe.covered = true;
      for (int i = 0; i < 9; ++i) dialog.Tick();
      EXPECT_NE(dialog.videoThread, nullptr);
      probe.covered = false;
      dialog.Tick();
      EXPECT_EQ(dialog.cover.coverCount, 0);
      probe.covered = true;
      for (int i = 0; i < 9; ++i) dialog.Tick();
      EXPECT_NE(dialog.videoThread, nullptr);
      dialog.Tick();
      EXPECT_EQ(dialog.videoThread, nullptr);
      // The Stop inside the tick went on under the tick's hold, which is free again.
      EXPECT_EQ(VideoBusy.load(), 0);
      // A held VideoBusy skips the tick.
      VideoBusy.store(1);
      dialog.Tick();
      EXPECT_EQ(dialog.cover.coverCount, 10);
      VideoBusy.store(0);
      for (int i = 0; i < 21; ++i) dialog.Tick();
      dialog.EndDialog(ui::IDOK);  // too late when the 31st tick has cancelled the dialog
    });
    EXPECT_EQ(result, smartPhone ? ui::IDCANCEL : ui::IDOK);
    EXPECT_EQ(IsSmartPhone.load(), smartPhone ? 1 : 0);
  }
}

// The quiet RTSP camera on the device, and a site that streams from it
// over RTSP.
SiteRecord OfferQuietRtsp(emu::Device& device, sessiontest::SlowTeardownServer& server, SiteRecord site) {
  sessiontest::OfferQuietRtsp(device, server);
  site.protocolType = IPCAM_PROTOCOL_RTSP;
  return site;
}

// The quiet RTSP camera's video has been shown and has stopped coming.
bool QuietRtspShown(const QString& status, const sessiontest::SlowTeardownServer& server) {
  return server.plays.load() > 0 && status.startsWith("R:") && FrameQueue.Length() == 0;
}

constexpr char kStopDeleting[] = "Stop: deleting the camera...";
// The library's receive time-out, which a deletion of the quiet camera
// lasts, and then some.
constexpr int kDeletionWaitMs = 15000;

// Stop, Exit and Site on the real clock, in every state the video can be
// in: each gives the window back within half a second.
struct RunState {
  const char* name;
  enum Kind { kSilentDevice, kConnectNeverCompletes, kSilentQuestion, kQueueFull, kQuietRtsp } kind;
  const char* cgi = "";    // kSilentQuestion: the question's CGI, never answered
  const char* codec = "";  // kQueueFull: the stream's codec
  bool turned = false;
  emu::Family family = emu::Family::kNetwork;  // kSilentQuestion: the device's
};

void PrintTo(const RunState& state, std::ostream* out) { *out << state.name; }

class StopTimingTest : public ViewingDialogTest, public ::testing::WithParamInterface<RunState> {
 protected:
  enum class Action { kStop, kExit, kSite };

  void SetUp() override {
    ViewingDialogTest::SetUp();
    platform::SetClock(nullptr);
  }
  void TearDown() override {
    release_->store(true);
    myself_.Stop();
    ViewingDialogTest::TearDown();
  }

  emu::Device& Target(const RunState& state) {
    return state.family == emu::Family::kMyself ? myself_ : device;
  }

  // Prepares the device and site list for the state.
  void Prepare(const RunState& state) {
    if (state.family == emu::Family::kMyself) {
      ASSERT_TRUE(myself_.Start());
    }
    SiteRecord site = Site(u"Lobby", u"127.0.0.1", Target(state).Port());
    switch (state.kind) {
      case RunState::kSilentDevice:
        device.GetFaults().silent = true;
        break;
      case RunState::kConnectNeverCompletes:
        site.port = silentAddress_.Port();
        break;
      case RunState::kSilentQuestion:
        Target(state).SetCgi(state.cgi, [release = release_](emu::Device&, const emu::Request&, emu::Connection& c) {
          while (!release->load() && !c.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        break;
      case RunState::kQueueFull: {
        // Far faster than the viewer decodes and draws: the queue fills and
        // the frame callback holds the session thread.
        emu::StreamOptions options;
        options.codec = state.codec;
        options.width = 704;
        options.height = 576;
        options.intervalMs = 0;
        emu::SetStreamOptions(device, options);
        site.rotation = state.turned ? 1 : 0;
        // The render thread takes the site's mode only after its first
        // pause, and the stream's first information chooses the queue's
        // marks before that: as after an earlier run in this mode.
        DisplayMode.store(site.rotation);
        break;
      }
      case RunState::kQuietRtsp:
        site = OfferQuietRtsp(device, quietRtsp_, site);
        break;
    }
    WriteSites({site});
  }

  bool Reached(const RunState& state, TestMainDialog& dialog) {
    switch (state.kind) {
      case RunState::kSilentDevice:
      case RunState::kConnectNeverCompletes:
        // The connection wait holds the status for a second, then waits one more.
        return Text(dialog, kStatusLine) == "IPCAM_IS_UNCONNECTED";
      case RunState::kSilentQuestion:
        return !Target(state).RequestsFor(state.cgi).empty();
      case RunState::kQueueFull:
        return PipelineCounters.dropped.load() > 0;
      case RunState::kQuietRtsp:
        return QuietRtspShown(Text(dialog, kStatusLine), quietRtsp_);
    }
    return false;
  }

  // How long the action took to give the window back, in ms.
  int64_t Measure(const RunState& state, Action action) {
    using Clock = std::chrono::steady_clock;
    PipelineCounters.Reset();
    Target(state).ClearLog();
    auto owned = std::make_unique<TestMainDialog>();
    TestMainDialog& dialog = *owned;
    Clock::time_point before{}, after{};
    SetSiteListRunner([&](ui::Dialog*) {
      after = Clock::now();
      return SiteListOutcome{ui::IDCANCEL, -1, false};
    });
    RunModal(dialog, [&] {
      // The decoder is held up until the queue is full, so that the stream
      // outpaces the viewer also where the emulator is the slower one (under
      // a thread checker, the emulator's JPEG pictures are).
      bool reached;
      {
        const LockGuard decoderHeld(state.kind == RunState::kQueueFull ? &PictureLock : nullptr, kEnterLock);
        Choose(dialog, kStartCommand);
        reached = QTest::qWaitFor([&] { return Reached(state, dialog); }, kLongWaitMs);
      }
      if (!reached) {
        ADD_FAILURE() << "state " << state.name << " not reached";
        dialog.EndDialog(ui::IDOK);
        return;
      }
      switch (action) {
        case Action::kStop: {
          QAction* stop = MenuItem(dialog, kStopCommand);
          before = Clock::now();
          stop->trigger();
          after = Clock::now();
          // The camera that does not answer its teardown is still being deleted.
          EXPECT_EQ(Text(dialog, kStatusLine), state.kind == RunState::kQuietRtsp ? kStopDeleting : "Stop");
          dialog.EndDialog(ui::IDOK);
          break;
        }
        case Action::kExit: {
          QAction* exit = MenuItem(dialog, kExitCommand);
          before = Clock::now();
          exit->trigger();
          break;
        }
        case Action::kSite:
          before = Clock::now();
          QTest::keyClick(screen.get(), Qt::Key_F2);
          dialog.EndDialog(ui::IDOK);
          break;
      }
    });
    if (action == Action::kExit) after = Clock::now();
    EXPECT_EQ(dialog.videoThread, nullptr);
    if (state.kind == RunState::kQuietRtsp) {
      // The deletion outlasts the dialog's run, and the library lasts until
      // it has ended, with the dialog.
      EXPECT_TRUE(dialog.DeletingCamera());
      EXPECT_EQ(IPCamAllDelete(), 0);
      owned.reset();
      EXPECT_EQ(IPCamAllDelete(), IPCAM_IS_NULL) << "the library has ended";
    }
    if (before == Clock::time_point{} || after < before) {
      ADD_FAILURE() << "nothing measured";
      return 0;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(after - before).count();
  }

  testsupport::SilentPort silentAddress_;
  emu::Device myself_{emu::Family::kMyself};
  sessiontest::SlowTeardownServer quietRtsp_;  // outlives the device that serves it
  // Shared with the silent handlers, which may outlive the test body.
  std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_P(StopTimingTest, StopExitAndSiteGiveTheWindowBackAtOnce) {
  const RunState& state = GetParam();
  Prepare(state);
  struct Named {
    Action action;
    const char* name;
  };
  for (Named a : {Named{Action::kStop, "Stop"}, Named{Action::kExit, "Exit"}, Named{Action::kSite, "Site"}}) {
    const int64_t ms = Measure(state, a.action);
    RecordProperty(a.name, static_cast<int>(ms));
    EXPECT_LT(ms, 500) << a.name << " in state " << state.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, StopTimingTest,
    ::testing::Values(RunState{"SilentDevice", RunState::kSilentDevice},
                      RunState{"ConnectNeverCompletes", RunState::kConnectNeverCompletes},
                      RunState{"AskingForTheVideoSettings", RunState::kSilentQuestion, "GetMultimedia.cgi"},
                      // The GetNetwork.cgi family does not wait for the answer
                      // to its resolution setting; this family does.
                      RunState{"SettingTheResolution", RunState::kSilentQuestion, "ChangeResolution.cgi", "", false,
                               emu::Family::kMyself},
                      RunState{"AskingForThePermission", RunState::kSilentQuestion, "GetPDA.cgi"},
                      RunState{"Mpeg4Upright", RunState::kQueueFull, "", "mpeg4", false},
                      RunState{"Mpeg4Turned", RunState::kQueueFull, "", "mpeg4", true},
                      RunState{"JpegUpright", RunState::kQueueFull, "", "jpeg", false},
                      RunState{"JpegTurned", RunState::kQueueFull, "", "jpeg", true},
                      RunState{"RtspGoneQuiet", RunState::kQuietRtsp}),
    [](const ::testing::TestParamInfo<RunState>& info) { return std::string(info.param.name); });

// A Start chosen while the camera of the last run is still being deleted
// waits for that deletion, which would take the new camera with it; a Stop
// chosen then drops it, and so does the dialog's end. Each deletion of the
// quiet camera lasts the library's whole receive time-out.
TEST_F(ViewingDialogTest, AStartDuringACameraDeletionBeginsWhenTheDeletionEnds) {
  platform::SetClock(nullptr);  // the library's receive time-out at its length
  sessiontest::SlowTeardownServer server;
  WriteSites({OfferQuietRtsp(device, server, DeviceSite())});
  const QString kStartsAfter = "Deleting the camera... the video starts after it";
  {
    TestMainDialog dialog;
    auto startAndWaitForPicture = [&](int plays) {
      Choose(dialog, kStartCommand);
      return QTest::qWaitFor(
          [&] { return server.plays.load() == plays && QuietRtspShown(Text(dialog, kStatusLine), server); },
          kLongWaitMs);
    };
    // Waits for the deletion under way; true when no camera was made meanwhile.
    auto waitForTheDeletion = [&] {
      const int plays = server.plays.load();
      bool madeEarly = false;
      const bool ended = QTest::qWaitFor(
          [&] {
            madeEarly = madeEarly || (dialog.DeletingCamera() && server.plays.load() > plays);
            return !dialog.DeletingCamera();
          },
          kDeletionWaitMs);
      return ended && !madeEarly;
    };
    RunModal(dialog, [&] {
      ASSERT_TRUE(startAndWaitForPicture(1));
      // Start, then Stop, while the camera is deleted: nothing starts.
      Choose(dialog, kStopCommand);
      EXPECT_EQ(Text(dialog, kStatusLine), kStopDeleting);
      EXPECT_TRUE(dialog.DeletingCamera());
      Choose(dialog, kStartCommand);
      EXPECT_EQ(Text(dialog, kStatusLine), kStartsAfter);
      EXPECT_EQ(dialog.videoThread, nullptr);
      Choose(dialog, kStopCommand);
      EXPECT_EQ(Text(dialog, kStatusLine), kStopDeleting);
      ASSERT_TRUE(waitForTheDeletion());
      EXPECT_TRUE(QTest::qWaitFor([&] { return Text(dialog, kStatusLine) == "Stop"; }, 1000));
      QTest::qWait(300);
      EXPECT_EQ(dialog.videoThread, nullptr);
      EXPECT_EQ(server.plays.load(), 1);

      // Start while the camera is deleted: the video begins after it.
      ASSERT_TRUE(startAndWaitForPicture(2));
      Choose(dialog, kStopCommand);
      Choose(dialog, kStartCommand);
      EXPECT_EQ(Text(dialog, kStatusLine), kStartsAfter);
      ASSERT_TRUE(waitForTheDeletion());
      // The new run plays, and the old run's deletion took nothing of it.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return server.plays.load() == 3 && Text(dialog, kStatusLine).startsWith("R:"); }, kLongWaitMs));
      EXPECT_NE(dialog.videoThread, nullptr);
      EXPECT_EQ(server.teardowns.load(), 2);

      // A Start still waiting when the dialog ends is dropped, also where the
      // deletion's end and the dialog's end meet in one turn of the loop.
      Choose(dialog, kStopCommand);
      Choose(dialog, kStartCommand);
      while (dialog.DeletingCamera()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      dialog.EndDialog(ui::IDOK);
      QCoreApplication::processEvents();  // the deletion's end, before the dialog's teardown
      EXPECT_EQ(dialog.videoThread, nullptr);
    });
    EXPECT_EQ(dialog.videoThread, nullptr);
    EXPECT_EQ(server.plays.load(), 3);
  }
  device.Stop();  // its connections use the server
}

TEST(SiteCaptionTest, TextsOfStoredSites) {
  struct Case { std::u16string name, host; int32_t port; uint8_t stream; int32_t size; QString expected; };
  const std::u16string longName(100, u'n');
  const Case cases[] = {
      {u"Gate", u"cam.example", 8080, 1, 1, "SITE:  Gate\ncam.example:8080 STREAM2 (Middle)"},
      {u"", u"10.0.0.9", -1, 15, 5, "SITE:  \n10.0.0.9:-1 STREAM16 (Big)"},
      {u"Odd", u"h", 80, 0, -1, "SITE:  Odd\nh:80 STREAM1 (Big)"},
      {u"Odd", u"h", 80, 0, -3, "SITE:  Odd\nh:80 STREAM1 (Small)"},
      {u"", u"", 80, 0, 0, "SITE:  --------\n-.-.-.- : - (---)"},
      // The user's texts as they are: no place marker inside them is filled.
      {u"Floor %3 cam", u"cam%1%9", 81, 2, 0, "SITE:  Floor %3 cam\ncam%1%9:81 STREAM3 (Small)"},
      // A surrogate pair that the cut at 127 units would part goes whole.
      {longName, std::u16string(19, u'h') + u"\U0001F600", 80, 0, 0, "SITE:  " + QString(99, 'n') + "\n" + QString(19, 'h')},
  };
  for (const Case& c : cases) {
    SiteRecord site = Site(c.name, c.host, c.port);
    site.streamIndex = c.stream;
    site.videoSize = c.size;
    EXPECT_EQ(QString::fromStdU16String(SiteCaptionText(site)), c.expected);
  }
  SiteRecord site = Site(longName, std::u16string(99, u'h'), 80);
  const std::u16string text = SiteCaptionText(site);
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text.substr(0, 8), u"SITE:  n");
}

}  // namespace
