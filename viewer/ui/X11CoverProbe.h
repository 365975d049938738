#pragma once
// Which window of the X screen lies at a point, and whether this process
// made it: the cover test's question on X11.
//
// A window counts as this process's when its id lies in the resource-id
// range that the X server gave this process's connection. That is exact for
// every window of ours (top levels, message boxes, native child controls)
// and needs neither an extension nor help from the other client: a
// _NET_WM_PID property is set only by clients that choose to, says nothing
// for windows of another host, and is missing on a window manager's frames.

#include <cstdint>

#include <QPoint>

struct xcb_connection_t;

enum class X11PointOwner {
  NotX11,  // the program does not run on X11: nothing can be asked
  Own,     // a window made by this process's connection
  Other,   // another client's window, or the bare root window
};

struct X11WindowAtPoint {
  X11PointOwner owner = X11PointOwner::NotX11;
  uint32_t window = 0;  // the deepest viewable window at the point
};

// The deepest viewable InputOutput window at (x, y) of the root window, in
// the root's pixels, and whether the connection made it.
X11WindowAtPoint X11WindowAt(xcb_connection_t* connection, uint32_t root, int x, int y);

// The same for a point in Qt's screen coordinates, over the application's own
// X connection; NotX11 when the program runs on another platform.
X11WindowAtPoint X11WindowAtScreenPoint(QPoint point);

#include "viewer/ui/CoverTest.h"

namespace ui {

// The cover probe of the window system: on X11 the server's window at the
// point; elsewhere (offscreen, Wayland) nothing counts as covered.
class WindowSystemCoverProbe : public CoverProbe {
 public:
  CoverOwner At(const QWidget* dialog, int x, int y) override;
};

}  // namespace ui
