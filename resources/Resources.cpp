// The program's resources: dialog templates, menus, menu bars, strings and
// icons, by number.

#include "viewer/ui/Resources.h"

#include <QPixmap>
#include <map>
#include <string>

#include "resources/ResourceIds.h"
#include "resources/icon138.xpm"

namespace ui {
namespace {

using K = ControlKind;
using namespace res;

// Stands above the viewing template because the constants of one file are initialised from top to
// bottom, and the status line's row calls c_str() on this string while the template is built.
// Moved below it, the row would read a string not yet constructed.
const std::string kVersionText = std::string("Ver ") + kVersion;

// The viewing dialog. Every position is replaced by its layout at start.
const DialogTemplate kViewingDialog{
    kViewingDialogTemplate, 136, 110, 8, "System", "Kestrune", false,
    {
        {kSiteCaption, K::kStatic, "Site Info", 0, 0, 60, 16, kStyleNone},
        {kStatusLine, K::kStatic, kVersionText.c_str(), 0, 16, 60, 8, kStyleNone},
        {kPtzUpButton, K::kPushButton, "/\\", 20, 30, 20, 10, kStyleNone},
        {kPtzDownButton, K::kPushButton, "V", 20, 50, 20, 10, kStyleNone},
        {kPtzRightButton, K::kPushButton, ">", 40, 40, 20, 10, kStyleNone},
        {kPtzLeftButton, K::kPushButton, "<", 0, 40, 20, 10, kStyleNone},
        {kZoomInButton, K::kPushButton, "ZI", 60, 30, 20, 10, kStyleHidden},
        {kZoomOutButton, K::kPushButton, "ZO", 60, 40, 20, 10, kStyleHidden},
        {kOutput1Button, K::kPushButton, "IO 1", 80, 30, 20, 10, kStyleNone},
        {kOutput2Button, K::kPushButton, "IO 2", 80, 40, 20, 10, kStyleNone},
    },
};

// The site list: one list box of the sites' names.
const DialogTemplate kSiteListDialog{
    kSiteListTemplate, 119, 103, 10, "System", "", false,
    {
        {kSiteListBox, K::kListBox, "", 3, 3, 113, 96, kStyleVScroll},
    },
};

// The site editor. The edit boxes, and the lists with their spinners, are
// stretched to the dialog's right edge at start.
const DialogTemplate kSiteEditDialog{
    kSiteEditTemplate, 131, 134, 10, "Times New Roman", "", true,
    {
        {-1, K::kStatic, "Name", 2, 2, 19, 8, kStyleNone},
        {-1, K::kStatic, "IP", 2, 16, 18, 8, kStyleNone},
        {-1, K::kStatic, "Port", 2, 30, 18, 8, kStyleNone},
        {-1, K::kStatic, "Account", 2, 44, 32, 8, kStyleNone},
        {-1, K::kStatic, "Password", 2, 58, 35, 8, kStyleNone},
        {kNameEdit, K::kEdit, "", 24, 2, 85, 12, kStyleNone},
        {kHostEdit, K::kEdit, "", 24, 16, 85, 12, kStyleNone},
        {kPortEdit, K::kEdit, "", 24, 30, 85, 12, kStyleNone},
        {kAccountEdit, K::kEdit, "", 41, 44, 68, 12, kStyleNone},
        {kPasswordEdit, K::kEdit, "", 41, 58, 68, 12, kStylePassword},
        {kSmallButton, K::kRadioButton, "Small", 8, 78, 27, 10, kStyleGroup},
        {kMiddleButton, K::kRadioButton, "Middle", 39, 78, 35, 10, kStyleNone},
        {kBigButton, K::kRadioButton, "Big", 75, 78, 25, 10, kStyleNone},
        {-1, K::kGroupBox, "Video size", 2, 70, 101, 21, kStyleNone},
        {kRotationCheck, K::kCheckBox, "Rotation", 7, 93, 43, 10, kStyleNone},
        {-1, K::kStatic, "Stream Num", 1, 105, 41, 8, kStyleNone},
        {kStreamList, K::kListBox, "", 49, 104, 46, 11, kStyleNone},
        {kStreamSpinner, K::kUpDown, "Spin1", 99, 103, 10, 11, kStyleWrap},
        {-1, K::kStatic, "Protocol Type", 1, 118, 46, 8, kStyleNone},
        {kProtocolList, K::kListBox, "", 49, 116, 46, 11, kStyleNone},
        {kProtocolSpinner, K::kUpDown, "Spin1", 99, 116, 10, 11, kStyleWrap},
    },
};

// A menu entry that sends a command has a number and no children; Popup gives number 0 and
// children, and Separator gives number 0 with neither text nor children. No CommandId is 0, so the
// number alone tells a command from the other two.
MenuItem Item(std::string text, int id) { return MenuItem{std::move(text), id, {}}; }
MenuItem Popup(std::string text, std::vector<MenuItem> items) { return MenuItem{std::move(text), 0, std::move(items)}; }
MenuItem Separator() { return MenuItem{"", 0, {}}; }

// "Channel 1" to "Channel 16", then "Channel All".
std::vector<MenuItem> ChannelItems() {
  // Counting starts at 1 because ChannelCommand subtracts one: n = 1 gives 32805 and n = 16 gives
  // 32820. The next number, 32821, is already kPtzControlCommand, so a seventeenth channel would
  // share its number with "PTZ Control".
  std::vector<MenuItem> items;
  for (int n = 1; n <= kChannelCount; ++n) items.push_back(Item("Channel " + std::to_string(n), ChannelCommand(n)));
  items.push_back(Item("Channel All", kChannelAllCommand));
  return items;
}

// Numbered like the channels, from 32823 for n = 1 to 32838 for n = 16, but without an entry for
// all of them.
std::vector<MenuItem> StreamItems() {
  std::vector<MenuItem> items;
  for (int n = 1; n <= kStreamCount; ++n) items.push_back(Item("Stream " + std::to_string(n), StreamCommand(n)));
  return items;
}

// The vector copies the three constants on the first call and is never changed afterwards, so
// pointers to its rows stay valid. That first call has to come after this file's constants are
// initialised, or it would copy templates that are still unbuilt.
const std::vector<DialogTemplate>& Dialogs() {
  static const std::vector<DialogTemplate> dialogs{kViewingDialog, kSiteListDialog, kSiteEditDialog};
  return dialogs;
}

// The rows carry menu bar numbers, so one id finds both the bar and its menu. The order of the
// top-level entries matters beyond this table: MenuBars refers to popups by their position here.
const std::vector<MenuTemplate>& Menus() {
  static const std::vector<MenuTemplate> menus{
      {kViewingMenuBar,
       {
           Popup("Operate",
                 {
                     Item("Snapshot", kSnapshotCommand),
                     Item("Start", kStartCommand),
                     Item("Stop", kStopCommand),
                     Item("GPRS / 3G", kGprsCommand),
                     Popup("Change Channel", ChannelItems()),
                     Popup("Change Stream", StreamItems()),
                     Item("PTZ Control", kPtzControlCommand),
                     Popup("Info", {Item("Show", kInfoShowCommand), Item("Hide", kInfoHideCommand)}),
                     Separator(),
                     Item("Exit", kExitCommand),
                 }),
           Item("Site", kSiteCommand),
       }},
      {kSiteListMenuBar,
       {Item("Select", kSelectCommand), Popup("Manage", {Item("New", kNewCommand), Item("Edit", kEditCommand),
                                                        Item("Delete", kDeleteCommand), Item("Copy", kCopyCommand)})}},
      {kSiteEditMenuBar, {Item("OK", kOkCommand), Item("Cancel", kCancelCommand)}},
  };
  return menus;
}

const std::vector<MenuBarTemplate>& MenuBars() {
  // Each key holds its text, its command and a position in the menu of the same bar. A key with a
  // command has position -1; a key that stands for a popup has command 0 and the popup's index.
  // "Manage" is the second entry of the site list's menu, hence 1, and "Operate" is the first of
  // its own, hence 0. Reordering a menu's top level means changing these too.
  static const std::vector<MenuBarTemplate> bars{
      {kViewingMenuBar, kViewingMenuBar, {kOperateString, 0, 0}, {kSiteString, kSiteCommand, -1}},
      {kSiteListMenuBar, kSiteListMenuBar, {kSelectString, kSelectCommand, -1}, {kManageString, 0, 1}},
      {kSiteEditMenuBar, kSiteEditMenuBar, {kOkString, kOkCommand, -1}, {kCancelString, kCancelCommand, -1}},
  };
  return bars;
}

const std::map<int, const char*>& Strings() {
  static const std::map<int, const char*> strings{
      {kOperateString, "Operate"},
      {kSiteString, "Site"},
      {kSelectString, "Select"},
      {kManageString, "Manage"},
      {kOkString, "OK"},
      {kCancelString, "Cancel"},
  };
  return strings;
}

template <typename T>
const T* FindById(const std::vector<T>& table, int id) {
  // The row is bound by reference because its address is returned; a copy made for the loop would
  // be gone by then. With a duplicate id the first row wins.
  for (const T& row : table)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace

// The three finders return a pointer into a table that keeps ownership, or null for an unknown
// number.
const DialogTemplate* FindDialogTemplate(int id) { return FindById(Dialogs(), id); }
const MenuTemplate* FindMenu(int id) { return FindById(Menus(), id); }
const MenuBarTemplate* FindMenuBar(int id) { return FindById(MenuBars(), id); }

QString LoadString(int id) {
  // Both calls of Strings() yield the same map, which is what makes the comparison with end()
  // valid. An unknown number gives a null QString.
  auto it = Strings().find(id);
  return it == Strings().end() ? QString() : QString::fromUtf8(it->second);
}

// The pixmap is built on each call, not in a constant, since QPixmap needs a running GUI
// application. Any number but kAppIcon gives a null icon.
QIcon LoadIcon(int id) {
  if (id == kAppIcon) return QIcon(QPixmap(icon138_xpm));
  return QIcon();
}

}  // namespace ui
