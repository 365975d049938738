#include "viewer/ui/X11CoverProbe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "viewer/ui/Dialog.h"

namespace {

// xcb replies are malloc'ed.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// Windows nest only a few levels deep; this bounds the walk all the same.
constexpr int kMaxDepth = 64;

bool MadeBy(xcb_connection_t* connection, uint32_t window) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

// The topmost viewable child of parent whose outer rectangle holds (x, y) in
// parent's coordinates; 0 when none. *cx, *cy get the point in its own.
uint32_t ChildAt(xcb_connection_t* connection, uint32_t parent, int x, int y, int* cx, int* cy) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr));
  if (!tree) return 0;
  const int count = xcb_query_tree_children_length(tree.get());
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  // All requests first, then the replies: one round trip for the level.
  std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
  std::vector<xcb_get_geometry_cookie_t> geometries(count);
  for (int i = 0; i < count; ++i) {
    attributes[i] = xcb_get_window_attributes(connection, children[i]);
    geometries[i] = xcb_get_geometry(connection, children[i]);
  }
  uint32_t found = 0;
  // Children come bottom to top; every reply is taken so none is left queued.
  for (int i = 0; i < count; ++i) {
    Reply<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(connection, attributes[i], nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometries[i], nullptr));
    // A window gone since the tree was read has no replies.
    if (!attr || !geometry) continue;
    if (attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    const int border = geometry->border_width;
    const int left = geometry->x;
    const int top = geometry->y;
    if (x < left || y < top || x >= left + geometry->width + 2 * border || y >= top + geometry->height + 2 * border)
      continue;
    found = children[i];
    *cx = x - left - border;
    *cy = y - top - border;
  }
  return found;
}

}  // namespace

X11WindowAtPoint X11WindowAt(xcb_connection_t* connection, uint32_t root, int x, int y) {
  uint32_t window = root;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    int cx = 0;
    int cy = 0;
    const uint32_t child = ChildAt(connection, window, x, y, &cx, &cy);
    if (!child) break;
    window = child;
    x = cx;
    y = cy;
  }
  // The bare root is nobody's window of ours: nothing of this program shows there.
  const bool own = window != root && MadeBy(connection, window);
  return {own ? X11PointOwner::Own : X11PointOwner::Other, window};
}

X11WindowAtPoint X11WindowAtScreenPoint(QPoint point) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return {};
  xcb_connection_t* connection = x11->connection();

  // The root of the screen that the connection was opened for.
  int screenNumber = 0;
  char* host = nullptr;
  int display = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screenNumber)) std::free(host);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return {};

  // Qt's coordinates are scaled on a high-density screen; the server's are not.
  qreal ratio = 1;
  if (QScreen* screen = QGuiApplication::screenAt(point)) ratio = screen->devicePixelRatio();
  return X11WindowAt(connection, screens.data->root, static_cast<int>(point.x() * ratio),
                     static_cast<int>(point.y() * ratio));
}

namespace ui {

CoverOwner WindowSystemCoverProbe::At(const QWidget* dialog, int x, int y) {
  // The point is one of the handheld's screen, the window that stands for it.
  const QWidget* screen = HandheldScreen::Instance();
  if (!screen && dialog) screen = dialog->window();
  const QPoint point = screen ? screen->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
  const X11WindowAtPoint at = X11WindowAtScreenPoint(point);
  switch (at.owner) {
    case X11PointOwner::NotX11:
      return CoverOwner::kDialog;
    case X11PointOwner::Other:
      return CoverOwner::kOtherProgram;
    case X11PointOwner::Own:
      break;
  }
  // internalWinId, not winId: asking must not give a control a native window.
  const WId own = dialog ? dialog->window()->internalWinId() : 0;
  return own && at.window == own ? CoverOwner::kDialog : CoverOwner::kThisProcess;
}

}  // namespace ui
