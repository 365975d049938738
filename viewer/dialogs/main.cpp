// ipcam-viewer: the viewer for network video cameras on a window that
// stands for the handheld's screen.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "viewer/dialogs/ViewerApp.h"
#include "viewer/ui/Dialog.h"
#include "viewer/ui/Shell.h"
#include "viewer/ui/SingleInstance.h"
#include "viewer/ui/X11CoverProbe.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--screen WxH] [--smartphone]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QString::fromUtf8(ui::kApplicationName));
  QSize screenSize(ui::kDefaultScreenWidth, ui::kDefaultScreenHeight);
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == "--screen" && i + 1 < args.size() && ui::ParseScreenSize(args[i + 1], &screenSize)) {
      ++i;
    } else if (args[i] == "--smartphone") {
      ui::SetPlatformType("SmartPhone");
    } else {
      return Usage(argv[0]);
    }
  }

  // Tests run the program beside a viewer of the same user under a key of
  // their own.
  const QString key = qEnvironmentVariableIsSet("IPCAM_VIEWER_INSTANCE")
                          ? qEnvironmentVariable("IPCAM_VIEWER_INSTANCE")
                          : ui::SingleInstance::DefaultKey();
  ui::SingleInstance instance(key);
  if (!instance.Start()) return 0;

  ui::InstallShellHooks();
  // Other programs' windows over the dialogs, as far as the window system tells.
  ui::WindowSystemCoverProbe coverProbe;
  ui::SetCoverProbe(&coverProbe);
  ui::HandheldScreen screen(screenSize);
  QObject::connect(&instance, &ui::SingleInstance::activationRequested, &screen, &ui::HandheldScreen::BringToFront);
  screen.show();
  // A start after the window has gone runs on its own.
  ViewerApp viewer([&instance] { instance.Stop(); });
  viewer.InitInstance();
  return 0;
}
