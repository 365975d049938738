// The program's resources: dialog templates, menus, menu bars, strings and
// icons, by number.

#include "viewer/ui/Resources.h"

#include <QPixmap>
#include <map>

#include "resources/icon138.xpm"

namespace ui {
namespace {

using K = ControlKind;

// The viewing dialog. Every position is replaced by its layout at start.
const DialogTemplate kViewingDialog{
    102, 136, 110, 8, "System", "Kestrune", false,
    {
        {1000, K::kStatic, "Site Info", 0, 0, 60, 16, kStyleNone},
        {1001, K::kStatic, "Ver 2.24.0", 0, 16, 60, 8, kStyleNone},
        {1014, K::kPushButton, "/\\", 20, 30, 20, 10, kStyleNone},
        {1015, K::kPushButton, "V", 20, 50, 20, 10, kStyleNone},
        {1016, K::kPushButton, ">", 40, 40, 20, 10, kStyleNone},
        {1017, K::kPushButton, "<", 0, 40, 20, 10, kStyleNone},
        {1018, K::kPushButton, "ZI", 60, 30, 20, 10, kStyleHidden},
        {1019, K::kPushButton, "ZO", 60, 40, 20, 10, kStyleHidden},
        {1020, K::kPushButton, "IO 1", 80, 30, 20, 10, kStyleNone},
        {1021, K::kPushButton, "IO 2", 80, 40, 20, 10, kStyleNone},
    },
};

// The site list: one list box of the sites' names.
const DialogTemplate kSiteListDialog{
    130, 119, 103, 10, "System", "", false,
    {
        {1011, K::kListBox, "", 3, 3, 113, 96, kStyleVScroll},
    },
};

// The site editor. The edit boxes, and the lists with their spinners, are
// stretched to the dialog's right edge at start.
const DialogTemplate kSiteEditDialog{
    129, 131, 134, 10, "Times New Roman", "", true,
    {
        {-1, K::kStatic, "Name", 2, 2, 19, 8, kStyleNone},
        {-1, K::kStatic, "IP", 2, 16, 18, 8, kStyleNone},
        {-1, K::kStatic, "Port", 2, 30, 18, 8, kStyleNone},
        {-1, K::kStatic, "Account", 2, 44, 32, 8, kStyleNone},
        {-1, K::kStatic, "Password", 2, 58, 35, 8, kStyleNone},
        {1002, K::kEdit, "", 24, 2, 85, 12, kStyleNone},
        {1003, K::kEdit, "", 24, 16, 85, 12, kStyleNone},
        {1004, K::kEdit, "", 24, 30, 85, 12, kStyleNone},
        {1005, K::kEdit, "", 41, 44, 68, 12, kStyleNone},
        {1006, K::kEdit, "", 41, 58, 68, 12, kStylePassword},
        {1009, K::kRadioButton, "Small", 8, 78, 27, 10, kStyleGroup},
        {1008, K::kRadioButton, "Middle", 39, 78, 35, 10, kStyleNone},
        {1007, K::kRadioButton, "Big", 75, 78, 25, 10, kStyleNone},
        {-1, K::kGroupBox, "Video size", 2, 70, 101, 21, kStyleNone},
        {1010, K::kCheckBox, "Rotation", 7, 93, 43, 10, kStyleNone},
        {-1, K::kStatic, "Stream Num", 1, 105, 41, 8, kStyleNone},
        {1012, K::kListBox, "", 49, 104, 46, 11, kStyleNone},
        {1013, K::kUpDown, "Spin1", 99, 103, 10, 11, kStyleWrap},
        {-1, K::kStatic, "Protocol Type", 1, 118, 46, 8, kStyleNone},
        {1014, K::kListBox, "", 49, 116, 46, 11, kStyleNone},
        {1015, K::kUpDown, "Spin1", 99, 116, 10, 11, kStyleWrap},
    },
};

MenuItem Item(std::string text, int id) { return MenuItem{std::move(text), id, {}}; }
// A popup carries id 0 and is told from a separator, which also has id 0, by its text and its
// child items.
MenuItem Popup(std::string text, std::vector<MenuItem> items) { return MenuItem{std::move(text), 0, std::move(items)}; }
MenuItem Separator() { return MenuItem{"", 0, {}}; }

// Labels count from 1 while ids count from firstId: with 32805, "Channel 1" gets 32805 and
// "Channel 16" gets 32820. Each call therefore takes up sixteen consecutive ids, which must not
// overlap those of other items; the channels end just before 32821, "PTZ Control", and the streams
// run from 32823 to 32838.
std::vector<MenuItem> NumberedItems(const std::string& prefix, int firstId) {
  std::vector<MenuItem> items;
  for (int i = 0; i < 16; ++i) items.push_back(Item(prefix + std::to_string(i + 1), firstId + i));
  return items;
}

std::vector<MenuItem> ChannelItems() {
  std::vector<MenuItem> items = NumberedItems("Channel ", 32805);
  // The id lies just below the first channel's, although the item comes last in the menu.
  items.push_back(Item("Channel All", 32804));
  return items;
}

// The table is built on the first call and lives until the program ends, so the pointers that the
// Find functions return into it stay valid. The same holds for the menus and the menu bars below.
const std::vector<DialogTemplate>& Dialogs() {
  static const std::vector<DialogTemplate> dialogs{kViewingDialog, kSiteListDialog, kSiteEditDialog};
  return dialogs;
}

const std::vector<MenuTemplate>& Menus() {
  static const std::vector<MenuTemplate> menus{
      {133,
       {
           Popup("Operate",
                 {
                     Item("Snapshot", 32793),
                     Item("Start", 32794),
                     Item("Stop", 32795),
                     Item("GPRS / 3G", 32802),
                     Popup("Change Channel", ChannelItems()),
                     Popup("Change Stream", NumberedItems("Stream ", 32823)),
                     Item("PTZ Control", 32821),
                     Popup("Info", {Item("Show", 32796), Item("Hide", 32797)}),
                     Separator(),
                     Item("Exit", 32798),
                 }),
           Item("Site", 32799),
       }},
      {131, {Item("Select", 32771), Popup("Manage", {Item("New", 32777), Item("Edit", 32778), Item("Delete", 32779),
                                                     Item("Copy", 32780)})}},
      {132, {Item("OK", 32785), Item("Cancel", 32786)}},
  };
  return menus;
}

const std::vector<MenuBarTemplate>& MenuBars() {
  // In each inner triple the first number is a key of Strings(). The second is the id of a plain
  // item of the menu with the bar's number, with -1 after it, or 0 when the entry stands for a
  // popup; the third is then the popup's position in that menu. So 32776, "Manage", has 0 and 1
  // because its popup is at index 1 of menu 131. Reordering a menu's top level means changing
  // these positions too.
  static const std::vector<MenuBarTemplate> bars{
      {133, 133, {32790, 0, 0}, {32801, 32799, -1}},
      {131, 131, {32773, 32771, -1}, {32776, 0, 1}},
      {132, 132, {32783, 32785, -1}, {32788, 32786, -1}},
  };
  return bars;
}

// Holds the captions of the menu bar entries; the texts repeat those of the matching top-level
// menu items, so a renamed item has to be changed in both tables.
const std::map<int, const char*>& Strings() {
  static const std::map<int, const char*> strings{
      {32790, "Operate"},
      {32801, "Site"},
      {32773, "Select"},
      {32776, "Manage"},
      {32783, "OK"},
      {32788, "Cancel"},
  };
  return strings;
}

// Scans in table order, so the first row wins if an id occurs twice, and gives null when none
// matches. The result points into the table: pass only tables that outlive its use, never a
// temporary.
template <typename T>
const T* FindById(const std::vector<T>& table, int id) {
  for (const T& row : table)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) { return FindById(Dialogs(), id); }
const MenuTemplate* FindMenu(int id) { return FindById(Menus(), id); }
// Bars and menus share the numbers 131 to 133, so an id means something only together with the
// table it is looked up in.
const MenuBarTemplate* FindMenuBar(int id) { return FindById(MenuBars(), id); }

QString LoadString(int id) {
  auto it = Strings().find(id);
  // An unknown id gives a null QString, which also counts as empty.
  return it == Strings().end() ? QString() : QString::fromUtf8(it->second);
}

QIcon LoadIcon(int id) {
  // A QPixmap needs a running QGuiApplication, so this must not be called before the application
  // object exists. Other ids give a null icon.
  if (id == 138) return QIcon(QPixmap(icon138_xpm));
  return QIcon();
}

}  // namespace ui
