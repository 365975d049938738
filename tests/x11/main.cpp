// Starts an Xvfb server of this process, then the Qt application on it.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/XvfbServer.h"
#include "tests/x11/X11TestMain.h"

namespace {
std::string display;
}

const std::string& TestDisplay() { return display; }

int main(int argc, char** argv) {
  bool listing = false;
  // Looked for before InitGoogleTest, which takes the flags it knows out of argv. Only the flag's
  // 18 characters are compared, so "=1" may follow.
  for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  ::testing::InitGoogleTest(&argc, argv);
  // Listing runs no test, so it needs no server.
  if (listing) return RUN_ALL_TESTS();

  testsupport::XvfbServer server(480, 400);
  if (server.Display().empty()) {
    std::fprintf(stderr, "Xvfb did not start (scripts/install-deps.sh installs it)\n");
    return 1;
  }
  display = server.Display();
  ::setenv("DISPLAY", display.c_str(), 1);
  // Must precede the QApplication, which chooses its platform when it is constructed.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
