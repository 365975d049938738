#include "viewer/dialogs/SiteListDialog.h"

#include <QListWidget>

#include <string>

#include "viewer/PictureState.h"
#include "viewer/SiteList.h"
#include "viewer/dialogs/ListBox.h"
#include "viewer/dialogs/SiteEditDialog.h"
#include "viewer/ui/CoverTest.h"

namespace {

constexpr char kEditorFailedMessage[] = "Dialog box could not be created!";
constexpr char kSaveFailedMessage[] = "The site list could not be saved: %1";

}  // namespace

SiteListDialog::SiteListDialog(ui::Dialog* parent) : ui::Dialog(kTemplateId, parent) {}

bool SiteListDialog::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  siteListBox_ = ControlAs<QListWidget>(kSiteListBox);
  coverCount_ = 0;
  coverCorner_ = 0;
  closedByCover = 0;
  if (!CreateMenuBar(kMenuBarId)) return true;
  // Taken over so that Back does not cancel the list; the list does nothing with it.
  OverrideBackKey();
  FillSiteListBox();
  if (IsSmartPhone.load()) SetTimer(kTimerId, kTimerPeriodMs);
  return true;
}

void SiteListDialog::FillSiteListBox() {
  siteListBox_->clear();
  for (const SiteRecord& site : SiteList) {
    siteListBox_->addItem(QString::fromStdU16String(FieldText(site.name)));
  }
}

void SiteListDialog::OnOK() {
  selectedIndex = ListBoxSelection(siteListBox_);
  ui::Dialog::OnOK();
}

int SiteListDialog::RunSiteEditor(SiteEditDialog& editor) { return editor.DoModal(); }

int SiteListDialog::EditSite(SiteEditDialog& editor) {
  if (IsSmartPhone.load()) KillTimer(kTimerId);
  const int result = RunSiteEditor(editor);
  if (editor.closedByCover) {
    closedByCover = 1;
    ui::Dialog::OnCancel();
  }
  if (IsSmartPhone.load()) SetTimer(kTimerId, kTimerPeriodMs);
  if (result == -1) ui::AppMessageBox(this, QString::fromUtf8(kEditorFailedMessage));
  return result;
}

void SiteListDialog::Save() {
  std::string error;
  // A list that cannot be saved would be lost at the next start: say so.
  if (!SaveSiteList(&error)) ui::AppMessageBox(this, QString::fromUtf8(kSaveFailedMessage).arg(QString::fromStdString(error)));
}

void SiteListDialog::OnNew() {
  SiteEditDialog editor(this);
  editor.site = NewSiteRecord();
  if (EditSite(editor) == ui::IDOK) {
    SiteList.push_back(editor.site);
    Save();
    FillSiteListBox();
    siteListBox_->setCurrentRow(siteListBox_->count() - 1);
  }
  siteListBox_->setFocus();
}

void SiteListDialog::OnEdit() {
  const int selection = ListBoxSelection(siteListBox_);
  const std::optional<size_t> index = SelectedSiteIndex(selection);
  if (!index) return;
  SiteEditDialog editor(this);
  editor.site = SiteList[*index];
  if (EditSite(editor) == ui::IDOK) {
    SiteList[*index] = editor.site;
    Save();
    FillSiteListBox();
    siteListBox_->setCurrentRow(-1);
    siteListBox_->setCurrentRow(selection);
  }
  siteListBox_->setFocus();
}

void SiteListDialog::OnDelete() {
  const std::optional<size_t> index = SelectedSiteIndex(ListBoxSelection(siteListBox_));
  if (!index) return;
  SiteList.erase(SiteList.begin() + static_cast<ptrdiff_t>(*index));
  Save();
  FillSiteListBox();
  siteListBox_->setCurrentRow(-1);
  siteListBox_->setCurrentRow(0);
  siteListBox_->setFocus();
}

void SiteListDialog::OnCopy() {
  const std::optional<size_t> index = SelectedSiteIndex(ListBoxSelection(siteListBox_));
  if (!index) return;
  const SiteRecord copy = SiteList[*index];
  SiteList.push_back(copy);
  Save();
  FillSiteListBox();
  siteListBox_->setCurrentRow(siteListBox_->count() - 1);
}

bool SiteListDialog::OnCommand(int id) {
  switch (id) {
    case kSelectCommand: OnOK(); return true;
    case kNewCommand: OnNew(); return true;
    case kEditCommand: OnEdit(); return true;
    case kDeleteCommand: OnDelete(); return true;
    case kCopyCommand: OnCopy(); return true;
    default: return ui::Dialog::OnCommand(id);
  }
}

void SiteListDialog::OnTimer(int id) {
  const int16_t count = ui::UpdateCoverCount(&coverCount_, coverCorner_, this);
  if (count == 0) {
    coverCorner_ = ui::NextCoverCorner(coverCorner_);
  } else if (count == kCoverLimit) {
    closedByCover = 1;
    ui::Dialog::OnCancel();
  }
  ui::Dialog::OnTimer(id);
}

void SiteListDialog::DestroyWindow() {
  if (IsSmartPhone.load()) KillTimer(kTimerId);
  RestoreBackKey();
  ui::Dialog::DestroyWindow();
}
