#include "viewer/dialogs/SiteEditDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "viewer/PictureState.h"
#include "viewer/SiteForm.h"
#include "viewer/dialogs/ListBox.h"
#include "viewer/ui/CoverTest.h"

namespace {

// Gaps to the client area's right edge, in pixels.
constexpr int kEditRightGap = 2;
constexpr int kListRightGap = 30;


}  // namespace

SiteEditDialog::SiteEditDialog(ui::Dialog* parent) : ui::Dialog(kTemplateId, parent) {}

bool SiteEditDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  nameEdit_ = ControlAs<QLineEdit>(kNameEdit);
  hostEdit_ = ControlAs<QLineEdit>(kHostEdit);
  portEdit_ = ControlAs<QLineEdit>(kPortEdit);
  accountEdit_ = ControlAs<QLineEdit>(kAccountEdit);
  passwordEdit_ = ControlAs<QLineEdit>(kPasswordEdit);
  rotationCheck_ = ControlAs<QCheckBox>(kRotationCheck);
  streamList_ = ControlAs<QListWidget>(kStreamList);
  protocolList_ = ControlAs<QListWidget>(kProtocolList);

  // The boxes stretch to the client area's right edge; each spinner keeps
  // the room between its list and that edge.
  const int right = ControlParent()->width();
  for (QLineEdit* edit : {nameEdit_, portEdit_, hostEdit_, accountEdit_, passwordEdit_}) {
    const QRect place = edit->geometry();
    edit->setGeometry(place.x(), place.y(), right - kEditRightGap - place.x(), place.height());
  }
  for (auto [list, spinnerId] : {std::pair{streamList_, kStreamSpinner}, std::pair{protocolList_, kProtocolSpinner}}) {
    const QRect place = list->geometry();
    const int listRight = right - kListRightGap;
    list->setGeometry(place.x(), place.y(), listRight - place.x(), place.height());
    Control(spinnerId)->setGeometry(listRight, place.y(), right - kEditRightGap - listRight, place.height());
  }

  coverCount_ = 0;
  coverCorner_ = 0;
  closedByCover = 0;
  for (int row = 0; row < kStreamRows; ++row) streamList_->addItem(QString::fromStdU16String(StreamRowText(row)));
  for (int row = 0; row < kProtocolRows; ++row) protocolList_->addItem(QString::fromStdU16String(ProtocolRowText(row)));
  savedSite_ = site;

  if (!CreateMenuBar(kMenuBarId)) return true;
  OverrideBackKey();
  FillControls();
  nameEdit_->setFocus();
  if (IsSmartPhone.load()) SetTimer(kTimerId, kTimerPeriodMs);
  return true;
}

void SiteEditDialog::FillControls() {
  const SiteForm form = FormOfSite(site);
  nameEdit_->setText(QString::fromStdU16String(form.name));
  hostEdit_->setText(QString::fromStdU16String(form.host));
  portEdit_->setText(QString::fromStdU16String(form.port));
  accountEdit_->setText(QString::fromStdU16String(form.account));
  passwordEdit_->setText(QString::fromStdU16String(form.password));
  rotationCheck_->setChecked(form.rotation);
  streamList_->setCurrentRow(form.streamRow);
  protocolList_->setCurrentRow(form.protocolRow);
  const int buttons[] = {kSmallButton, kMiddleButton, kBigButton};
  ControlAs<QRadioButton>(buttons[form.sizeButton])->setChecked(true);
}

bool SiteEditDialog::ReadControls() {
  SiteForm form;
  form.name = nameEdit_->text().toStdU16String();
  form.host = hostEdit_->text().toStdU16String();
  form.port = portEdit_->text().toStdU16String();
  form.account = accountEdit_->text().toStdU16String();
  form.password = passwordEdit_->text().toStdU16String();
  form.rotation = rotationCheck_->isChecked();
  form.streamRow = ListBoxSelection(streamList_);
  form.protocolRow = ListBoxSelection(protocolList_);
  return ReadSiteForm(form, site);
}

void SiteEditDialog::OnMenuOk() {
  if (!ReadControls()) {
    ui::AppMessageBox(this, QString::fromUtf8(kBadPortMessage));
    portEdit_->setFocus();
    portEdit_->selectAll();
    return;
  }
  ui::Dialog::OnOK();
}

void SiteEditDialog::OnMenuCancel() {
  site = savedSite_;
  ui::Dialog::OnCancel();
}

bool SiteEditDialog::OnCommand(int id) {
  switch (id) {
    case kOkCommand: OnMenuOk(); return true;
    case kCancelCommand: OnMenuCancel(); return true;
    case kSmallButton: site.videoSize = 0; return true;
    case kMiddleButton: site.videoSize = 1; return true;
    case kBigButton: site.videoSize = 2; return true;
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
  const int16_t count = ui::UpdateCoverCount(&coverCount_, coverCorner_, this);
  if (count == 0) {
    coverCorner_ = ui::NextCoverCorner(coverCorner_);
  } else if (count > kCoverLimit) {
    closedByCover = 1;
    ui::Dialog::OnCancel();
  }
  ui::Dialog::OnTimer(id);
}

void SiteEditDialog::DestroyWindow() {
  if (IsSmartPhone.load()) KillTimer(kTimerId);
  RestoreBackKey();
  ui::Dialog::DestroyWindow();
}
