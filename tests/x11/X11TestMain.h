#pragma once
// The X11 tests share the Xvfb server that their main starts for the
// process; the Qt application runs on it through xcb.

#include <string>

// ":N" of the server.
const std::string& TestDisplay();
