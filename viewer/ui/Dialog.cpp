#include "viewer/ui/Dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWheelEvent>
#include <QToolButton>
#include <algorithm>

#include "resources/ResourceIds.h"

namespace ui {
namespace {

HandheldScreen* screenInstance = nullptr;
std::vector<Dialog*> modalStack;

// False for windows of their own, such as message boxes and open menus, and for receivers that are
// not widgets, so their keys stay with Qt.
bool InScreenWindow(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget && screenInstance && widget->window() == screenInstance;
}

bool IsDialogOrChild(QObject* object, Dialog* dialog) {
  for (auto* widget = qobject_cast<QWidget*>(object); widget; widget = widget->parentWidget())
    if (widget == dialog) return true;
  return false;
}

// An open drop-down is a separate window, but its parent chain leads back to the soft-key bar.
// Climbing from window to parent finds the bar from a submenu too, which lets F1 and F2 work while
// a menu has the keyboard.
bool IsSoftKeyDropDown(QObject* object, Dialog* dialog) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !dialog->MenuBar()) return false;
  for (auto* w = widget->window(); w; w = w->parentWidget())
    if (w == dialog->MenuBar()) return true;
  return false;
}

// Turns the input of the screen window into the top dialog's messages: the
// soft keys, the Back key, keys and the stylus.
class InputRouter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
        break;
      default:
        return false;
    }
    // The cast holds because the switch above lets only key and mouse events through. Returning
    // false leaves the event to Qt's normal delivery.
    if (IsRepeatedOffer(receiver, static_cast<QInputEvent*>(event))) return false;
    Dialog* top = Dialog::TopDialog();
    if (!top) return false;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
      return OnKey(top, receiver, static_cast<QKeyEvent*>(event));
    return OnMouse(top, receiver, static_cast<QMouseEvent*>(event));
  }

 private:
  // Qt offers an input event that a control leaves unhandled to each widget
  // above it in turn, and every offer passes this filter; a key or a tap is
  // one message, so only the first offer counts. A key event is offered
  // again as the same object, a stylus event as a copy with the same time.
  bool IsRepeatedOffer(QObject* receiver, const QInputEvent* event) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    const bool sameKey = event == lastEvent_ || event->isPointerEvent();
    // The new receiver must be a true ancestor of the last one, so a second event sent to the same
    // control counts as new even with an equal time stamp. As lastReceiver_ moves up with each
    // offer, a whole climb through the parents is recognised.
    const bool repeated = widget && lastReceiver_ && sameKey && event->type() == lastType_ &&
                          event->timestamp() == lastTimestamp_ && widget->isAncestorOf(lastReceiver_);
    // The event may be gone by the next call; this pointer is only compared, never followed. The
    // receiver can be deleted in between as well, hence its QPointer.
    lastEvent_ = event;
    lastType_ = event->type();
    lastTimestamp_ = event->timestamp();
    lastReceiver_ = widget;
    return repeated;
  }

  const QInputEvent* lastEvent_ = nullptr;
  QEvent::Type lastType_ = QEvent::None;
  quint64 lastTimestamp_ = 0;
  QPointer<QWidget> lastReceiver_;

  static bool OnKey(Dialog* top, QObject* receiver, QKeyEvent* key) {
    const bool press = key->type() == QEvent::KeyPress;
    const bool fromScreen = InScreenWindow(receiver);
    if ((key->key() == Qt::Key_F1 || key->key() == Qt::Key_F2) &&
        (fromScreen || IsSoftKeyDropDown(receiver, top))) {
      if (key->isAutoRepeat()) return true;
      if (key->key() == Qt::Key_F1) {
        Message hot{Message::kHotKey, top, VK_TSOFT1, kHotKeySoft1, !press};
        top->Dispatch(hot);
      }
      if (press && top->MenuBar() && Dialog::TopDialog() == top) top->MenuBar()->Press(key->key() == Qt::Key_F1 ? 0 : 1);
      return true;
    }
    if (!fromScreen) return false;
    if (key->key() == Qt::Key_Escape) {
      if (top->MenuBar() && top->MenuBar()->BackKeyOverridden()) {
        Message hot{Message::kHotKey, receiver, VK_TBACK, kHotKeyBack, !press};
        top->Dispatch(hot);
      } else if (press && !key->isAutoRepeat()) {
        top->SendCommand(IDCANCEL);
      }
      return true;
    }
    Message message{press ? Message::kKeyDown : Message::kKeyUp, receiver, key->key()};
    message.modifiers = key->modifiers();
    return top->Dispatch(message);
  }

  static bool OnMouse(Dialog* top, QObject* receiver, QMouseEvent* mouse) {
    // Stylus events on the soft-key bar, on menus or on a dialog beneath are left to Qt; only the
    // top dialog and its controls produce messages.
    if (!IsDialogOrChild(receiver, top)) return false;
    Message::Type type;
    if (mouse->type() == QEvent::MouseButtonPress) {
      if (mouse->button() != Qt::LeftButton) return false;
      type = Message::kLButtonDown;
    } else if (mouse->type() == QEvent::MouseButtonRelease) {
      if (mouse->button() != Qt::LeftButton) return false;
      type = Message::kLButtonUp;
    } else {
      type = Message::kMouseMove;
    }
    return top->Dispatch(Message{type, receiver});
  }
};

// A spinner list's entry is drawn highlighted only while the list has the
// focus (the current entry then has it), so that the focus shows.
class SpinnerEntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->state & QStyle::State_HasFocus)) option->state &= ~QStyle::State_Selected;
  }
};

// Shown and enabled: a control that can take the focus.
bool Usable(const QWidget* control, const QWidget* dialog) {
  return control->isVisibleTo(dialog) && control->isEnabled();
}

bool IsSpinnerList(const QListWidget* list) {
  const QWidget* parent = list->parentWidget();
  if (!parent) return false;
  for (const UpDownControl* spinner : parent->findChildren<UpDownControl*>(Qt::FindDirectChildrenOnly))
    if (spinner->Buddy() == list) return true;
  return false;
}

// The radio group of a radio button, null for any other control.
QButtonGroup* RadioGroupOf(const QWidget* control) {
  auto* radio = qobject_cast<const QRadioButton*>(control);
  return radio ? radio->group() : nullptr;
}

// The application owns the router; a later application gets one of its own.
void EnsureInputRouter() {
  static QPointer<InputRouter> router;
  if (!router) {
    router = new InputRouter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(router);
  }
}

}  // namespace

bool ParseScreenSize(const QString& text, QSize* size) {
  const QStringList parts = text.toLower().split('x');
  if (parts.size() != 2) return false;
  bool okW = false, okH = false;
  const int w = parts[0].toInt(&okW);
  const int h = parts[1].toInt(&okH);
  // The height has to exceed the soft-key strip so that some dialog area remains: with a strip of
  // 26, 240x27 passes and 240x26 fails. On failure *size keeps its old value, so callers can
  // preset a default.
  if (!okW || !okH || w < 1 || h <= kSoftKeyBarHeight || w > 8192 || h > 8192) return false;
  *size = QSize(w, h);
  return true;
}

// QRect::right() and bottom() name the last pixel inside, so the exclusive edges are computed from
// the size: a 240 by 294 rectangle at the origin gets right 240 and bottom 294.
ViewRect ToViewRect(const QRect& rect) {
  return ViewRect{rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
}

QRect ToQRect(const ViewRect& rect) {
  return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// ---- HandheldScreen -----------------------------------------------------

HandheldScreen::HandheldScreen(QSize size) : size_(size) {
  setFixedSize(size);
  setWindowTitle(QString::fromUtf8(kApplicationName));
  setWindowIcon(LoadIcon(res::kAppIcon));
  setAutoFillBackground(true);
  screenInstance = this;
}

HandheldScreen::~HandheldScreen() {
  // A newer screen may have taken over the pointer, and then it has to stay.
  if (screenInstance == this) screenInstance = nullptr;
}

HandheldScreen* HandheldScreen::Instance() { return screenInstance; }

// With the default 240 by 320 screen the dialogs get 240 by 294 pixels and the soft keys the strip
// from y = 294 down.
QRect HandheldScreen::DialogArea() const {
  return QRect(0, 0, size_.width(), size_.height() - kSoftKeyBarHeight);
}

QRect HandheldScreen::SoftKeyArea() const {
  return QRect(0, size_.height() - kSoftKeyBarHeight, size_.width(), kSoftKeyBarHeight);
}

void HandheldScreen::BringToFront() {
  // No dialog: the program is ending, its window gone already.
  if (modalStack.empty()) return;
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void HandheldScreen::closeEvent(QCloseEvent* event) {
  if (modalStack.empty()) {
    event->accept();
    return;
  }
  event->ignore();
  // A copy, because a cancelled dialog may run code that changes modalStack during the loop. The
  // window itself stays open; each dialog receives IDCANCEL as a command and may still handle it
  // in its own way.
  const std::vector<Dialog*> running(modalStack.rbegin(), modalStack.rend());
  for (Dialog* dialog : running) dialog->SendCommand(IDCANCEL);
}

QSize ScreenMetrics() {
  if (screenInstance) return screenInstance->ScreenSize();
  return QSize(kDefaultScreenWidth, kDefaultScreenHeight);
}

QRect KeptInside(QRect rect, const QRect& area) {
  rect.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
  rect.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
  return rect;
}

// ---- ScreenMenu ---------------------------------------------------------

ScreenMenu::ScreenMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  for (int k = 0; k < 2; ++k) {
    arrows_[k] = new QToolButton(this);
    arrows_[k]->setObjectName(k == 0 ? "scroll-up" : "scroll-down");
    arrows_[k]->setArrowType(k == 0 ? Qt::UpArrow : Qt::DownArrow);
    arrows_[k]->setAutoRaise(true);
    arrows_[k]->setAutoRepeat(true);
    arrows_[k]->setFocusPolicy(Qt::NoFocus);
    arrows_[k]->hide();
    connect(arrows_[k], &QToolButton::clicked, this, [this, k] { ScrollTo(first_ + (k == 0 ? -1 : 1)); });
  }
  connect(this, &QMenu::aboutToShow, this, &ScreenMenu::FitToScreen);
}

QRect ScreenMenu::Area() const {
  HandheldScreen* screen = HandheldScreen::Instance();
  if (!screen) return QRect();
  const QRect area = screen->DialogArea();
  return QRect(screen->mapToGlobal(area.topLeft()), area.size());
}

std::vector<QAction*> ScreenMenu::ShownEntries() const {
  std::vector<QAction*> shown;
  for (QAction* action : actions())
    if (action->isVisible()) shown.push_back(action);
  return shown;
}

bool ScreenMenu::Scrolls() const { return shown_ < static_cast<int>(actions().size()); }

void ScreenMenu::FitToScreen() {
  const QList<QAction*> entries = actions();
  const int n = static_cast<int>(entries.size());
  first_ = 0;
  shown_ = n;
  ShowWindow();
  const QRect area = Area();
  if (area.isNull() || sizeHint().height() <= area.height()) return;
  // The most entries that fit wherever the window of them lies, the arrows
  // above and below them included.
  const int arrow = style()->pixelMetric(QStyle::PM_MenuScrollerHeight, nullptr, this);
  setContentsMargins(0, arrow, 0, arrow);
  std::vector<int> heights;
  int all = 0;
  for (QAction* entry : entries) {
    heights.push_back(actionGeometry(entry).height());
    all += heights.back();
  }
  const int frame = sizeHint().height() - all;
  shown_ = 1;
  for (int count = n - 1; count > 1 && shown_ == 1; --count) {
    bool fits = true;
    for (int first = 0; fits && first + count <= n; ++first) {
      int height = frame;
      for (int i = first; i < first + count; ++i) height += heights[static_cast<size_t>(i)];
      fits = height <= area.height();
    }
    if (fits) shown_ = count;
  }
  ShowWindow();
}

void ScreenMenu::ShowWindow() {
  const QList<QAction*> entries = actions();
  for (int i = 0; i < entries.size(); ++i) entries[i]->setVisible(i >= first_ && i < first_ + shown_);
  if (!Scrolls()) setContentsMargins(0, 0, 0, 0);
  arrows_[0]->setVisible(Scrolls());
  arrows_[1]->setVisible(Scrolls());
  arrows_[0]->setEnabled(first_ > 0);
  arrows_[1]->setEnabled(first_ + shown_ < entries.size());
}

void ScreenMenu::ScrollTo(int first) {
  const int n = static_cast<int>(actions().size());
  first = std::max(0, std::min(first, n - shown_));
  if (!Scrolls() || first == first_) return;
  first_ = first;
  ShowWindow();
  QAction* active = activeAction();
  if (active && !active->isVisible()) setActiveAction(nullptr);
  if (isVisible()) {
    const QRect area = Area();
    const QRect place(pos(), sizeHint());
    setGeometry(area.isNull() ? place : KeptInside(place, area));
  }
}

void ScreenMenu::showEvent(QShowEvent* event) {
  const QRect area = Area();
  if (!area.isNull()) setGeometry(KeptInside(geometry(), area));
  QMenu::showEvent(event);
}

void ScreenMenu::resizeEvent(QResizeEvent* event) {
  QMenu::resizeEvent(event);
  const int arrow = contentsMargins().top();
  arrows_[0]->setGeometry(0, 0, width(), arrow);
  arrows_[1]->setGeometry(0, height() - arrow, width(), arrow);
}

void ScreenMenu::keyPressEvent(QKeyEvent* event) {
  const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
  const QList<QAction*> entries = actions();
  const int n = static_cast<int>(entries.size());
  const int at = static_cast<int>(entries.indexOf(activeAction()));
  if (step && Scrolls() && n > 0) {
    // The entry that the key goes to, shown or not (a hidden action reads as
    // disabled, so only separators are passed over); rounds at the ends. With
    // none chosen yet, Down goes to the first entry and Up to the last.
    const int from = at >= 0 ? at : step > 0 ? n - 1 : 0;
    int next = from;
    do {
      next = (next + step + n) % n;
    } while (next != from && entries[next]->isSeparator());
    if (next < first_ || next >= first_ + shown_) {
      ScrollTo(next < first_ ? next : next - shown_ + 1);
      setActiveAction(entries[next]);
      return;
    }
  }
  QMenu::keyPressEvent(event);
}

void ScreenMenu::wheelEvent(QWheelEvent* event) {
  if (!Scrolls()) return QMenu::wheelEvent(event);
  const int delta = event->angleDelta().y();
  if (delta != 0) ScrollTo(first_ + (delta > 0 ? -1 : 1));
  event->accept();
}

// ---- SoftKeyBar ---------------------------------------------------------

SoftKeyBar::SoftKeyBar(Dialog* owner, const MenuBarTemplate& bar, const MenuTemplate& menu)
    : QWidget(HandheldScreen::Instance()), owner_(owner) {
  setObjectName(QString::number(bar.id));
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const SoftKeyTemplate* keys[2] = {&bar.left, &bar.right};
  for (int k = 0; k < 2; ++k) {
    keys_[k] = new QPushButton(LoadString(keys[k]->stringId), this);
    keys_[k]->setObjectName(k == 0 ? "softkey-left" : "softkey-right");
    // A soft key must not take the focus from the dialog's control, which SendBackToFocusWindow
    // looks up later.
    keys_[k]->setFocusPolicy(Qt::NoFocus);
    keys_[k]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(keys_[k]);
    commands_[k] = keys[k]->commandId;
    const int popup = keys[k]->popupIndex;
    // An index outside the menu leaves the drop-down null, and Press then falls back to the key's
    // command.
    if (popup >= 0 && popup < static_cast<int>(menu.items.size()))
      dropDowns_[k] = BuildPopup(menu.items[static_cast<size_t>(popup)], this);
    connect(keys_[k], &QPushButton::clicked, this, [this, k] { Press(k); });
  }
  if (HandheldScreen* screen = HandheldScreen::Instance()) setGeometry(screen->SoftKeyArea());
}

SoftKeyBar::~SoftKeyBar() = default;

QMenu* SoftKeyBar::BuildPopup(const MenuItem& popup, QWidget* parent) {
  auto* menu = new ScreenMenu(QString::fromStdString(popup.text), parent);
  menu->setObjectName(QString::fromStdString(popup.text));
  for (const MenuItem& item : popup.popup) {
    if (!item.popup.empty()) {
      menu->addMenu(BuildPopup(item, menu));
    } else if (item.id == 0) {
      menu->addSeparator();
    } else {
      QAction* action = menu->addAction(QString::fromStdString(item.text));
      action->setObjectName(QString::number(item.id));
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { owner_->SendCommand(id); });
    }
  }
  return menu;
}

QMenu* SoftKeyBar::OpenDropDown() const {
  for (QMenu* menu : dropDowns_)
    if (menu && menu->isVisible()) return menu;
  return nullptr;
}

void SoftKeyBar::Press(int key) {
  if (key < 0 || key > 1) return;
  if (QMenu* open = OpenDropDown()) {
    open->hide();
    if (open == dropDowns_[key]) return;
  }
  if (QMenu* menu = dropDowns_[key]) {
    // Drops "down" upwards from the bar, as the handheld's soft-key menus do.
    if (auto* fitted = qobject_cast<ScreenMenu*>(menu)) fitted->FitToScreen();
    const QSize size = menu->sizeHint();
    QPoint at = keys_[key]->mapToGlobal(QPoint(key == 0 ? 0 : keys_[key]->width() - size.width(), 0));
    at.ry() -= size.height();
    menu->popup(at);
    return;
  }
  if (commands_[key]) owner_->SendCommand(commands_[key]);
}

// ---- ListBox ------------------------------------------------------------

void ListBox::keyPressEvent(QKeyEvent* event) {
  // With nothing selected the first arrow key selects the first entry, as
  // the handheld's list box does; Qt's would move on from an unselected one.
  const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
  if (arrow && count() > 0 && selectedItems().isEmpty()) {
    setCurrentRow(0);
    return;
  }
  QListWidget::keyPressEvent(event);
}

// ---- UpDownControl ------------------------------------------------------

UpDownControl::UpDownControl(QListWidget* buddy, bool wrap, QWidget* parent)
    : QWidget(parent), buddy_(buddy), wrap_(wrap) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* down = new QToolButton(this);
  down->setArrowType(Qt::LeftArrow);
  down->setObjectName("down");
  auto* up = new QToolButton(this);
  up->setArrowType(Qt::RightArrow);
  up->setObjectName("up");
  layout->addWidget(down);
  layout->addWidget(up);
  connect(down, &QToolButton::clicked, this, [this] { Step(-1); });
  connect(up, &QToolButton::clicked, this, [this] { Step(1); });
  down->setFocusPolicy(Qt::NoFocus);
  up->setFocusPolicy(Qt::NoFocus);
  setFocusPolicy(Qt::NoFocus);
  if (!buddy_) return;
  setFocusProxy(buddy_);
  buddy_->setItemDelegate(new SpinnerEntryDelegate(buddy_));
  buddy_->installEventFilter(this);
}

void UpDownControl::Step(int delta) {
  if (!buddy_ || buddy_->count() == 0) return;
  const int count = buddy_->count();
  // currentRow() is -1 when nothing is selected, so a step forward picks row 0. With three rows, a
  // step forward from row 2 gives 3, which becomes 0 when wrapping and stays at 2 otherwise.
  int row = buddy_->currentRow() + delta;
  if (row < 0) row = wrap_ ? count - 1 : 0;
  if (row >= count) row = wrap_ ? 0 : count - 1;
  buddy_->setCurrentRow(row);
}

void UpDownControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Down) return Step(-1);
  if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Up) return Step(1);
  QWidget::keyPressEvent(event);
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
  // Up and Down stay the list box's own.
  if (watched == buddy_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      Step(key == Qt::Key_Left ? -1 : 1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Dialog -------------------------------------------------------------

Dialog::Dialog(int templateId, Dialog* parent) : templateId_(templateId), parentDialog_(parent) {
  hide();
}

Dialog::~Dialog() {
  // Its children go with it; a dialog destroyed while it runs leaves neither
  // its soft keys on the screen nor itself on the modal stack.
  DestroyMenuBar();
  modalStack.erase(std::remove(modalStack.begin(), modalStack.end(), this), modalStack.end());
}

Dialog* Dialog::TopDialog() { return modalStack.empty() ? nullptr : modalStack.back(); }

int Dialog::DoModal() {
  HandheldScreen* screen = HandheldScreen::Instance();
  template_ = FindDialogTemplate(templateId_);
  if (!screen || !template_ || running_) return -1;
  EnsureInputRouter();
  setParent(screen);
  setGeometry(screen->DialogArea());
  setWindowTitle(QString::fromUtf8(template_->caption));
  setFont(TemplateFont());
  setAutoFillBackground(true);
  BuildControls();
  ended_ = false;
  destroyed_ = false;
  result_ = -1;
  running_ = true;
  modalStack.push_back(this);
  raise();
  show();
  // As the framework does for an initialisation that returns true.
  if (OnInitDialog()) FocusFirstControl();
  if (!ended_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  if (!destroyed_) DestroyWindow();
  running_ = false;
  modalStack.erase(std::remove(modalStack.begin(), modalStack.end(), this), modalStack.end());
  hide();
  // The screen must not own a dialog that its creator destroys.
  setParent(nullptr);
  return result_;
}

void Dialog::EndDialog(int result) {
  // The first result wins; later calls, and calls outside a run, are ignored. The call returns at
  // once, and DoModal continues only when control is back in its loop.
  if (!running_ || ended_) return;
  result_ = result;
  ended_ = true;
  if (loop_) loop_->exit(0);
}

void Dialog::DestroyWindow() {
  destroyed_ = true;
  // No tick may reach a window that is being taken down.
  for (auto& [id, timer] : timers_) timer->stop();
  DestroyMenuBar();
  DestroyControls();
}

void Dialog::DestroyMenuBar() { delete menuBar_.data(); }

void Dialog::FocusFirstControl() {
  const std::vector<QWidget*> stops = FocusStops();
  if (!stops.empty()) stops.front()->setFocus();
}

std::vector<QWidget*> Dialog::FocusStops() const {
  std::vector<QWidget*> stops;
  if (!template_) return stops;
  std::vector<const QButtonGroup*> groups;
  for (const ControlTemplate& c : template_->controls) {
    QWidget* control = c.id >= 0 ? Control(c.id) : nullptr;
    if (!control || !Usable(control, this)) continue;
    // Qt takes Tab focus from all but one button of a group; the group takes
    // the focus all the same.
    if (const QButtonGroup* group = RadioGroupOf(control)) {
      if (std::find(groups.begin(), groups.end(), group) != groups.end()) continue;
      groups.push_back(group);
      QAbstractButton* checked = group->checkedButton();
      stops.push_back(checked && Usable(checked, this) ? checked : control);
    } else if (control->focusPolicy() & Qt::TabFocus) {
      stops.push_back(control);
    }
  }
  return stops;
}

bool Dialog::TakeFocusKey(const Message& message) {
  if (message.type != Message::kKeyDown) return false;
  auto* focus = qobject_cast<QWidget*>(message.target);
  const bool smartPhone = IsSmartPhone.load() != 0;
  switch (message.key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      if (message.modifiers & (Qt::ControlModifier | Qt::AltModifier)) return false;
      const bool back = message.key == Qt::Key_Backtab || (message.modifiers & Qt::ShiftModifier);
      return MoveFocus(focus, back ? -1 : 1);
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // A list box of its own moves its selection with them; a spinner's
      // list steps with Left and Right instead.
      auto* list = qobject_cast<QListWidget*>(focus);
      if (!smartPhone || (list && !IsSpinnerList(list))) return false;
      return MoveFocus(focus, message.key == Qt::Key_Up ? -1 : 1);
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
      return smartPhone && MoveRadioCheck(focus, message.key == Qt::Key_Left ? -1 : 1);
    default:
      return false;
  }
}

bool Dialog::MoveFocus(QWidget* focus, int step) {
  const std::vector<QWidget*> stops = FocusStops();
  const int count = static_cast<int>(stops.size());
  if (count == 0) return false;
  // From outside the dialog's stops (the dialog beneath, say) the first key
  // goes to the first or the last stop.
  int at = -1;
  for (int i = 0; i < count && at < 0; ++i) {
    QButtonGroup* group = RadioGroupOf(stops[i]);
    if (focus && (stops[i] == focus || stops[i]->isAncestorOf(focus) || (group && group == RadioGroupOf(focus))))
      at = i;
  }
  const int next = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
  FocusControl(stops[static_cast<size_t>(next)], step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool Dialog::MoveRadioCheck(QWidget* focus, int step) {
  auto* radio = qobject_cast<QRadioButton*>(focus);
  QButtonGroup* group = radio ? radio->group() : nullptr;
  if (!group || !IsDialogOrChild(radio, this)) return false;
  const QList<QAbstractButton*> buttons = group->buttons();
  const int count = static_cast<int>(buttons.size());
  const int at = static_cast<int>(buttons.indexOf(radio));
  for (int i = 1; i < count; ++i) {
    QAbstractButton* next = buttons[(at + step * i + count * i) % count];
    if (!Usable(next, this)) continue;
    FocusControl(next, step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    next->click();
    break;
  }
  return true;
}

void Dialog::FocusControl(QWidget* control, Qt::FocusReason reason) {
  // As Qt's own Tab does: the style then marks the control that has the
  // focus, and the scroll area brings it into sight.
  window()->setAttribute(Qt::WA_KeyboardFocusChange);
  control->setFocus(reason);
  if (auto* area = findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly)) area->ensureWidgetVisible(control);
}

QWidget* Dialog::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.data();
}

void Dialog::SendCommand(int id) {
  if (!running_) return;
  // OnCommand sees IDOK and IDCANCEL first as well; returning true for them keeps OnOK or OnCancel
  // from being called.
  if (OnCommand(id)) return;
  if (id == IDOK) OnOK();
  else if (id == IDCANCEL) OnCancel();
}

bool Dialog::OnCommand(int) { return false; }
void Dialog::OnTimer(int) {}
bool Dialog::PreTranslateMessage(const Message&) { return false; }

bool Dialog::Dispatch(const Message& message) {
  if (!running_ || ended_) return false;
  if (PreTranslateMessage(message)) return true;
  return !ended_ && TakeFocusKey(message);
}

ViewRect Dialog::WindowRect() const {
  HandheldScreen* screen = HandheldScreen::Instance();
  // mapTo needs the screen as an ancestor, which it is only during a run; before and after, the
  // widget's own position has to do.
  const QPoint origin = screen && parentWidget() ? mapTo(screen, QPoint(0, 0)) : pos();
  return ToViewRect(QRect(origin, size()));
}

ViewRect Dialog::ScreenToClient(const ViewRect& rect) const {
  const ViewRect window = WindowRect();
  return ViewRect{rect.left - window.left, rect.top - window.top, rect.right - window.left,
                  rect.bottom - window.top};
}

void Dialog::CenterWindow() {
  HandheldScreen* screen = HandheldScreen::Instance();
  if (!screen) return;
  const QRect area = screen->DialogArea();
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void Dialog::SetTimer(int id, int periodMs) {
  QTimer*& timer = timers_[id];
  if (!timer) {
    timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this, id] {
      if (running_ && !ended_) OnTimer(id);
    });
  }
  timer->start(periodMs);
}

void Dialog::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

bool Dialog::HasTimer(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive();
}

bool Dialog::CreateMenuBar(int menuBarId) {
  const MenuBarTemplate* bar = FindMenuBar(menuBarId);
  const MenuTemplate* menu = bar ? FindMenu(bar->menuId) : nullptr;
  if (!bar || !menu || !HandheldScreen::Instance()) return false;
  DestroyMenuBar();
  menuBar_ = new SoftKeyBar(this, *bar, *menu);
  menuBar_->raise();
  menuBar_->show();
  return true;
}

void Dialog::OverrideBackKey() {
  if (menuBar_) menuBar_->SetBackKeyOverridden(true);
}

void Dialog::RestoreBackKey() {
  if (menuBar_) menuBar_->SetBackKeyOverridden(false);
}

void Dialog::SendBackToFocusWindow() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !IsDialogOrChild(focus, this)) return;
  // sendEvent passes through the input router too, so PreTranslateMessage sees these as ordinary
  // Backspace keys and not as the Back hot key again.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
  QCoreApplication::sendEvent(focus, &press);
  QCoreApplication::sendEvent(focus, &release);
}

QFont Dialog::TemplateFont() const {
  QFont font;
  if (template_) {
    const QString name = QString::fromUtf8(template_->fontName);
    font = QFont(name == "System" ? QStringLiteral("DejaVu Sans") : name);
    if (name.contains("Times")) font.setStyleHint(QFont::Serif);
    // Points to pixels at 96 per inch, rounded to nearest: 8 points give (768 + 36) / 72 = 11.
    font.setPixelSize(std::max(1, (template_->fontPoints * 96 + 36) / 72));
  }
  return font;
}

QRect Dialog::DialogUnitsToPixels(int x, int y, int width, int height) const {
  const QFontMetrics metrics(TemplateFont());
  // The handheld's dialog manager averages the widths of the 52 letters
  // rather than taking the font's own average, which may be narrower.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Half of the letters' width per 26, rounded: a sum of 338 for 52 letters averages 6.5, and (13
  // + 1) / 2 gives 7.
  const int baseX = std::max(1, (letters / 26 + 1) / 2);
  const int baseY = std::max(1, metrics.height());
  // A horizontal unit is a quarter of baseX, a vertical one an eighth of baseY. Multiplying first
  // loses less to integer division: 50 units at baseX 7 are 87 pixels.
  return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

void Dialog::BuildControls() {
  DestroyControls();
  controlParent_ = this;
  if (template_->verticalScrollBar) {
    auto* area = new QScrollArea(this);
    area->setGeometry(rect());
    area->setFrameShape(QFrame::NoFrame);
    // A tap between the controls leaves the focus where it is.
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(area);
    content->resize(width() - area->verticalScrollBar()->sizeHint().width(),
                    DialogUnitsToPixels(0, 0, 0, template_->height).height());
    area->setWidget(content);
    area->show();
    controlParent_ = content;
  }
  QButtonGroup* group = nullptr;
  QWidget* previous = nullptr;
  for (const ControlTemplate& c : template_->controls) {
    const QString text = QString::fromUtf8(c.text);
    QWidget* widget = nullptr;
    switch (c.kind) {
      case ControlKind::kStatic: {
        auto* label = new QLabel(text, controlParent_);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setAutoFillBackground(true);
        widget = label;
        break;
      }
      case ControlKind::kPushButton:
        widget = new QPushButton(text, controlParent_);
        widget->setFocusPolicy(Qt::NoFocus);
        break;
      case ControlKind::kEdit: {
        auto* edit = new QLineEdit(controlParent_);
        if (c.style & kStylePassword) edit->setEchoMode(QLineEdit::Password);
        widget = edit;
        break;
      }
      case ControlKind::kListBox: {
        auto* list = new ListBox(controlParent_);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        if (!(c.style & kStyleVScroll)) list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        widget = list;
        break;
      }
      case ControlKind::kCheckBox:
        widget = new QCheckBox(text, controlParent_);
        break;
      case ControlKind::kRadioButton: {
        auto* radio = new QRadioButton(text, controlParent_);
        if ((c.style & kStyleGroup) || !group) group = new QButtonGroup(radio);
        group->addButton(radio);
        widget = radio;
        break;
      }
      case ControlKind::kGroupBox:
        widget = new QGroupBox(text, controlParent_);
        widget->lower();
        break;
      case ControlKind::kUpDown:
        widget = new UpDownControl(qobject_cast<QListWidget*>(previous), c.style & kStyleWrap, controlParent_);
        break;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      const int id = c.id;
      if (id > 0) connect(button, &QAbstractButton::clicked, this, [this, id] { SendCommand(id); });
    }
    widget->setGeometry(DialogUnitsToPixels(c.x, c.y, c.width, c.height));
    widget->setVisible(!(c.style & kStyleHidden));
    if (c.id >= 0) {
      widget->setObjectName(QString::number(c.id));
      controls_[c.id] = widget;
    }
    previous = widget;
  }
}

void Dialog::DestroyControls() {
  controls_.clear();
  controlParent_ = nullptr;
  // Each child takes its own children along (the scroll area its controls).
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

namespace {
// update() only schedules a repaint, so nothing is drawn during the walk.
void RepaintWindowTree(QWidget* window) {
  if (window->isVisible()) window->update();
  for (QObject* child : window->children())
    if (auto* widget = qobject_cast<QWidget*>(child)) RepaintWindowTree(widget);
}
}  // namespace

void RepaintWindowsAbove(const Dialog* dialog) {
  HandheldScreen* screen = HandheldScreen::Instance();
  if (!screen || !dialog) return;
  // Qt keeps a widget's children in stacking order, lowest first, so those after the dialog lie
  // above it. If the dialog is not on the screen, no child qualifies and only the other top-level
  // windows are repainted.
  bool above = false;
  for (QObject* child : screen->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    if (widget == dialog) above = true;
    else if (above) RepaintWindowTree(widget);
  }
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != screen && window->isVisible()) RepaintWindowTree(window);
}

}  // namespace ui
