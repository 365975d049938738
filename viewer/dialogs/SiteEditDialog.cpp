#include "viewer/dialogs/SiteEditDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "viewer/SiteForm.h"
#include "viewer/PictureState.h"
#include "viewer/ui/CoverTest.h"

namespace {

enum : int {
  kNameEdit = 1002,
  kHostEdit = 1003,
  kPortEdit = 1004,
  kAccountEdit = 1005,
  kPasswordEdit = 1006,
  kBigButton = 1007,
  kMiddleButton = 1008,
  kSmallButton = 1009,
  kRotationCheck = 1010,
  kStreamList = 1012,
  kStreamSpinner = 1013,
  kProtocolList = 1014,
  kProtocolSpinner = 1015,
  kOkCommand = 32785,
  kCancelCommand = 32786,
};

// Gaps to the client area's right edge, in pixels.
constexpr int kEditRightGap = 2;
constexpr int kListRightGap = 30;

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
std::u16string ToU16(const QString& text) { return text.toStdU16String(); }

// A list box with no selection reads as -1, as LB_GETCURSEL does.
int Selection(const QListWidget* list) {
  const int row = list->currentRow();
  return row >= 0 && list->item(row)->isSelected() ? row : -1;
}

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
  for (int row = 0; row < kStreamRows; ++row) streamList_->addItem(ToQString(StreamRowText(row)));
  for (int row = 0; row < kProtocolRows; ++row) protocolList_->addItem(ToQString(ProtocolRowText(row)));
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
  nameEdit_->setText(ToQString(form.name));
  hostEdit_->setText(ToQString(form.host));
  portEdit_->setText(ToQString(form.port));
  accountEdit_->setText(ToQString(form.account));
  passwordEdit_->setText(ToQString(form.password));
  rotationCheck_->setChecked(form.rotation);
  streamList_->setCurrentRow(form.streamRow);
  protocolList_->setCurrentRow(form.protocolRow);
  const int buttons[] = {kSmallButton, kMiddleButton, kBigButton};
  ControlAs<QRadioButton>(buttons[form.sizeButton])->setChecked(true);
}

bool SiteEditDialog::ReadControls() {
  SiteForm form;
  form.name = ToU16(nameEdit_->text());
  form.host = ToU16(hostEdit_->text());
  form.port = ToU16(portEdit_->text());
  form.account = ToU16(accountEdit_->text());
  form.password = ToU16(passwordEdit_->text());
  form.rotation = rotationCheck_->isChecked();
  form.streamRow = Selection(streamList_);
  form.protocolRow = Selection(protocolList_);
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
