#include "viewer/ui/X11CoverProbe.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include "tests/x11/X11TestMain.h"

namespace {

// One X client: a connection of its own, as another program would have.
class Client {
 public:
  explicit Client(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~Client() { xcb_disconnect(connection_); }

  bool Ok() const { return root_ != 0; }
  xcb_connection_t* Connection() const { return connection_; }
  uint32_t Root() const { return root_; }

  // A mapped window at x, y of parent (the root when 0).
  uint32_t Window(int x, int y, int width, int height, uint32_t parent = 0, uint16_t border = 0) {
    const uint32_t window = xcb_generate_id(connection_);
    // Override-redirect: placed where asked, with or without a window manager.
    const uint32_t values[] = {1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, parent ? parent : root_, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), border,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    Sync();
    return window;
  }
  void Unmap(uint32_t window) {
    xcb_unmap_window(connection_, window);
    Sync();
  }
  void Raise(uint32_t window) {
    const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, values);
    Sync();
  }
  // Every request so far has been carried out by the server.
  void Sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  X11WindowAtPoint At(int x, int y) { return X11WindowAt(connection_, root_, x, y); }

 private:
  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
};

TEST(X11CoverProbeTest, FindsTheTopmostViewableWindowAndItsOwner) {
  Client own(TestDisplay());
  Client other(TestDisplay());
  ASSERT_TRUE(own.Ok() && other.Ok());

  const uint32_t dialog = own.Window(10, 10, 200, 150);
  const uint32_t control = own.Window(5, 5, 30, 20, dialog);
  const uint32_t bordered = own.Window(100, 100, 20, 20, dialog, 3);
  // A hidden window is no cover, wherever it lies.
  other.Unmap(other.Window(0, 0, 320, 240));

  struct Case {
    int x, y;
    X11PointOwner owner;
    uint32_t window;
  } cases[] = {
      {11, 11, X11PointOwner::Own, dialog},
      {15, 15, X11PointOwner::Own, control},  // a control of the dialog counts as ours
      {113, 113, X11PointOwner::Own, bordered},
      {110, 110, X11PointOwner::Own, bordered},  // its border belongs to it
      {135, 135, X11PointOwner::Own, bordered},
      {136, 136, X11PointOwner::Own, dialog},
      {300, 200, X11PointOwner::Other, own.Root()},  // nothing of ours there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const X11WindowAtPoint at = own.At(c.x, c.y);
    EXPECT_EQ(at.owner, c.owner);
    EXPECT_EQ(at.window, c.window);
  }

  // Another client's window over the dialog covers it, also over a control ...
  const uint32_t cover = other.Window(0, 0, 40, 40);
  EXPECT_EQ(own.At(15, 15).owner, X11PointOwner::Other);
  EXPECT_EQ(own.At(15, 15).window, cover);
  EXPECT_EQ(own.At(60, 60).owner, X11PointOwner::Own);
  // ... a message box of ours over that window is ours again ...
  const uint32_t box = own.Window(12, 12, 10, 10);
  EXPECT_EQ(own.At(15, 15).window, box);
  EXPECT_EQ(own.At(15, 15).owner, X11PointOwner::Own);
  // ... and the dialog raised above the other window is free.
  own.Unmap(box);
  own.Raise(dialog);
  EXPECT_EQ(own.At(15, 15).window, control);
  // Seen from the other client, the same windows are someone else's.
  EXPECT_EQ(other.At(15, 15).owner, X11PointOwner::Other);
}

}  // namespace
