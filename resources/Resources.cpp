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

MenuItem Item(std::string text, int id) { return MenuItem{std::move(text), id, {}}; }
MenuItem Popup(std::string text, std::vector<MenuItem> items) { return MenuItem{std::move(text), 0, std::move(items)}; }
MenuItem Separator() { return MenuItem{"", 0, {}}; }

std::vector<MenuItem> NumberedItems(const std::string& prefix, int firstId) {
  std::vector<MenuItem> items;
  for (int i = 0; i < 16; ++i) items.push_back(Item(prefix + std::to_string(i + 1), firstId + i));
  return items;
}

std::vector<MenuItem> ChannelItems() {
  std::vector<MenuItem> items = NumberedItems("Channel ", 32805);
  items.push_back(Item("Channel All", 32804));
  return items;
}

const std::vector<DialogTemplate>& Dialogs() {
  static const std::vector<DialogTemplate> dialogs{kViewingDialog};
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
  };
  return menus;
}

const std::vector<MenuBarTemplate>& MenuBars() {
  static const std::vector<MenuBarTemplate> bars{
      {133, 133, {32790, 0, 0}, {32801, 32799, -1}},
  };
  return bars;
}

const std::map<int, const char*>& Strings() {
  static const std::map<int, const char*> strings{
      {32790, "Operate"},
      {32801, "Site"},
  };
  return strings;
}

template <typename T>
const T* FindById(const std::vector<T>& table, int id) {
  for (const T& row : table)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) { return FindById(Dialogs(), id); }
const MenuTemplate* FindMenu(int id) { return FindById(Menus(), id); }
const MenuBarTemplate* FindMenuBar(int id) { return FindById(MenuBars(), id); }

QString LoadString(int id) {
  auto it = Strings().find(id);
  return it == Strings().end() ? QString() : QString::fromUtf8(it->second);
}

QIcon LoadIcon(int id) {
  if (id == 138) return QIcon(QPixmap(icon138_xpm));
  return QIcon();
}

}  // namespace ui
