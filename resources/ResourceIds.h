#pragma once
// The numbers of the program's resources: dialog templates, menus and their
// menu bars, the icon, the controls of each template, the menu commands and
// the strings. The tables in resources/Resources.cpp, the dialogs and the
// tests all name them from here. A control's number is unique only within
// its template: the viewing dialog's PTZ buttons share theirs with the site
// editor's protocol list and spinner.

namespace res {

enum TemplateId : int {
  kViewingDialogTemplate = 102,
  kSiteEditTemplate = 129,
  kSiteListTemplate = 130,
};

// Each menu bar names the menu of its own number.
enum MenuBarId : int {
  kSiteListMenuBar = 131,
  kSiteEditMenuBar = 132,
  kViewingMenuBar = 133,
};

enum IconId : int { kAppIcon = 138 };

// Controls of the viewing dialog (template 102).
enum ViewingControlId : int {
  kSiteCaption = 1000,
  kStatusLine = 1001,
  kPtzUpButton = 1014,
  kPtzDownButton = 1015,
  kPtzRightButton = 1016,
  kPtzLeftButton = 1017,
  kZoomInButton = 1018,
  kZoomOutButton = 1019,
  kOutput1Button = 1020,
  kOutput2Button = 1021,
};

// The control of the site list (template 130).
enum SiteListControlId : int { kSiteListBox = 1011 };

// Controls of the site editor (template 129).
enum SiteEditControlId : int {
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
};

enum CommandId : int {
  // The site list's soft keys and its Manage menu.
  kSelectCommand = 32771,
  kNewCommand = 32777,
  kEditCommand = 32778,
  kDeleteCommand = 32779,
  kCopyCommand = 32780,
  // The site editor's soft keys.
  kOkCommand = 32785,
  kCancelCommand = 32786,
  // The viewing dialog's Operate menu and its Site key.
  kSnapshotCommand = 32793,
  kStartCommand = 32794,
  kStopCommand = 32795,
  kInfoShowCommand = 32796,
  kInfoHideCommand = 32797,
  kExitCommand = 32798,
  kSiteCommand = 32799,
  kGprsCommand = 32802,
  kChannelAllCommand = 32804,
  kChannel1Command = 32805,  // "Channel 1"; ChannelCommand(n) for the others
  kPtzControlCommand = 32821,
  kStream1Command = 32823,  // "Stream 1"; StreamCommand(n) for the others
};

// "Channel 1" to "Channel 16" and "Stream 1" to "Stream 16" are numbered in
// a row from the first.
inline constexpr int kChannelCount = 16;
inline constexpr int kStreamCount = 16;
constexpr int ChannelCommand(int n) { return kChannel1Command + n - 1; }
constexpr int StreamCommand(int n) { return kStream1Command + n - 1; }

// The soft keys' texts.
enum StringId : int {
  kSelectString = 32773,
  kManageString = 32776,
  kOkString = 32783,
  kCancelString = 32788,
  kOperateString = 32790,
  kSiteString = 32801,
};

}  // namespace res
