#pragma once
// The site list: the names of all sites of SiteList in one list box. Select
// ends it with the chosen entry; New, Edit, Delete and Copy change SiteList
// and save it at once.

#include <cstdint>

#include "viewer/ui/CoverTest.h"
#include "viewer/ui/Dialog.h"

class QListWidget;
class SiteEditDialog;

class SiteListDialog : public ui::Dialog {
  Q_OBJECT
 public:
  static constexpr int kTimerPeriodMs = 100;
  static constexpr int kTimerId = 2;
  static constexpr ui::CoverLimit kCoverLimit{20, ui::CoverLimit::kAt};  // the list closes at it

  explicit SiteListDialog(ui::Dialog* parent = nullptr);

  // After IDOK: the list box's selection when the dialog ended, -1 for none.
  int selectedIndex = -1;
  // The dialog was ended by its own cover test or by the site editor's.
  uint8_t closedByCover = 0;

 protected:
  bool OnInitDialog() override;
  void DestroyWindow() override;
  void OnOK() override;
  bool OnCommand(int id) override;
  void OnTimer(int id) override;
  // Enter in the list box is the framework's IDOK: it selects.
  bool PreTranslateMessage(const ui::Message& message) override;

  // Runs the editor modally; tests stand in for an editor that cannot be made.
  virtual int RunSiteEditor(SiteEditDialog& editor);

 private:
  void FillSiteListBox();
  // The editor's result after its run, with the cover chain and the message
  // for an editor that could not be made.
  int EditSite(SiteEditDialog& editor);
  void Save();
  // Ends the list as if cancelled, telling its caller why.
  void CloseByCover();
  void OnSelect();
  void OnNew();
  void OnEdit();
  void OnDelete();
  void OnCopy();

  ui::CoverWatch cover;
  QListWidget* siteListBox = nullptr;
};
