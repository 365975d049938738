#include "viewer/dialogs/SiteListDialog.h"

#include <QListWidget>

#include <string>

#include "resources/ResourceIds.h"
#include "viewer/PictureState.h"
#include "viewer/SiteList.h"
#include "viewer/dialogs/ListBox.h"
#include "viewer/dialogs/SiteEditDialog.h"

using namespace res;

namespace {

constexpr char kEditorFailedMessage[] = "Dialog box could not be created!";
constexpr char kSaveFailedMessage[] = "The site list could not be saved: %1";

}  // namespace

SiteListDialog::SiteListDialog(ui::Dialog* parent) : ui::Dialog(kSiteListTemplate, parent) {}

bool SiteListDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  siteListBox = ControlAs<QListWidget>(kSiteListBox);
  cover.Reset();
  closedByCover = 0;
  if (!CreateMenuBar(kSiteListMenuBar)) return true;
  // Taken over so that Back does not cancel the list; the list does nothing with it.
  OverrideBackKey();
  FillSiteListBox();
  if (IsSmartPhone.load()) SetTimer(kTimerId, kTimerPeriodMs);
  return true;
}

// Rebuilds the whole box, which drops the selection; callers set it again afterwards.
void SiteListDialog::FillSiteListBox() {
  siteListBox->clear();
  for (const SiteRecord& site : SiteList) {
    siteListBox->addItem(QString::fromStdU16String(FieldText(site.name)));
  }
}

void SiteListDialog::OnSelect() { OnOK(); }

void SiteListDialog::OnOK() {
  // The row is stored before the base class ends the dialog, so the caller can read it after IDOK.
  selectedIndex = ListBoxSelection(siteListBox);
  ui::Dialog::OnOK();
}

int SiteListDialog::RunSiteEditor(SiteEditDialog& editor) { return editor.DoModal(); }

int SiteListDialog::EditSite(SiteEditDialog& editor) {
  if (IsSmartPhone.load()) KillTimer(kTimerId);
  const int result = RunSiteEditor(editor);
  if (editor.closedByCover) CloseByCover();
  if (IsSmartPhone.load()) SetTimer(kTimerId, kTimerPeriodMs);
  if (result == -1) ui::AppMessageBox(this, QString::fromUtf8(kEditorFailedMessage));
  return result;
}

// A failed save undoes nothing: the change stays in SiteList and the callers still refill the box.
void SiteListDialog::Save() {
  std::string error;
  // A list that cannot be saved would be lost at the next start: say so.
  if (!SaveSiteList(&error)) ui::AppMessageBox(this, QString::fromUtf8(kSaveFailedMessage).arg(QString::fromStdString(error)));
}

void SiteListDialog::OnNew() {
  SiteEditDialog editor(this);
  // Set before the editor runs, because its OnInitDialog fills the controls from this record.
  editor.site = NewSiteRecord();
  if (EditSite(editor) == ui::IDOK) {
    SiteList.push_back(editor.site);
    Save();
    FillSiteListBox();
    siteListBox->setCurrentRow(siteListBox->count() - 1);
  }
  siteListBox->setFocus();
}

void SiteListDialog::OnEdit() {
  const int selection = ListBoxSelection(siteListBox);
  const std::optional<size_t> index = SelectedSiteIndex(selection);
  if (!index) return;
  SiteEditDialog editor(this);
  // The editor works on a copy, so cancelling leaves the list entry as it was.
  editor.site = SiteList[*index];
  if (EditSite(editor) == ui::IDOK) {
    SiteList[*index] = editor.site;
    Save();
    FillSiteListBox();
    siteListBox->setCurrentRow(-1);
    siteListBox->setCurrentRow(selection);
  }
  siteListBox->setFocus();
}

void SiteListDialog::OnDelete() {
  const std::optional<size_t> index = SelectedSiteIndex(ListBoxSelection(siteListBox));
  if (!index) return;
  // Later records move down one place: deleting index 1 of three turns index 2 into 1, so the old
  // rows no longer fit.
  SiteList.erase(SiteList.begin() + static_cast<ptrdiff_t>(*index));
  Save();
  FillSiteListBox();
  siteListBox->setCurrentRow(-1);
  // Selects the first site whichever one was deleted; if none is left, nothing is selected.
  siteListBox->setCurrentRow(0);
  siteListBox->setFocus();
}

void SiteListDialog::OnCopy() {
  const std::optional<size_t> index = SelectedSiteIndex(ListBoxSelection(siteListBox));
  if (!index) return;
  const SiteRecord copy = SiteList[*index];
  // The copy goes to the end, not beside its source: copying row 0 of three sites adds and selects
  // row 3.
  SiteList.push_back(copy);
  Save();
  FillSiteListBox();
  siteListBox->setCurrentRow(siteListBox->count() - 1);
}

bool SiteListDialog::OnCommand(int id) {
  switch (id) {
    case kSelectCommand: OnSelect(); return true;
    case kNewCommand: OnNew(); return true;
    case kEditCommand: OnEdit(); return true;
    case kDeleteCommand: OnDelete(); return true;
    case kCopyCommand: OnCopy(); return true;
    default: return ui::Dialog::OnCommand(id);
  }
}

bool SiteListDialog::PreTranslateMessage(const ui::Message& message) {
  const bool enter = message.key == Qt::Key_Return || message.key == Qt::Key_Enter;
  if (message.type == ui::Message::kKeyDown && enter && message.target == siteListBox) {
    SendCommand(ui::IDOK);
    return true;
  }
  return ui::Dialog::PreTranslateMessage(message);
}

void SiteListDialog::CloseByCover() {
  closedByCover = 1;
  ui::Dialog::OnCancel();
}

void SiteListDialog::OnTimer(int id) {
  if (kCoverLimit.ReachedBy(cover.Tick(this))) CloseByCover();
  ui::Dialog::OnTimer(id);
}

void SiteListDialog::DestroyWindow() {
  if (IsSmartPhone.load()) KillTimer(kTimerId);
  RestoreBackKey();
  ui::Dialog::DestroyWindow();
}
