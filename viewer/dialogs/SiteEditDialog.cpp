#include "viewer/dialogs/SiteEditDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "resources/ResourceIds.h"
#include "viewer/PictureState.h"
#include "viewer/SiteForm.h"
#include "viewer/dialogs/ListBox.h"

using namespace res;

namespace {

// Gaps to the client area's right edge, in pixels.
constexpr int kEditRightGap = 2;
constexpr int kListRightGap = 30;

}  // namespace

SiteEditDialog::SiteEditDialog(ui::Dialog* parent) : ui::Dialog(kSiteEditTemplate, parent) {}

bool SiteEditDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  nameEdit = ControlAs<QLineEdit>(kNameEdit);
  hostEdit = ControlAs<QLineEdit>(kHostEdit);
  portEdit = ControlAs<QLineEdit>(kPortEdit);
  accountEdit = ControlAs<QLineEdit>(kAccountEdit);
  passwordEdit = ControlAs<QLineEdit>(kPasswordEdit);
  rotationCheck = ControlAs<QCheckBox>(kRotationCheck);
  streamList = ControlAs<QListWidget>(kStreamList);
  protocolList = ControlAs<QListWidget>(kProtocolList);

  // The boxes stretch to the client area's right edge; each spinner keeps
  // the room between its list and that edge.
  const int right = ControlParent()->width();
  for (QLineEdit* edit : {nameEdit, portEdit, hostEdit, accountEdit, passwordEdit}) {
    const QRect place = edit->geometry();
    edit->setGeometry(place.x(), place.y(), right - kEditRightGap - place.x(), place.height());
  }
  for (auto [list, spinnerId] : {std::pair{streamList, kStreamSpinner}, std::pair{protocolList, kProtocolSpinner}}) {
    const QRect place = list->geometry();
    const int listRight = right - kListRightGap;
    list->setGeometry(place.x(), place.y(), listRight - place.x(), place.height());
    Control(spinnerId)->setGeometry(listRight, place.y(), right - kEditRightGap - listRight, place.height());
  }

  cover.Reset();
  closedByCover = 0;
  for (int row = 0; row < kStreamRows; ++row) streamList->addItem(QString::fromStdU16String(StreamRowText(row)));
  for (int row = 0; row < kProtocolRows; ++row) protocolList->addItem(QString::fromStdU16String(ProtocolRowText(row)));
  savedSite = site;

  if (!CreateMenuBar(kSiteEditMenuBar)) return true;
  OverrideBackKey();
  FillControls();
  nameEdit->setFocus();
  if (IsSmartPhone.load()) SetTimer(kTimerId, kTimerPeriodMs);
  return true;
}

void SiteEditDialog::FillControls() {
  const SiteForm form = FormOfSite(site);
  nameEdit->setText(QString::fromStdU16String(form.name));
  hostEdit->setText(QString::fromStdU16String(form.host));
  portEdit->setText(QString::fromStdU16String(form.port));
  accountEdit->setText(QString::fromStdU16String(form.account));
  passwordEdit->setText(QString::fromStdU16String(form.password));
  rotationCheck->setChecked(form.rotation);
  streamList->setCurrentRow(form.streamRow);
  protocolList->setCurrentRow(form.protocolRow);
  // The order matches the stored sizes: 0 small, 1 middle, 2 big. sizeButton indexes this array
  // directly, so it must lie in 0 to 2.
  const int buttons[] = {kSmallButton, kMiddleButton, kBigButton};
  ControlAs<QRadioButton>(buttons[form.sizeButton])->setChecked(true);
}

bool SiteEditDialog::ReadControls() {
  SiteForm form;
  form.name = nameEdit->text().toStdU16String();
  form.host = hostEdit->text().toStdU16String();
  form.port = portEdit->text().toStdU16String();
  form.account = accountEdit->text().toStdU16String();
  form.password = passwordEdit->text().toStdU16String();
  form.rotation = rotationCheck->isChecked();
  form.streamRow = ListBoxSelection(streamList);
  form.protocolRow = ListBoxSelection(protocolList);
  SiteFormBox refused = SiteFormBox::kNone;
  if (ReadSiteForm(form, site, &refused)) return true;
  const bool host = refused == SiteFormBox::kHost;
  ui::AppMessageBox(this, QString::fromUtf8(host ? kNoHostMessage : kBadPortMessage));
  QLineEdit* box = host ? hostEdit : portEdit;
  box->setFocus();
  box->selectAll();
  return false;
}

void SiteEditDialog::OnMenuOk() {
  if (ReadControls()) ui::Dialog::OnOK();
}

void SiteEditDialog::OnMenuCancel() {
  // Undoes size clicks made since the dialog opened.
  site = savedSite;
  ui::Dialog::OnCancel();
}

// A click sets the size at once; nothing else changes it.
void SiteEditDialog::OnSizeSmall() { site.videoSize = kVideoSmall; }
void SiteEditDialog::OnSizeMiddle() { site.videoSize = kVideoMiddle; }
void SiteEditDialog::OnSizeBig() { site.videoSize = kVideoBig; }

bool SiteEditDialog::OnCommand(int id) {
  switch (id) {
    case kOkCommand: OnMenuOk(); return true;
    case kCancelCommand: OnMenuCancel(); return true;
    case kSmallButton: OnSizeSmall(); return true;
    case kMiddleButton: OnSizeMiddle(); return true;
    case kBigButton: OnSizeBig(); return true;
    default: return ui::Dialog::OnCommand(id);
  }
}

bool SiteEditDialog::PreTranslateMessage(const ui::Message& message) {
  // The Back key's release goes to the focused control: Backspace in a box.
  if (message.type == ui::Message::kHotKey && message.hotKeyId == ui::kHotKeyBack && message.keyUp) {
    SendBackToFocusWindow();
    return true;
  }
  return ui::Dialog::PreTranslateMessage(message);
}

void SiteEditDialog::OnTimer(int id) {
  if (kCoverLimit.ReachedBy(cover.Tick(this))) {
    closedByCover = 1;
    ui::Dialog::OnCancel();
  }
  ui::Dialog::OnTimer(id);
}

void SiteEditDialog::DestroyWindow() {
  // Tested as in OnInitDialog, where the timer is set only on a smartphone.
  if (IsSmartPhone.load()) KillTimer(kTimerId);
  RestoreBackKey();
  ui::Dialog::DestroyWindow();
}
