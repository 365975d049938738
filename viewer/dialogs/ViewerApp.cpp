/*
 * DoModal blocks inside InitInstance, so the dialog can live on the stack.
 */
#include "viewer/dialogs/ViewerApp.h"

#include "viewer/dialogs/MainDialog.h"

bool ViewerApp::InitInstance() {
  MainDialog dialog;
  dialog.DoModal();
  return false;
}
