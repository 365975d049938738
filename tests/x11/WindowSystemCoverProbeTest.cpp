/*
 * Checks the cover probe against a real X server: one point of a shown screen is asked about while
 * nothing, then a window of the same program, then a window of another process lies over it. Each
 * cover is gone again before the next one comes, so each answer has a single cause.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "tests/support/X11Client.h"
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
  QTRY_COMPARE(probe.At(&screen, 1, 1), CoverOwner::kThisProcess);
  box.hide();
  QTRY_COMPARE(probe.At(&screen, 1, 1), CoverOwner::kDialog);

  testsupport::CoverWindowProcess other(TestDisplay(), origin.x(), origin.y(), 50, 50);
  ASSERT_TRUE(other.Mapped());
  EXPECT_EQ(probe.At(&screen, 1, 1), CoverOwner::kOtherProgram);
  // The cover is 50 by 50, so 100,100 lies outside it: the answer depends on the point.
  EXPECT_EQ(probe.At(&screen, 100, 100), CoverOwner::kDialog);
  other.Close();
  QTRY_COMPARE(probe.At(&screen, 1, 1), CoverOwner::kDialog);
}

}  // namespace
