#include "viewer/dialogs/ViewerApp.h"

#include "viewer/dialogs/MainDialog.h"
#include "viewer/ui/Dialog.h"

bool ViewerApp::InitInstance() {
  MainDialog dialog;
  dialog.DoModal();
  // A camera that has not answered its teardown yet: the window goes at
  // once, the program when the camera has.
  if (dialog.DeletingCamera()) {
    if (ui::HandheldScreen* screen = ui::HandheldScreen::Instance()) screen->hide();
    if (windowGone_) windowGone_();
    dialog.WaitForCameraDeletion();
  }
  return false;
}
