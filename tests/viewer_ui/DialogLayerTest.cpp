/*
 * Exercises the dialog layer on a simulated handheld screen, from template controls, soft keys,
 * popups and timers to message boxes, the cover test and the single-instance check. The dialog
 * tests pass a RecordingDialog to RunModal with a callback that sends Qt key and mouse events
 * while the dialog runs, and the run ends through EndDialog, a cancelling key or the closing of
 * the screen. What the dialog recorded on the way is compared with what the input should have
 * caused. Some cover tests overwrite the global DialogRect and install a probe, and these put both
 * back so that later tests start from the usual state.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <limits>

#include "resources/ResourceIds.h"
#include "tests/viewer_ui/UiTestSupport.h"
#include "viewer/ui/CoverTest.h"
#include "viewer/ui/Dialog.h"
#include "viewer/ui/SingleInstance.h"

namespace {

using namespace res;
using ui::Message;

constexpr int kTestTimer = 1;

// A dialog of the viewing dialog's template that records what reaches it.
class RecordingDialog : public ui::Dialog {
 public:
  explicit RecordingDialog(Dialog* parent = nullptr) : Dialog(kViewingDialogTemplate, parent) {}
  // This switch and the two below it are read in OnInitDialog, so a test has to set them before it
  // calls RunModal.
  bool makeMenuBar = true;
  bool takeBackKey = false;
  int timerPeriod = 0;
  std::vector<int> commands;
  std::vector<Message> messages;
  int ticks = 0;
  bool destroyed = false;

 protected:
  bool OnInitDialog() override {
    // Without a menu bar the set-up ends here, so takeBackKey and timerPeriod have no effect when
    // makeMenuBar is false.
    if (!makeMenuBar || !CreateMenuBar(kViewingMenuBar)) return true;
    if (takeBackKey) OverrideBackKey();
    if (timerPeriod) SetTimer(kTestTimer, timerPeriod);
    return true;
  }
  // Records the command and returns false, which leaves it to the base class. The nested-dialog
  // test needs both halves: Escape appears here as IDCANCEL and still ends the run.
  bool OnCommand(int id) override {
    commands.push_back(id);
    return false;
  }
  void OnTimer(int) override { ++ticks; }
  // Returning false lets the message go on after it is noted. Were it true, input could be
  // recorded without having its normal effect, such as a button click becoming a command.
  bool PreTranslateMessage(const Message& message) override {
    messages.push_back(message);
    return false;
  }
  // The flag is set before the base class tears the window down. Nothing clears it, so it stays
  // true if the same object is run again.
  void DestroyWindow() override {
    destroyed = true;
    Dialog::DestroyWindow();
  }
};

class DialogLayerTest : public ::testing::Test {
 protected:
  // Built anew for each test, as GoogleTest makes a fresh fixture object every time. Tests that
  // need another size cannot use this fixture and create their own screen.
  ui::HandheldScreen screen{QSize(240, 320)};
  void SetUp() override { screen.show(); }
};

TEST_F(DialogLayerTest, TemplateControlsKeepTheirIdsTextsAndVisibility) {
  RecordingDialog dialog;
  struct Expected { int id; const char* text; bool visible; };
  // The two zoom buttons are the ones the template hides, so they must exist and carry their texts
  // while not being visible.
  const Expected expected[] = {
      {kSiteCaption, "Site Info", true}, {kStatusLine, "Ver 2.24.0", true}, {kPtzUpButton, "/\\", true},
      {kPtzDownButton, "V", true},       {kPtzRightButton, ">", true},       {kPtzLeftButton, "<", true},
      {kZoomInButton, "ZI", false},      {kZoomOutButton, "ZO", false},      {kOutput1Button, "IO 1", true},
      {kOutput2Button, "IO 2", true},
  };
  RunModal(dialog, [&] {
    // The dialog ends where the soft-key bar begins, not at the screen's bottom edge of 320.
    EXPECT_EQ(dialog.WindowRect().bottom, 320 - ui::kSoftKeyBarHeight);
    for (const Expected& e : expected) {
      QWidget* control = dialog.Control(e.id);
      ASSERT_NE(control, nullptr) << e.id;
      EXPECT_EQ(control->objectName(), QString::number(e.id));
      EXPECT_EQ(control->isVisible(), e.visible) << e.id;
      // The cast below has to match the widget's class, because qobject_cast gives null for a
      // wrong one and text() would then be called on null. A new row that is neither of these two
      // labels nor a push button needs a branch of its own.
      const bool label = e.id == kSiteCaption || e.id == kStatusLine;
      QString text = label ? qobject_cast<QLabel*>(control)->text() : qobject_cast<QPushButton*>(control)->text();
      EXPECT_EQ(text, QString::fromUtf8(e.text));
    }
    EXPECT_EQ(dialog.Control(999), nullptr);
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_TRUE(dialog.destroyed);
}

TEST_F(DialogLayerTest, TeardownTakesTheWindowsChildrenAlongAndANewRunBuildsThemAnew) {
  // One object serves both runs, which is the point of the test: whatever the first teardown left
  // behind would show in the second run's counts.
  RecordingDialog dialog;
  dialog.timerPeriod = 1000;
  qsizetype firstRun = 0;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RunModal(dialog, [&] {
      const qsizetype children = dialog.findChildren<QWidget*>().size();
      if (run == 0) firstRun = children;
      EXPECT_EQ(children, firstRun);
      // The bar is looked for under the screen, not the dialog, so the dialog's own child count
      // would not reveal a leftover bar.
      EXPECT_EQ(screen.findChildren<ui::SoftKeyBar*>().size(), 1);
      EXPECT_TRUE(dialog.HasTimer(kTestTimer));
      dialog.EndDialog(ui::IDOK);
    });
    EXPECT_TRUE(dialog.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(dialog.Control(kSiteCaption), nullptr);
    EXPECT_TRUE(screen.findChildren<ui::SoftKeyBar*>().isEmpty());
    EXPECT_FALSE(dialog.HasTimer(kTestTimer));
  }
  // Keeps the comparison of the two runs from passing emptily: with no children at all, 0 would
  // equal 0 both times.
  EXPECT_GE(firstRun, 10);
}

TEST_F(DialogLayerTest, SoftKeysOpenTheOperatePopupAndSendSite) {
  RecordingDialog dialog;
  RunModal(dialog, [&] {
    ui::SoftKeyBar* bar = dialog.MenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->LeftKey()->text(), "Operate");
    EXPECT_EQ(bar->RightKey()->text(), "Site");
    EXPECT_EQ(bar->geometry(), screen.SoftKeyArea());

    QTest::keyClick(&screen, Qt::Key_F2);
    EXPECT_EQ(dialog.commands, std::vector<int>{kSiteCommand});

    // Press and release are sent apart so that the drop-down can be looked at while the key is
    // still down, and so that each half gives its own hot-key message, checked further below.
    QTest::keyPress(&screen, Qt::Key_F1);
    QMenu* open = bar->OpenDropDown();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->title(), "Operate");
    QTest::keyRelease(&screen, Qt::Key_F1);
    // The popup's own items and its sub-popups, with their commands.
    std::vector<std::pair<int, const char*>> items = {
        {kSnapshotCommand, "Snapshot"},      {kStartCommand, "Start"},           {kStopCommand, "Stop"},
        {kGprsCommand, "GPRS / 3G"},         {kPtzControlCommand, "PTZ Control"}, {kExitCommand, "Exit"},
        {ChannelCommand(1), "Channel 1"},    {ChannelCommand(16), "Channel 16"}, {kChannelAllCommand, "Channel All"},
        {StreamCommand(1), "Stream 1"},      {StreamCommand(16), "Stream 16"},   {kInfoShowCommand, "Show"},
        {kInfoHideCommand, "Hide"}};
    for (auto [id, text] : items) {
      // Menu actions carry their command id in decimal as object name. findChild searches
      // recursively, so entries of the sub-popups are found from the drop-down as well.
      QAction* action = open->findChild<QAction*>(QString::number(id));
      ASSERT_NE(action, nullptr) << id;
      EXPECT_EQ(action->text(), text);
    }
    open->findChild<QAction*>(QString::number(kStartCommand))->trigger();
    EXPECT_EQ(dialog.commands, (std::vector<int>{kSiteCommand, kStartCommand}));

    // The left key's press and release are the soft-key hot key.
    std::vector<bool> hotKeyUps;
    for (const Message& m : dialog.messages)
      if (m.type == Message::kHotKey && m.hotKeyId == ui::kHotKeySoft1 && m.key == ui::VK_TSOFT1)
        hotKeyUps.push_back(m.keyUp);
    // Press first, then release: keyUp is false for the first message and true for the second. A
    // repeated or missing message changes the length and fails too.
    EXPECT_EQ(hotKeyUps, (std::vector<bool>{false, true}));

    // A tap on the right key is its command too.
    QTest::mouseClick(bar->RightKey(), Qt::LeftButton);
    EXPECT_EQ(dialog.commands.back(), kSiteCommand);
    dialog.EndDialog(ui::IDOK);
  });
  EXPECT_EQ(dialog.MenuBar(), nullptr);
}

TEST_F(DialogLayerTest, PopupsStayOnTheScreenAndLongOnesScroll) {
  // Moves the screen away from the desktop's origin, so that global and screen-relative
  // coordinates differ. A popup placed with the wrong kind would otherwise still seem to fit.
  screen.move(30, 40);
  // Menu geometry is global, hence the mapped corner. The size is the dialog area's, a stricter
  // limit than the whole screen used for message boxes below.
  const QRect area(screen.mapToGlobal(QPoint(0, 0)), screen.DialogArea().size());
  RecordingDialog dialog;
  RunModal(dialog, [&] {
    const struct {
      const char* popup;
      int downs;  // from the top of Operate to the popup
      int entries;
      int last;   // the command of its last entry
    } popups[] = {{"Change Channel", 5, 17, kChannelAllCommand},
                   {"Change Stream", 6, 16, StreamCommand(16)},
                   {"Info", 8, 2, kInfoHideCommand}};
    // Each pass opens the drop-down afresh, walks to one sub-popup, goes through its entries and
    // ends by choosing the last with Return.
    for (const auto& p : popups) {
      SCOPED_TRACE(p.popup);
      QTest::keyClick(&screen, Qt::Key_F1);
      QMenu* operate = dialog.MenuBar()->OpenDropDown();
      ASSERT_NE(operate, nullptr);
      EXPECT_TRUE(area.contains(operate->geometry()));
      for (int i = 0; i < p.downs; ++i) QTest::keyClick(operate, Qt::Key_Down);
      QTest::keyClick(operate, Qt::Key_Right);
      auto* popup = operate->findChild<ui::ScreenMenu*>(p.popup);
      ASSERT_NE(popup, nullptr);
      ASSERT_TRUE(popup->isVisible());
      const QList<QAction*> entries = popup->actions();
      // Splits the table into popups that must scroll (17 and 16 entries) and the one that need
      // not (2 entries).
      if (p.entries > 10) {
        // Too long for the screen: the arrow scrolls, and goes on when pressed.
        ASSERT_LT(popup->ShownEntries().size(), entries.size());
        QTest::mouseClick(popup->findChild<QToolButton*>("scroll-down"), Qt::LeftButton);
        // One click scrolls by one entry: the first shown goes from entries[0] to entries[1], and
        // the click on the other arrow brings entries[0] back.
        EXPECT_EQ(popup->ShownEntries().front(), entries[1]);
        QTest::mouseClick(popup->findChild<QToolButton*>("scroll-up"), Qt::LeftButton);
        EXPECT_EQ(popup->ShownEntries().front(), entries[0]);
      }
      // Down to the last entry: each one reached shows, inside the screen.
      for (int i = 0; i < 2 * p.entries && popup->activeAction() != entries.back(); ++i) {
        // The loop is capped at twice the entry count, 34 presses for 17 entries, so a popup that
        // never reaches its last entry fails below instead of looping for ever.
        QTest::keyClick(popup, Qt::Key_Down);
        QAction* active = popup->activeAction();
        ASSERT_NE(active, nullptr);
        const std::vector<QAction*> shown = popup->ShownEntries();
        // Being active is not enough: a chosen entry that was scrolled out of sight would be
        // missing from ShownEntries, so the popup has to scroll along with the selection.
        EXPECT_NE(std::find(shown.begin(), shown.end(), active), shown.end()) << i;
        EXPECT_TRUE(popup->rect().contains(popup->actionGeometry(active))) << i;
        EXPECT_TRUE(area.contains(popup->geometry())) << i;
      }
      EXPECT_EQ(popup->activeAction()->objectName(), QString::number(p.last));
      // Round at the ends, as a menu does, and back.
      QTest::keyClick(popup, Qt::Key_Down);
      EXPECT_EQ(popup->activeAction(), entries.front());
      // Going round must also move the visible part, from the end of the list to its start, and
      // the Up that follows moves it back again.
      EXPECT_EQ(popup->ShownEntries().front(), entries.front());
      QTest::keyClick(popup, Qt::Key_Up);
      EXPECT_EQ(popup->activeAction(), entries.back());
      EXPECT_EQ(popup->ShownEntries().back(), entries.back());
      QTest::keyClick(popup, Qt::Key_Return);
      EXPECT_EQ(dialog.commands.back(), p.last);
    }
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(DialogLayerTest, BackKeyCancelsUnlessTakenOver) {
  RecordingDialog plain;
  // The callback never calls EndDialog, so the run can only end through the Back key, and IDCANCEL
  // is its result.
  EXPECT_EQ(RunModal(plain, [&] { QTest::keyClick(&screen, Qt::Key_Escape); }), ui::IDCANCEL);

  RecordingDialog taking;
  taking.takeBackKey = true;
  const int result = RunModal(taking, [&] {
    QTest::keyClick(&screen, Qt::Key_Escape);
    // With the key taken over, the press is reported as a hot key but does not end the dialog, so
    // the test ends it with IDOK.
    EXPECT_TRUE(taking.Running());
    taking.EndDialog(ui::IDOK);
  });
  EXPECT_EQ(result, ui::IDOK);
  int backs = 0;
  for (const Message& m : taking.messages)
    if (m.type == Message::kHotKey && m.hotKeyId == ui::kHotKeyBack && m.key == ui::VK_TBACK) ++backs;
  EXPECT_EQ(backs, 2);  // press and release
}

TEST_F(DialogLayerTest, KeysStylusAndButtonsReachTheDialog) {
  RecordingDialog dialog;
  RunModal(dialog, [&] {
    QTest::keyClick(&screen, Qt::Key_Return);
    auto* button = dialog.ControlAs<QPushButton>(kOutput1Button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Return was pressed before the click, yet one command is expected: the key reaches the dialog
    // as messages and does not set off a button.
    EXPECT_EQ(dialog.commands, std::vector<int>{kOutput1Button});
    std::vector<Message::Type> types;
    for (const Message& m : dialog.messages) types.push_back(m.type);
    EXPECT_EQ(types, (std::vector<Message::Type>{Message::kKeyDown, Message::kKeyUp, Message::kLButtonDown,
                                                 Message::kLButtonUp}));
    EXPECT_EQ(dialog.messages[0].key, Qt::Key_Return);

    // A control that does not take the stylus or a key passes it on to the
    // dialog beneath it: still one message each.
    dialog.messages.clear();
    QWidget* caption = dialog.Control(kSiteCaption);
    QTest::mouseClick(caption, Qt::LeftButton);
    QTest::keyClick(caption, Qt::Key_5);
    types.clear();
    for (const Message& m : dialog.messages) types.push_back(m.type);
    EXPECT_EQ(types, (std::vector<Message::Type>{Message::kLButtonDown, Message::kLButtonUp, Message::kKeyDown,
                                                 Message::kKeyUp}));
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(DialogLayerTest, TimerTicksOnlyWhileRunningAndNestedDialogTakesTheInput) {
  RecordingDialog below;
  below.timerPeriod = 5;
  RunModal(below, [&] {
    // Waits for two ticks rather than a fixed time, with a generous limit, so a slow machine does
    // not fail a timer of 5 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return below.ticks >= 2; }, 5000));
    RecordingDialog above(&below);
    RunModal(above, [&] {
      EXPECT_EQ(ui::Dialog::TopDialog(), &above);
      QTest::keyClick(&screen, Qt::Key_F2);
      QTest::keyClick(&screen, Qt::Key_Escape);
    });
    EXPECT_EQ(above.commands, (std::vector<int>{kSiteCommand, ui::IDCANCEL}));
    // The keys went to the screen while the nested dialog was on top, so none of their commands
    // may show up in the dialog underneath.
    EXPECT_TRUE(below.commands.empty());
    EXPECT_EQ(ui::Dialog::TopDialog(), &below);
    below.KillTimer(kTestTimer);
    const int ticks = below.ticks;
    // 30 ms is six periods of the 5 ms timer, enough for a timer that was not really stopped to
    // raise the count.
    QTest::qWait(30);
    EXPECT_EQ(below.ticks, ticks);
    below.EndDialog(ui::IDOK);
  });
}

TEST_F(DialogLayerTest, WithoutAMenuBarTheDialogHasNoSoftKeys) {
  RecordingDialog dialog;
  dialog.makeMenuBar = false;
  RunModal(dialog, [&] {
    EXPECT_EQ(dialog.MenuBar(), nullptr);
    // The same key gives kSiteCommand in the tests with a menu bar. Here there is no bar to turn
    // it into a command.
    QTest::keyClick(&screen, Qt::Key_F2);
    EXPECT_TRUE(dialog.commands.empty());
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(DialogLayerTest, ClosingTheScreenCancelsEveryRunningDialog) {
  RecordingDialog below;
  int aboveResult = 0;
  const int belowResult = RunModal(below, [&] {
    RecordingDialog above(&below);
    // The inner RunModal runs inside the outer one's callback, and neither calls EndDialog.
    // Closing the screen must therefore end both loops, the inner one first.
    aboveResult = RunModal(above, [&] { screen.close(); });
  });
  EXPECT_EQ(aboveResult, ui::IDCANCEL);
  EXPECT_EQ(belowResult, ui::IDCANCEL);
}

// On a small screen the Operate drop-down itself scrolls, and it opens with
// no entry chosen: Up goes to its last entry, Exit, out of sight until then.
TEST(SmallScreenTest, UpInAFreshlyOpenedScrollingMenuGoesToItsLastEntry) {
  ui::HandheldScreen screen{QSize(176, 220)};
  screen.show();
  RecordingDialog dialog;
  RunModal(dialog, [&] {
    QTest::keyClick(&screen, Qt::Key_F1);
    auto* operate = qobject_cast<ui::ScreenMenu*>(dialog.MenuBar()->OpenDropDown());
    ASSERT_NE(operate, nullptr);
    const QList<QAction*> entries = operate->actions();
    // Precondition of the test: if the whole menu fitted, the last entry would already be visible
    // and Up would prove nothing about scrolling.
    ASSERT_LT(operate->ShownEntries().size(), entries.size()) << "the drop-down must scroll here";
    ASSERT_EQ(operate->activeAction(), nullptr);
    QTest::keyClick(operate, Qt::Key_Up);
    ASSERT_NE(operate->activeAction(), nullptr);
    EXPECT_EQ(operate->activeAction()->objectName(), QString::number(kExitCommand));
    EXPECT_EQ(operate->ShownEntries().back(), entries.back());
    QTest::keyClick(operate, Qt::Key_Return);
    EXPECT_EQ(dialog.commands, std::vector<int>{kExitCommand});
    dialog.EndDialog(ui::IDOK);
  });
}

TEST_F(DialogLayerTest, MessageBoxesShowTheirTextAsItIsInsideTheScreen) {
  screen.move(30, 40);
  const QRect area(screen.mapToGlobal(QPoint(0, 0)), screen.size());
  // A sentence that wraps at spaces, a path with no space to break at, and a text whose markup,
  // place marker and line break must come through untouched.
  const QString texts[] = {
      "The port must be a number from 1 to 65535.",
      "The site list /home/someone/a-rather-long-folder-name/SITE_LIST_USER.DAT could not be read: Permission "
      "denied. Changes to the sites will not be saved over it.",
      "<b>Gate</b> %1\nnext line",
  };
  for (const QString& text : texts) {
    for (unsigned type : {ui::kMbOk, ui::kMbIconHand}) {
      SCOPED_TRACE(text.toStdString());
      CheckMessageBox([&] { EXPECT_EQ(ui::AppMessageBox(nullptr, text, type), ui::IDOK); }, [&](QDialog& box) {
        EXPECT_TRUE(area.contains(box.geometry())) << box.geometry().x() << "," << box.geometry().y() << " "
                                                   << box.width() << "x" << box.height();
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8(ui::kApplicationName));
        const QLabel* label = box.findChild<QLabel*>("text");
        ASSERT_NE(label, nullptr);
        // In plain text the b tags appear as typed. With automatic format detection Qt could take
        // them as markup and drop them from view.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Broken into lines that fit, with nothing of the text lost or added.
        for (const QString& line : label->text().split('\n'))
          EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
        // Wrapping may put a line break where a space was, so both are removed from each side
        // before comparing: "a b" and "a\nb" both become "ab".
        EXPECT_EQ(QString(label->text()).remove('\n').remove(' '), QString(text).remove('\n').remove(' '));
      });
    }
  }
}

TEST(ShellTest, WrappingKeepsTheTextsOwnLineBreaksOnceEach) {
  const QFont font = QApplication::font();
  const std::pair<QString, QString> cases[] = {
      {"", ""}, {"one", "one"}, {"one\ntwo", "one\ntwo"}, {"one\n\ntwo", "one\n\ntwo"}, {"one\n", "one\n"},
  };
  // The width of 1000 is far more than these short texts need, so the breaks in the result can
  // only be the text's own, including a blank line and a trailing break.
  for (const auto& [text, wrapped] : cases) EXPECT_EQ(ui::WrapText(text, font, 1000), wrapped) << text.toStdString();
}

TEST(ScreenSizeTest, ParsesWidthByHeight) {
  struct Case { const char* text; bool ok; int w, h; };
  // Accepted are either case of the separator and widths that are not round. Refused are a missing
  // or a third number, zero, a negative, letters, and a height as small as 20.
  const Case cases[] = {{"240x320", true, 240, 320}, {"480X640", true, 480, 640}, {"243x320", true, 243, 320},
                        {"240", false, 0, 0},        {"0x320", false, 0, 0},       {"240x20", false, 0, 0},
                        {"-5x320", false, 0, 0},     {"axb", false, 0, 0},         {"240x320x1", false, 0, 0}};
  for (const Case& c : cases) {
    QSize size;
    EXPECT_EQ(ui::ParseScreenSize(c.text, &size), c.ok) << c.text;
    // The size is compared only after success, so the test sets no rule for what a refused text
    // leaves in it.
    if (c.ok) {
      EXPECT_EQ(size, QSize(c.w, c.h)) << c.text;
    }
  }
}

// Stands in for the window lookup: it gives a scripted owner and notes each point asked for. It
// installs itself when built and removes itself when destroyed, so its lifetime must cover the
// calls under test, and two should not overlap.
class ScriptedProbe : public ui::CoverProbe {
 public:
  ScriptedProbe() { ui::SetCoverProbe(this); }
  ~ScriptedProbe() override { ui::SetCoverProbe(nullptr); }
  ui::CoverOwner owner = ui::CoverOwner::kOtherProgram;
  std::vector<std::pair<int, int>> points;
  ui::CoverOwner At(const QWidget*, int x, int y) override {
    points.emplace_back(x, y);
    return owner;
  }
};

TEST(CoverTest, WindowAtCornerAsksForTheCornersPoint) {
  // DialogRect is global and outlives the test, so it is saved here and put back at the end.
  const ViewRect saved = DialogRect;
  DialogRect = ViewRect{5, 7, 245, 301};
  ScriptedProbe probe;
  // The points lie inside the rectangle {5, 7, 245, 301}. Corner 0 is one unit in, (5+1, 7+1) =
  // (6, 8), while the others are ten units in, such as corner 1 at (245-10, 7+10) = (235, 17).
  // Numbers out of range still give a point: 4 that of corner 0, -1 that of corner 3.
  const struct {
    int corner;
    std::pair<int, int> point;
  } cases[] = {{0, {6, 8}}, {1, {235, 17}}, {2, {15, 291}}, {3, {235, 291}}, {4, {6, 8}}, {-1, {235, 291}}};
  for (const auto& c : cases) {
    // Cleared for each case so that the comparison also proves that one call asks for exactly one
    // point.
    probe.points.clear();
    EXPECT_EQ(ui::WindowAtCorner(c.corner, nullptr), ui::CoverOwner::kOtherProgram);
    EXPECT_EQ(probe.points, (std::vector<std::pair<int, int>>{c.point})) << c.corner;
  }
  DialogRect = saved;
}

TEST(CoverTest, CountsOtherProgramsOnlyAndSaturates) {
  const ViewRect saved = DialogRect;
  DialogRect = ViewRect{0, 0, 240, 294};
  ScriptedProbe probe;
  int16_t count = 0;
  // The probe answers kOtherProgram for each corner, so every call adds one and the count ends at
  // 4.
  for (int16_t corner = 0; corner < 4; ++corner) ui::UpdateCoverCount(&count, corner, nullptr);
  EXPECT_EQ(count, 4);

  probe.owner = ui::CoverOwner::kThisProcess;
  // A single answer other than kOtherProgram sets the count back to 0 instead of lowering it by
  // one, so only an unbroken row of covered answers adds up.
  EXPECT_EQ(ui::UpdateCoverCount(&count, 0, nullptr), 0);
  probe.owner = ui::CoverOwner::kOtherProgram;
  // Starts at 32766: the first call reaches 32767 and the second must stay there, since wrapping
  // round to a negative number would lose the count.
  count = std::numeric_limits<int16_t>::max() - 1;
  ui::UpdateCoverCount(&count, 0, nullptr);
  EXPECT_EQ(ui::UpdateCoverCount(&count, 0, nullptr), std::numeric_limits<int16_t>::max());
  probe.owner = ui::CoverOwner::kDialog;
  EXPECT_EQ(ui::UpdateCoverCount(&count, 0, nullptr), 0);

  // The corners are taken in a cycle from 0 to 3, so 3 is followed by 0.
  EXPECT_EQ(ui::NextCoverCorner(2), 3);
  EXPECT_EQ(ui::NextCoverCorner(3), 0);
  DialogRect = saved;
}

TEST(CoverTest, DefaultProbeSeesNothingCovered) {
  // Starts above zero so that the expected 0 shows a reset and not merely an untouched count. No
  // probe may be installed at this point, which is why ScriptedProbe removes itself.
  int16_t count = 5;
  EXPECT_EQ(ui::UpdateCoverCount(&count, 1, nullptr), 0);
}

TEST(SingleInstanceTest, SecondStartWakesTheFirstAndEnds) {
  // The process id keeps test runs that happen at the same time from finding each other's
  // instance.
  const QString key = QStringLiteral("ipcam-viewer-test-%1").arg(QCoreApplication::applicationPid());
  ui::SingleInstance first(key);
  ASSERT_TRUE(first.Start());
  // The spy has to be connected before the second start, or it could miss the signal.
  QSignalSpy woken(&first, &ui::SingleInstance::activationRequested);
  ui::SingleInstance second(key);
  EXPECT_FALSE(second.Start());
  // The wake-up arrives through the event loop, so the test keeps that loop turning until it has
  // come once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return woken.count() == 1; }, 5000));
  // A first instance on its way out lets a later start run.
  first.Stop();
  // Uses the same key as the other two. It can start because the first has stopped and the second
  // never got to run.
  ui::SingleInstance third(key);
  EXPECT_TRUE(third.Start());
}

TEST(ShellTest, FreeMemoryComesFromTheKernel) {
  const uint64_t available = ui::AvailablePhysicalMemory();
  // The real amount varies by machine, so only the two extremes, 0 and the largest 64-bit value,
  // are ruled out.
  EXPECT_GT(available, 0u);
  EXPECT_LT(available, std::numeric_limits<uint64_t>::max());
}

}  // namespace
