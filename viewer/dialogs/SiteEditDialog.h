#pragma once
// The site editor: one SiteRecord in edit boxes, size buttons, a check box
// and two spinner lists. The caller puts the record into site, runs the
// editor modally and takes site back after IDOK; the editor itself never
// touches SiteList or the files.

#include <cstdint>

#include "viewer/SiteList.h"
#include "viewer/ui/CoverTest.h"
#include "viewer/ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QListWidget;

class SiteEditDialog : public ui::Dialog {
  Q_OBJECT
 public:
  static constexpr int kTimerPeriodMs = 100;
  static constexpr int kTimerId = 3;
  static constexpr ui::CoverLimit kCoverLimit{20, ui::CoverLimit::kAbove};  // the editor closes past it

  explicit SiteEditDialog(ui::Dialog* parent = nullptr);

  SiteRecord site{};
  uint8_t closedByCover = 0;

 protected:
  bool OnInitDialog() override;
  void DestroyWindow() override;
  bool OnCommand(int id) override;
  void OnTimer(int id) override;
  bool PreTranslateMessage(const ui::Message& message) override;

 private:
  void FillControls();
  // False, with the box that holds no host or no port told and focused, and
  // the editor kept open.
  bool ReadControls();
  void OnMenuOk();
  void OnMenuCancel();
  void OnSizeSmall();
  void OnSizeMiddle();
  void OnSizeBig();

  ui::CoverWatch cover;
  SiteRecord savedSite{};
  QListWidget* protocolList = nullptr;
  QListWidget* streamList = nullptr;
  QCheckBox* rotationCheck = nullptr;
  QLineEdit* passwordEdit = nullptr;
  QLineEdit* accountEdit = nullptr;
  QLineEdit* portEdit = nullptr;
  QLineEdit* hostEdit = nullptr;
  QLineEdit* nameEdit = nullptr;
};
