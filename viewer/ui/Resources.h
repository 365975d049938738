#pragma once
// The dialogs' resources as data: dialog templates with their controls,
// menus with their command ids and popups, the menu bars of two soft keys
// made from them, strings and icons. The tables live in resources/; a dialog
// finds its own by number, the way the handheld's resource loader does.
//
// Adding a dialog: its numbers in resources/ResourceIds.h, and a
// DialogTemplate row in resources/Resources.cpp (and a MenuTemplate plus a
// MenuBarTemplate when it has soft keys, and the strings that its soft keys
// name). Controls keep their numbers: the layer makes each control's object
// name its id, so Dialog::Control(id) and tests find them.

#include <QIcon>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class ControlKind {
  kStatic,       // QLabel
  kPushButton,   // QPushButton; a click is the command of its id
  kEdit,         // QLineEdit, one line
  kListBox,      // QListWidget, single selection
  kCheckBox,     // QCheckBox; a click is the command of its id
  kRadioButton,  // QRadioButton; a click is the command of its id
  kGroupBox,     // QGroupBox, a frame with a title
  kUpDown,       // spinner over the control before it (its buddy list box)
};

// Style bits of a control.
enum ControlStyle : uint32_t {
  kStyleNone = 0,
  kStyleHidden = 1u << 0,      // not visible at start
  kStylePassword = 1u << 1,    // edit box: the text is masked
  kStyleGroup = 1u << 2,       // radio button: the first of its group
  kStyleVScroll = 1u << 3,     // list box: vertical scroll bar
  kStyleWrap = 1u << 4,        // up-down: wraps at the ends
};

struct ControlTemplate {
  int id;  // -1 for a control that nobody addresses (a label)
  ControlKind kind;
  const char* text;  // UTF-8
  // Place and size in dialog units (a quarter of the font's average
  // character width, an eighth of its height).
  int x, y, width, height;
  uint32_t style;
};

struct DialogTemplate {
  int id;
  int width, height;  // dialog units
  int fontPoints;
  const char* fontName;
  const char* caption;
  bool verticalScrollBar;
  std::vector<ControlTemplate> controls;
};

struct MenuItem {
  std::string text;  // empty with id 0 and no popup: a separator
  int id;            // command id; 0 for a popup or a separator
  std::vector<MenuItem> popup;
};

struct MenuTemplate {
  int id;
  std::vector<MenuItem> items;  // the top level: popups and commands
};

// One soft key: a command, or a drop-down of one popup of the bar's menu.
struct SoftKeyTemplate {
  int stringId;    // its text
  int commandId;   // sent when pressed; 0 for a drop-down
  int popupIndex;  // the top-level item of the menu that drops down; -1 for a command
};

struct MenuBarTemplate {
  int id;
  int menuId;
  SoftKeyTemplate left, right;
};

// Null when the program has no resource of that number.
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenu(int id);
const MenuBarTemplate* FindMenuBar(int id);
// Empty when there is no such string.
QString LoadString(int id);
// A null icon when there is no such icon.
QIcon LoadIcon(int id);

// The application's name: message boxes take it as their caption.
inline constexpr char kApplicationName[] = "Kestrune";
// The program's version: the viewing dialog's template shows it as
// "Ver <version>" until the dialog starts, then "V<version>" and the screen size.
inline constexpr char kVersion[] = "2.24.0";

}  // namespace ui
