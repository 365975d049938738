// Message boxes as they show on a real X server. The picture is one
// GetImage of the root window, the screen as it is. "xwd -root" is no help
// here: it draws a window of a Qt program that lies over another window of
// the same program all black, although the window is painted (GetImage of
// the root or "xwd -id" of the window itself show it whole).

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDialog>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "tests/viewer_ui/UiTestSupport.h"
#include "tests/x11/X11TestMain.h"
#include "viewer/SiteForm.h"
#include "viewer/dialogs/SiteListDialog.h"
#include "viewer/ui/Dialog.h"
#include "viewer/ui/Shell.h"

namespace {

// The pixels of a rectangle of the root window, 0x00RRGGBB each.
std::vector<uint32_t> RootPixels(const QRect& rect) {
  xcb_connection_t* connection = xcb_connect(TestDisplay().c_str(), nullptr);
  std::vector<uint32_t> pixels;
  if (!xcb_connection_has_error(connection)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(rect.x()),
                      static_cast<int16_t>(rect.y()), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), ~0u),
        nullptr);
    // Depth 24 comes as 32 bits a pixel.
    if (image && xcb_get_image_data_length(image) == rect.width() * rect.height() * 4) {
      const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
      pixels.assign(data, data + rect.width() * rect.height());
    }
    std::free(image);
  }
  xcb_disconnect(connection);
  return pixels;
}

int Lightness(uint32_t pixel) { return (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3; }

// Text shows: a light ground with dark strokes on it.
bool ShowsText(const QRect& rect) {
  const std::vector<uint32_t> pixels = RootPixels(rect);
  if (pixels.empty()) return false;
  size_t light = 0, dark = 0;
  for (uint32_t pixel : pixels) {
    light += Lightness(pixel) > 180;
    dark += Lightness(pixel) < 90;
  }
  return light > pixels.size() / 2 && dark > 20;
}

// A dark frame round the rectangle: every pixel of its outermost rows and
// columns dark, the ground a few pixels inside them light all round.
bool FramedOnAllSides(const QRect& rect) {
  const std::vector<uint32_t> pixels = RootPixels(rect);
  if (pixels.empty()) return false;
  const int width = rect.width(), height = rect.height();
  auto ringIs = [&](int inset, bool dark) {
    auto ok = [&](int x, int y) {
      const int lightness = Lightness(pixels[y * width + x]);
      return dark ? lightness < 90 : lightness > 180;
    };
    for (int x = inset; x < width - inset; ++x)
      if (!ok(x, inset) || !ok(x, height - 1 - inset)) return false;
    for (int y = inset; y < height - inset; ++y)
      if (!ok(inset, y) || !ok(width - 1 - inset, y)) return false;
    return true;
  };
  return ringIs(0, true) && ringIs(3, false);
}

TEST(MessageBoxPaintTest, EveryMessageBoxPaintsItsTextInsideAFrameOnTheScreen) {
  RecordedBeeps beeps;
  ui::HandheldScreen screen(QSize(240, 320));
  screen.move(20, 30);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  const QRect area(screen.mapToGlobal(QPoint(0, 0)), screen.size());

  const QString texts[] = {
      QString::fromUtf8(kBadPortMessage),
      QString::fromUtf8(kNoHostMessage),
      "The site list could not be saved: /home/someone/cameras/SITE_LIST_USER.DAT could not be read at start and "
      "is kept as it is",
      "Dialog box could not be created!",
      QString(150, 'i'),  // lines as wide as the box lets them be, to a pixel or two
  };
  SiteListDialog list;
  RunModal(list, [&] {
    for (const QString& text : texts) {
      SCOPED_TRACE(text.toStdString());
      CheckMessageBox([&] { ui::AppMessageBox(&list, text); }, [&](QDialog& box) {
        const QLabel* label = box.findChild<QLabel*>("text");
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_TRUE(area.contains(box.frameGeometry()));
        const QRect shown(label->mapToGlobal(QPoint(0, 0)), label->size());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShowsText(shown); }));
        // Over a dialog of the same ground, the frame is what sets the box apart.
        EXPECT_TRUE(QTest::qWaitFor([&] { return FramedOnAllSides(box.frameGeometry()); }));
      });
    }
    list.EndDialog(ui::IDCANCEL);
  });
}

// The X server's keyboard focus, the window that keys go to.
xcb_window_t InputFocus() {
  xcb_connection_t* connection = xcb_connect(TestDisplay().c_str(), nullptr);
  xcb_window_t focus = XCB_NONE;
  if (!xcb_connection_has_error(connection)) {
    if (xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
      focus = reply->focus;
      std::free(reply);
    }
  }
  xcb_disconnect(connection);
  return focus;
}

// A message box is a window of its own, which takes the keyboard; when it
// closes, the keys go to the handheld's window again (no window manager
// gives them back under a bare X server).
TEST(MessageBoxPaintTest, KeysGoBackToTheWindowWhenAMessageBoxCloses) {
  RecordedBeeps beeps;
  ui::HandheldScreen screen(QSize(240, 320));
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  screen.activateWindow();
  const auto window = static_cast<xcb_window_t>(screen.winId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return InputFocus() == window; }));
  SiteListDialog list;
  RunModal(list, [&] {
    CheckMessageBox([&] { ui::AppMessageBox(&list, QString::fromUtf8(kNoHostMessage)); }, [&](QDialog& box) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return InputFocus() == static_cast<xcb_window_t>(box.winId()); }));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return InputFocus() == window; })) << "keys go to window " << InputFocus();
    list.EndDialog(ui::IDCANCEL);
  });
}

}  // namespace
