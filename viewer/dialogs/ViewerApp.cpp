#include "viewer/dialogs/ViewerApp.h"

#include <QCoreApplication>

#include "viewer/dialogs/MainDialog.h"
#include "viewer/ui/Dialog.h"

bool ViewerApp::InitInstance() {
  MainDialog dialog;
  dialog.DoModal();
  // The window goes at once; the dialog's destruction may still wait for a
  // camera that does not answer its teardown.
  if (ui::HandheldScreen* screen = ui::HandheldScreen::Instance()) {
    screen->hide();
    QCoreApplication::processEvents();
  }
  return false;
}
