#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <cstring>

#include "platform/Clock.h"
#include "resources/ResourceIds.h"
#include "tests/support/X11Client.h"
#include "tests/viewer/TempFolder.h"
#include "tests/viewer_ui/UiTestSupport.h"
#include "tests/x11/X11TestMain.h"
#include "tools/emulator/Device.h"
#include "viewer/PictureState.h"
#include "viewer/SiteList.h"
#include "viewer/dialogs/MainDialog.h"
#include "viewer/ui/X11CoverProbe.h"

namespace {

// The window system's answers, noted in order, each with whether the video
// still ran when it was asked for.
class NotingProbe : public ui::CoverProbe {
 public:
  explicit NotingProbe(const MainDialog& dialog) : dialog_(dialog) { ui::SetCoverProbe(this); }
  ~NotingProbe() override { ui::SetCoverProbe(nullptr); }
  ui::CoverOwner At(const QWidget* dialog, int x, int y) override {
    const ui::CoverOwner owner = real_.At(dialog, x, y);
    answers.push_back(owner);
    videoRan_.push_back(dialog_.videoThread != nullptr);
    return owner;
  }
  // Covered answers at the end, in a row.
  size_t CoveredInARow() const {
    size_t n = 0;
    for (auto it = answers.rbegin(); it != answers.rend() && *it == ui::CoverOwner::kOtherProgram; ++it) ++n;
    return n;
  }
  // Of those, the ones asked for while the video ran: the tick that stops it
  // is the last of them, however late the test looks.
  size_t CoveredInARowWhileTheVideoRan() const {
    const size_t n = CoveredInARow();
    size_t ran = 0;
    for (size_t i = answers.size() - n; i < answers.size(); ++i) ran += videoRan_[i];
    return ran;
  }
  std::vector<ui::CoverOwner> answers;

 private:
  const MainDialog& dialog_;
  ui::WindowSystemCoverProbe real_;
  std::vector<bool> videoRan_;
};

TEST(ViewingDialogCoverTest, AnotherProgramsWindowOverTheDialogStopsTheVideoAtTheTenthTick) {
  platform::ScaledClock clock(0.01);
  platform::SetClock(&clock);
  TempProgramFolder folder;
  emu::Device device{emu::Family::kNetwork};
  ASSERT_TRUE(device.Start());
  SiteRecord site = NewSiteRecord();
  SetFieldText(site.name, u"Lobby");
  SetFieldText(site.host, u"127.0.0.1");
  site.port = device.Port();
  const auto* bytes = reinterpret_cast<const uint8_t*>(&site);
  folder.Write(kUserSiteFile, std::vector<uint8_t>(bytes, bytes + sizeof site));
  RecordedMessageBoxes boxes;
  FixedMemory memory(1ull << 32);

  {
    ui::HandheldScreen screen(QSize(240, 320));
    screen.move(20, 20);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    MainDialog dialog;
    NotingProbe probe(dialog);
    RunModal(dialog, [&] {
      auto status = [&] { return dialog.ControlAs<QLabel>(res::kStatusLine)->text(); };
      dialog.SendCommand(res::kStartCommand);
      ASSERT_TRUE(QTest::qWaitFor([&] { return status().startsWith("R:"); }, 10000));
      ASSERT_NE(dialog.videoThread, nullptr);
      ASSERT_EQ(probe.CoveredInARow(), 0u);

      const QPoint origin = screen.mapToGlobal(QPoint(DialogRect.left, DialogRect.top));
      testsupport::CoverWindowProcess other(TestDisplay(), origin.x(), origin.y(), DialogRect.right - DialogRect.left,
                                            DialogRect.bottom - DialogRect.top);
      ASSERT_TRUE(other.Mapped());
      ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.videoThread == nullptr; }, 5000));
      EXPECT_EQ(probe.CoveredInARowWhileTheVideoRan(), 10u);
      EXPECT_EQ(status(), "Stop");
      // A Pocket PC keeps the dialog open however long the cover stays.
      ASSERT_TRUE(QTest::qWaitFor([&] { return probe.CoveredInARow() >= 12; }, 5000));
      EXPECT_TRUE(dialog.Running());
      other.Close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return probe.answers.back() == ui::CoverOwner::kDialog; }, 5000));
      dialog.EndDialog(ui::IDOK);
    });
  }
  device.Stop();
  SiteList.clear();
  platform::SetClock(nullptr);
}

}  // namespace
