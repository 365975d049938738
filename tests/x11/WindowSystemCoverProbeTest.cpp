#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "tests/support/X11Client.h"
#include "tests/viewer_ui/UiTestSupport.h"
#include "tests/x11/X11TestMain.h"
#include "viewer/ui/Dialog.h"
#include "viewer/ui/X11CoverProbe.h"

namespace {

using ui::CoverOwner;

TEST(WindowSystemCoverProbeTest, TellsTheScreenWindowOursAndAnotherProgramsApart) {
  ui::HandheldScreen screen(QSize(240, 320));
  screen.move(40, 30);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  const QPoint origin = screen.mapToGlobal(QPoint(0, 0));
  ui::WindowSystemCoverProbe probe;
  EXPECT_EQ(probe.At(&screen, 1, 1), CoverOwner::kDialog);

  // A window of this program over the point, such as a message box.
  QWidget box(nullptr, Qt::Window | Qt::X11BypassWindowManagerHint);
  box.setGeometry(origin.x(), origin.y(), 50, 50);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  ASSERT_TRUE(QTest::qWaitFor([&] { return probe.At(&screen, 1, 1) == CoverOwner::kThisProcess; }, 5000));
  box.hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return probe.At(&screen, 1, 1) == CoverOwner::kDialog; }, 5000));

  testsupport::CoverWindowProcess other(TestDisplay(), origin.x(), origin.y(), 50, 50);
  ASSERT_TRUE(other.Mapped());
  EXPECT_EQ(probe.At(&screen, 1, 1), CoverOwner::kOtherProgram);
  EXPECT_EQ(probe.At(&screen, 100, 100), CoverOwner::kDialog);
  other.Close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe.At(&screen, 1, 1) == CoverOwner::kDialog; }, 5000));
}

}  // namespace
