#pragma once
// The dialog layer: a thin stand-in on Qt 6 Widgets for the handheld's
// dialog framework and shell, so that the dialogs read as the handheld's
// dialogs do.
//
// - HandheldScreen is the one fixed-size top-level window that stands for
//   the handheld's whole screen (ScreenMetrics() is its size). Its bottom
//   strip holds the soft-key bar of the dialog on top; the rest is where the
//   full-screen dialogs lie. Make one before running a dialog.
// - Dialog is the base of the full-screen dialogs. Construct it with its
//   template number; DoModal() makes the controls of the template (object
//   name = the control's id; Control(id) finds them), calls OnInitDialog()
//   (true: the first control that takes the focus gets it), runs until EndDialog() and returns the result (IDOK, IDCANCEL, or -1
//   when the dialog cannot be made), calling DestroyWindow() on the way out.
//   Dialogs run modally on top of each other; only the top one gets input.
// - In OnInitDialog a dialog calls CreateMenuBar(its menu-bar id), which
//   makes the two soft keys from the menu-bar resource (false when it cannot
//   be made), and OverrideBackKey(), after which the Back key (Escape)
//   reaches PreTranslateMessage as hot key kHotKeyBack instead of cancelling
//   the dialog. DestroyWindow overrides hand it back (RestoreBackKey) and
//   end with Dialog::DestroyWindow().
// - Commands (menu items, soft keys, push buttons, check and radio buttons)
//   arrive at OnCommand(id); IDOK and IDCANCEL go to OnOK() and OnCancel(),
//   which end the dialog. F1 and F2 press the left and right soft keys; the
//   left key's press and release are also the hot key VK_TSOFT1 (id 0) that
//   PreTranslateMessage sees.
// - PreTranslateMessage sees every stylus and key message for the dialog
//   and its controls first; returning true consumes it.
// - The keys that it passes on move the focus as the handheld's dialog
//   manager does, between the controls that take it, in the template's
//   order and round at the ends (a radio group is one stop, at its checked
//   button, and so is a spinner list): Tab and Shift+Tab, and on a
//   Smartphone Up and Down too (not in a list box of its own, which takes
//   them itself), while Left and Right move the check within a radio group.
// - SetTimer/KillTimer: window timers by id; their ticks call OnTimer(id)
//   while the dialog runs.
// - Ownership is Qt's: the controls are the dialog's children, its timers
//   too, and the soft-key bar is a child of the screen window (it lies in
//   the screen's bottom strip). DestroyWindow takes the window's children
//   and soft keys down; the dialog object itself outlives its window, so
//   that its creator can read its results after DoModal.

#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QWidget>
#include <map>
#include <vector>

#include "viewer/PictureState.h"
#include "viewer/ui/Resources.h"
#include "viewer/ui/Shell.h"

class QEventLoop;
class QTimer;
class QToolButton;

namespace ui {

inline constexpr int kDefaultScreenWidth = 240;
inline constexpr int kDefaultScreenHeight = 320;
inline constexpr int kSoftKeyBarHeight = 26;

// Virtual keys of the handheld's hot keys.
inline constexpr int VK_TSOFT1 = 0x70;
inline constexpr int VK_TSOFT2 = 0x71;
inline constexpr int VK_TBACK = 0x1B;
// Hot-key identifiers: the left soft key, and the Back key once taken over.
inline constexpr int kHotKeySoft1 = 0;
inline constexpr int kHotKeyBack = 2;

// "WxH" with both at least 1; false for anything else.
bool ParseScreenSize(const QString& text, QSize* size);

// Rectangles with exclusive right and bottom edges, as the dialogs' code
// computes them.
ViewRect ToViewRect(const QRect& rect);
QRect ToQRect(const ViewRect& rect);

class Dialog;

class HandheldScreen : public QWidget {
  Q_OBJECT
 public:
  explicit HandheldScreen(QSize size = QSize(kDefaultScreenWidth, kDefaultScreenHeight));
  ~HandheldScreen() override;
  static HandheldScreen* Instance();

  QSize ScreenSize() const { return size_; }
  QRect DialogArea() const;   // everything above the soft-key strip
  QRect SoftKeyArea() const;  // the bottom strip
  // Raises and activates the window (a second start of the program asks
  // for this).
  void BringToFront();

 protected:
  // Closing the window cancels the running dialogs, the top one first.
  void closeEvent(QCloseEvent* event) override;

 private:
  QSize size_;
};

// SM_CXSCREEN and SM_CYSCREEN: the size of the screen window, or the
// default size while there is none.
QSize ScreenMetrics();

// rect moved inside area as far as it fits; where it is wider or taller, its
// left or top edge lies on area's.
QRect KeptInside(QRect rect, const QRect& area);

// A soft key's drop-down or one of its popups, kept on the handheld's screen
// above the soft keys: it opens where Qt puts it, moved in as far as needed,
// and one that is taller shows the entries that fit between two scroll
// arrows. Up and Down scroll on at the edge of what shows (and round at the
// ends, as a menu does); the arrows and the wheel scroll too.
class ScreenMenu : public QMenu {
  Q_OBJECT
 public:
  ScreenMenu(const QString& title, QWidget* parent);
  // Chooses what shows for the menu's next opening (it runs on aboutToShow).
  void FitToScreen();
  // The entries that show now (all but the scroll arrows).
  std::vector<QAction*> ShownEntries() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool Scrolls() const;
  void ScrollTo(int first);
  void ShowWindow();
  QRect Area() const;

  QToolButton* arrows_[2] = {nullptr, nullptr};  // up, down
  int first_ = 0;  // the first entry that shows
  int shown_ = 0;  // how many show; all when it is the number of entries
};

// The two soft keys of a dialog, made from a menu-bar resource.
class SoftKeyBar : public QWidget {
  Q_OBJECT
 public:
  SoftKeyBar(Dialog* owner, const MenuBarTemplate& bar, const MenuTemplate& menu);
  ~SoftKeyBar() override;

  QPushButton* LeftKey() const { return keys_[0]; }
  QPushButton* RightKey() const { return keys_[1]; }
  // A soft key's drop-down (null for a command key); its actions' object
  // names are their command ids, popups' object names their titles.
  QMenu* DropDown(int key) const { return dropDowns_[key]; }
  // The open drop-down, null when none.
  QMenu* OpenDropDown() const;
  // What pressing the key does: open (or close again) its drop-down, or
  // send its command to the owner.
  void Press(int key);

  void SetBackKeyOverridden(bool overridden) { backOverridden_ = overridden; }
  bool BackKeyOverridden() const { return backOverridden_; }

 private:
  QMenu* BuildPopup(const MenuItem& popup, QWidget* parent);

  Dialog* owner_;
  QPushButton* keys_[2] = {nullptr, nullptr};
  int commands_[2] = {0, 0};
  QMenu* dropDowns_[2] = {nullptr, nullptr};
  bool backOverridden_ = false;
};

// A message as PreTranslateMessage sees it.
struct Message {
  enum Type { kLButtonDown, kLButtonUp, kMouseMove, kKeyDown, kKeyUp, kHotKey };
  Type type;
  QObject* target = nullptr;  // the dialog or the control it is for
  int key = 0;                // Qt::Key for key messages, the virtual key for a hot key
  int hotKeyId = 0;
  bool keyUp = false;         // a hot key's release
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;  // of a key message
};

// A list box of a template.
class ListBox : public QListWidget {
  Q_OBJECT
 public:
  using QListWidget::QListWidget;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A spinner over the list box before it in the template: steps its
// selection, wrapping at the ends when the template says so. The pair is
// one control: the list box takes the focus and steps with Left and Right,
// and it shows its entry highlighted only while it has the focus.
class UpDownControl : public QWidget {
  Q_OBJECT
 public:
  UpDownControl(QListWidget* buddy, bool wrap, QWidget* parent);
  QListWidget* Buddy() const { return buddy_; }
  void Step(int delta);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QListWidget* buddy_;
  bool wrap_;
};

class Dialog : public QWidget {
  Q_OBJECT
 public:
  // parent: the dialog beneath, or null.
  explicit Dialog(int templateId, Dialog* parent = nullptr);
  ~Dialog() override;

  int DoModal();
  void EndDialog(int result);
  bool Running() const { return running_; }
  // EndDialog has been called; the modal run is on its way out.
  bool Ending() const { return ended_; }
  int TemplateId() const { return templateId_; }
  // The dialog on top of the modal runs, null when none runs.
  static Dialog* TopDialog();

  // The control of that id, null when the template has none.
  QWidget* Control(int id) const;
  template <typename T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  SoftKeyBar* MenuBar() const { return menuBar_.data(); }

  // As WM_COMMAND: the command goes to OnCommand.
  void SendCommand(int id);

  // The window's rectangle in screen coordinates, and a screen rectangle in
  // the dialog's client coordinates.
  ViewRect WindowRect() const;
  ViewRect ScreenToClient(const ViewRect& rect) const;
  // Centres the window in the work area (the screen above the soft keys).
  void CenterWindow();

  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  bool HasTimer(int id) const;

  // Called by the layer for every stylus and key message; true consumes.
  bool Dispatch(const Message& message);

 protected:
  virtual bool OnInitDialog() { return true; }
  // The teardown of the window; overrides end by calling this.
  virtual void DestroyWindow();
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // Commands other than IDOK and IDCANCEL; false when not handled.
  virtual bool OnCommand(int id);
  virtual void OnTimer(int id);
  virtual bool PreTranslateMessage(const Message& message);

  bool CreateMenuBar(int menuBarId);
  void OverrideBackKey();
  void RestoreBackKey();
  // Hands the Back key to the control that has the focus: an edit box takes
  // it as Backspace.
  void SendBackToFocusWindow();

  const DialogTemplate* Template() const { return template_; }
  QFont TemplateFont() const;
  // Dialog units of the template's font in pixels.
  QRect DialogUnitsToPixels(int x, int y, int width, int height) const;
  QWidget* ControlParent() const { return controlParent_; }

 private:
  void BuildControls();
  // The window's child windows (its controls) go.
  void DestroyControls();
  // The soft-key bar goes from the screen.
  void DestroyMenuBar();
  // The first control of the template that takes the focus gets it.
  void FocusFirstControl();
  // The controls that the focus moves between, in the template's order; a
  // radio group is there once, by its checked button or else its first.
  std::vector<QWidget*> FocusStops() const;
  // The focus keys of a message that PreTranslateMessage passed on; true
  // when the key was one.
  bool TakeFocusKey(const Message& message);
  // The focus goes step stops on from the one that holds focus, round at
  // the ends; false when the dialog has no stop.
  bool MoveFocus(QWidget* focus, int step);
  // The check goes step buttons on within focus's radio group, round at the
  // ends, as a click on that button; false when focus is no radio button.
  bool MoveRadioCheck(QWidget* focus, int step);
  void FocusControl(QWidget* control, Qt::FocusReason reason);

  const int templateId_;
  Dialog* parentDialog_;
  const DialogTemplate* template_ = nullptr;
  QWidget* controlParent_ = nullptr;
  std::map<int, QPointer<QWidget>> controls_;
  QPointer<SoftKeyBar> menuBar_;
  // Children of the dialog, made on first use; a killed timer only stops.
  std::map<int, QTimer*> timers_;
  QEventLoop* loop_ = nullptr;
  bool running_ = false;
  bool ended_ = false;
  bool destroyed_ = false;
  int result_ = -1;
};

// Repaints every window of this program that lies above the dialog: the
// soft-key bars and dialogs stacked over it on the screen and the program's
// other top-level windows (message boxes, open menus), with their children.
// The stand-in for walking the window system's windows from the top down.
void RepaintWindowsAbove(const Dialog* dialog);

}  // namespace ui
