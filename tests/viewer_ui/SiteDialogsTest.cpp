/*
 * Drives the site list dialog, the site editor and the viewing dialog's Site command through real
 * key presses and taps on an offscreen handheld screen. A test fills the shared SiteList or the
 * user file, runs a dialog modally with a script, and then checks the dialog's result, SiteList,
 * the bytes on disk and the recorded message boxes. Dialogs nest: the script for an inner dialog
 * is armed with WhenOnTop before the key that opens it, because that key does not return until the
 * inner dialog has ended. The dialogs also read IsSmartPhone and DialogRect, so the fixture sets
 * these before a test runs. The cover tests replace the probe that tells a dialog who owns a point
 * on the screen.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/viewer/TempFolder.h"
#include "tests/viewer_ui/UiTestSupport.h"
#include "viewer/PictureState.h"
#include "viewer/SiteForm.h"
#include "viewer/SiteList.h"
#include "platform/Clock.h"
#include "resources/ResourceIds.h"
#include "tests/support/RefusingPort.h"
#include "viewer/dialogs/MainDialog.h"
#include "viewer/ui/CoverTest.h"
#include "viewer/dialogs/SiteEditDialog.h"
#include "viewer/dialogs/SiteListDialog.h"

namespace {

using enum res::SiteEditControlId;
using enum res::SiteListControlId;

// Builds on NewSiteRecord so that fields a test does not name hold the defaults. The host is
// filled in by default because the editor refuses OK on a site without one.
SiteRecord Site(const char16_t* name, const char16_t* host = u"cam.local") {
  SiteRecord site = NewSiteRecord();
  SetFieldText(site.name, name);
  SetFieldText(site.host, host);
  return site;
}

// Compares whole records, including the bytes behind a text's end and fields that no control
// shows. A stray byte left in a text field therefore counts as a difference.
bool SameBytes(const SiteRecord& a, const SiteRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// For tests that care about the name alone; SameBytes is the check for the whole record.
std::u16string Name(const SiteRecord& site) { return FieldText(site.name); }

// The offscreen platform leaves a closed drop-down as its focus window; the
// screen takes the focus back so that the focused box gets the keys.
void ActivateScreen() {
  QWindow* screen = ui::HandheldScreen::Instance()->windowHandle();
  // Asking for activation again when the screen already has the focus would only add a wait.
  if (QGuiApplication::focusWindow() == screen) return;
  screen->requestActivate();
  EXPECT_TRUE(QTest::qWaitFor([screen] { return QGuiApplication::focusWindow() == screen; }));
}

// Runs fn once, as soon as the dialog of that template is on top and
// initialised (its modal run has begun). A failing fn ends the dialog, which
// the test would otherwise wait on.
void WhenOnTop(int templateId, std::function<void(ui::Dialog&)> fn) {
  // The timer is on the heap because it outlives this call: the function returns at once and the
  // caller then opens the dialog that the timer waits for.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, templateId, fn] {
    ui::Dialog* top = ui::Dialog::TopDialog();
    // Another dialog, or none, is on top so far; the timer keeps running and looks again at its
    // next tick.
    if (!top || top->TemplateId() != templateId) return;
    // The timer stops before fn runs. ActivateScreen and many scripts process events themselves,
    // and a timer still running would then enter fn a second time.
    poll->stop();
    poll->deleteLater();
    ActivateScreen();
    // fn may have ended the dialog itself before a check failed, so Running is asked before
    // EndDialog gives it the time-out result.
    if (!RunCheck([&] { fn(*top); }) && top->Running()) top->EndDialog(kScriptTimeOut);
  });
  poll->start(5);
}

// Finds a control by id and type. A wrong id or a control of another type is reported with the id,
// so the log names the control and not just the line.
template <typename T>
T* ControlOf(ui::Dialog& dialog, int id) {
  T* control = dialog.ControlAs<T>(id);
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// Types into a box as a user would: the box takes the focus, its old text
// is selected and replaced.
void Retype(ui::Dialog& dialog, int id, const QString& text) {
  // The text goes in as key presses and not through setText, so the box's own limits apply: 150
  // letters typed into the host box end up as 99 in the record.
  QLineEdit* edit = ControlOf<QLineEdit>(dialog, id);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

QString Text(ui::Dialog& dialog, int id) { return ControlOf<QLineEdit>(dialog, id)->text(); }

// Fixture for the dialogs on their own. SiteList and IsSmartPhone live outside it and keep their
// values from one test to the next, so they are reset both before and after a test.
class SiteDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SiteList.clear();
    IsSmartPhone = 0;
    screen.show();
    // Focus, and with it the Back key's target, needs the active window.
    screen.activateWindow();
    // An assertion and not an expectation: without the active window later keys would go nowhere,
    // and a modal run waiting for them would hang until its time-out.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    // The cover test derives the corners it asks about from this rectangle, so it has to match the
    // screen of this fixture.
    DialogRect = ui::ToViewRect(screen.DialogArea());
  }
  void TearDown() override {
    SiteList.clear();
    IsSmartPhone = 0;
  }

  // The right soft key's drop-down, then the item of that text.
  void Manage(const QString& item) {
    QTest::keyClick(&screen, Qt::Key_F2);
    ui::Dialog* top = ui::Dialog::TopDialog();
    // Null when no dialog is on top, when the dialog has no menu bar or when F2 opened no
    // drop-down; the assertion below ends the helper in these cases.
    QMenu* menu = top && top->MenuBar() ? top->MenuBar()->OpenDropDown() : nullptr;
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
      // One Down for each action keeps the menu's highlight on the action being compared: the
      // first press highlights entry 0, the second entry 1. Return then fires the entry whose text
      // has just matched.
      QTest::keyClick(menu, Qt::Key_Down);
      if (action->text() == item) {
        QTest::keyClick(menu, Qt::Key_Return);
        // By now the item's command is over, including the whole modal run of an editor it opened.
        // Callers rely on this when they look at the list right after Manage.
        ActivateScreen();
        return;
      }
    }
    ADD_FAILURE() << "no item " << item.toStdString();
  }
  // F1 is the left soft key. It goes to whichever dialog is on top, which is why the same key
  // means Select in the list and OK in the editor.
  void Select() { QTest::keyClick(&screen, Qt::Key_F1); }
  // A key as the user presses it: to the window, which hands it to the
  // control that has the focus.
  void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(screen.windowHandle(), key, modifiers);
  }
  // A tap on the list box's entry.
  void Tap(ui::Dialog& dialog, int row) {
    auto* list = ControlOf<QListWidget>(dialog, kSiteListBox);
    // The click goes to the viewport because visualItemRect gives its rectangle in viewport
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  // Gives the entries in the order shown, read from the list box and not from SiteList, so that a
  // list box that was not refreshed is noticed.
  QStringList Names(ui::Dialog& dialog) {
    QStringList names;
    auto* list = ControlOf<QListWidget>(dialog, kSiteListBox);
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
  }
  // Returns -1 when nothing is selected. The selected items are read and not the current row,
  // since Qt keeps the two apart and a list can have a current row with no selection.
  int Selection(ui::Dialog& dialog) {
    auto* list = ControlOf<QListWidget>(dialog, kSiteListBox);
    QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.empty() ? -1 : list->row(selected.front());
  }
  // The user file's records; none when there is no file.
  std::vector<SiteRecord> Stored() {
    // The user file is a plain run of SiteRecord structures without a header, so the record count
    // is the file size divided by the record size, and a remainder means a torn or foreign file.
    const std::vector<uint8_t> bytes = folder.Read(kUserSiteFile);
    EXPECT_EQ(bytes.size() % sizeof(SiteRecord), 0u);
    std::vector<SiteRecord> sites(bytes.size() / sizeof(SiteRecord));
    // With no records the vector's data pointer may be null, which memcpy must not be given even
    // for zero bytes.
    if (!sites.empty()) std::memcpy(sites.data(), bytes.data(), sites.size() * sizeof(SiteRecord));
    return sites;
  }
  // True when file and memory agree in count, order and every byte, which shows that a change was
  // saved at once and not merely made in memory.
  bool StoredIsSiteList() {
    const std::vector<SiteRecord> stored = Stored();
    if (stored.size() != SiteList.size()) return false;
    for (size_t i = 0; i < stored.size(); ++i)
      if (!SameBytes(stored[i], SiteList[i])) return false;
    return true;
  }

  // Declared first and so destroyed last, after the screen and the box recorder.
  TempProgramFolder folder;
  ui::HandheldScreen screen{QSize(240, 320)};
  // Collects texts and captions of message boxes. Nothing has to dismiss a box, so a key that
  // raises one returns and the script can go on to check it.
  RecordedMessageBoxes boxes;
};

// With no site to act on, Edit, Delete and Copy must neither open an editor nor create a file.
// Select still ends with IDOK, so a caller has to look at selectedIndex, here -1, before it uses a
// site.
TEST_F(SiteDialogsTest, EmptyListChangesNothingAndSelectEndsWithNone) {
  SiteListDialog list;
  const int result = RunModal(list, [&] {
    EXPECT_EQ(ui::Dialog::TopDialog(), &list);
    EXPECT_EQ(list.MenuBar()->LeftKey()->text(), "Select");
    EXPECT_EQ(list.MenuBar()->RightKey()->text(), "Manage");
    for (const char* item : {"Edit", "Delete", "Copy"}) Manage(item);
    EXPECT_EQ(ui::Dialog::TopDialog(), &list);  // no editor came up
    Select();
  });
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_EQ(list.selectedIndex, -1);
  EXPECT_TRUE(SiteList.empty());
  EXPECT_TRUE(folder.Names().empty());
}

// Follows one list through edit, copy and delete: A, B, C becomes A2, B, C, then A2, B, C, A2, and
// after the deletion of entry 1 A2, C, A2. A copy goes to the end and is selected, and the file is
// compared with SiteList after the copy and after the deletion.
TEST_F(SiteDialogsTest, ManageActsOnTheSelectionOrTheFirstSite) {
  SiteList = {Site(u"A"), Site(u"B"), Site(u"C")};
  SiteListDialog list;
  const int result = RunModal(list, [&] {
    EXPECT_EQ(Names(list), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(Selection(list), -1);

    WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) {
      EXPECT_EQ(Text(editor, kNameEdit), "A");
      Retype(editor, kNameEdit, "A2");
      QTest::keyClick(&screen, Qt::Key_F1);
    });
    Manage("Edit");  // nothing selected: the first site, and still no selection after
    EXPECT_EQ(Names(list), (QStringList{"A2", "B", "C"}));
    EXPECT_EQ(Selection(list), -1);

    Manage("Copy");  // nothing selected: the first site, name and all
    EXPECT_EQ(Names(list), (QStringList{"A2", "B", "C", "A2"}));
    EXPECT_EQ(Selection(list), 3);
    EXPECT_TRUE(StoredIsSiteList());

    // Selects B, so the deletion below acts on entry 1 and not on the first site, which it would
    // take without a selection.
    Tap(list, 1);
    Manage("Delete");  // without a question
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(Names(list), (QStringList{"A2", "C", "A2"}));
    EXPECT_EQ(Selection(list), 0);
    EXPECT_TRUE(StoredIsSiteList());

    QTest::keyClick(ControlOf<QListWidget>(list, kSiteListBox), Qt::Key_Down);
    EXPECT_EQ(Selection(list), 1);
    // Back does nothing in the list.
    QTest::keyClick(&screen, Qt::Key_Escape);
    EXPECT_TRUE(list.Running());
    Select();
  });
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_EQ(list.selectedIndex, 1);
  // Stays 0 when the user ends the list, which tells this end from a close by cover.
  EXPECT_EQ(list.closedByCover, 0);

  // Deleting every site leaves an empty file.
  SiteListDialog again;
  RunModal(again, [&] {
    // Three deletions for the three sites left over from the first run; without a tap the first of
    // them falls on the first site.
    for (int i = 0; i < 3; ++i) Manage("Delete");
    EXPECT_EQ(Names(again), QStringList{});
    again.EndDialog(ui::IDCANCEL);
  });
  EXPECT_TRUE(SiteList.empty());
  // The file stays, with a length of zero. That differs from a list that was never changed, which
  // leaves no file at all.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{kUserSiteFile});
  EXPECT_TRUE(Stored().empty());
}

// On a Smartphone too: Up and Down are the list box's own there.
TEST_F(SiteDialogsTest, TheListIsUsedWithKeysAlone) {
  for (uint8_t smartPhone : {0, 1}) {
    SCOPED_TRACE(smartPhone ? "Smartphone" : "Pocket PC");
    IsSmartPhone = smartPhone;
    SiteList = {Site(u"A"), Site(u"B"), Site(u"C")};
    SiteListDialog list;
    const int result = RunModal(list, [&] {
      EXPECT_EQ(QApplication::focusWidget(), list.Control(kSiteListBox));
      EXPECT_EQ(Selection(list), -1);
      // The selection expected after each key. The first Down goes from none to row 0, Tab stays
      // in the list box and leaves the row alone, a Down on the last row stays at 2 and does not
      // wrap, and Up goes back to 1.
      const struct {
        Qt::Key key;
        int selection;
      } steps[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Tab, 1},
                   {Qt::Key_Down, 2}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
      for (const auto& step : steps) {
        PressKey(step.key);
        EXPECT_EQ(Selection(list), step.selection) << step.key;
        EXPECT_EQ(QApplication::focusWidget(), list.Control(kSiteListBox)) << step.key;
      }
      // Back from the editor, the keys still move the selection.
      WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog&) { PressKey(Qt::Key_F2); });
      Manage("Edit");
      EXPECT_EQ(QApplication::focusWidget(), list.Control(kSiteListBox));
      PressKey(Qt::Key_Down);
      EXPECT_EQ(Selection(list), 2);
      // Return in the list box ends the dialog just as the Select soft key does, with the selected
      // row as the result.
      PressKey(Qt::Key_Return);
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(list.selectedIndex, 2);
  }
}

// Runs New twice. The cancelled run must leave no trace, neither in the list or the folder nor in
// the boxes of the next editor; the second run must save exactly the defaults plus the host typed
// in.
TEST_F(SiteDialogsTest, NewSiteStartsFromTheDefaultsAndCancelAddsNothing) {
  SiteList = {Site(u"A")};
  SiteListDialog list;
  RunModal(list, [&] {
    WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) {
      Retype(editor, kNameEdit, "typed");
      QTest::keyClick(&screen, Qt::Key_F2);  // Cancel
    });
    Manage("New");
    EXPECT_EQ(Names(list), QStringList{"A"});
    EXPECT_TRUE(folder.Names().empty());

    WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) {
      EXPECT_EQ(Text(editor, kNameEdit), "");
      EXPECT_EQ(Text(editor, kPortEdit), "80");
      EXPECT_EQ(Text(editor, kAccountEdit), QString::fromStdString(DefaultSiteAccount));
      EXPECT_EQ(Text(editor, kPasswordEdit), "tovex");
      EXPECT_TRUE(ControlOf<QRadioButton>(editor, kSmallButton)->isChecked());
      // OK with the boxes untouched: a site without a host could never start.
      QTest::keyClick(&screen, Qt::Key_F1);
      EXPECT_TRUE(editor.Running());
      EXPECT_EQ(boxes.texts, std::vector<QString>{QString::fromUtf8(kNoHostMessage)});
      // The refused OK moves the focus to the host box, so the user can type the missing host
      // straight away, as the next step does.
      EXPECT_EQ(QApplication::focusWidget(), editor.Control(kHostEdit));
      QTest::keyClicks(editor.Control(kHostEdit), "10.0.0.7");
      QTest::keyClick(&screen, Qt::Key_F1);
    });
    Manage("New");
    // A site may go without a name; it then shows as an empty entry and is still selected after it
    // has been added.
    EXPECT_EQ(Names(list), (QStringList{"A", ""}));
    EXPECT_EQ(Selection(list), 1);
    // Cancelling the list takes nothing back. New sites are already in SiteList and in the file by
    // then, as the checks after the run show.
    list.EndDialog(ui::IDCANCEL);
  });
  ASSERT_EQ(SiteList.size(), 2u);
  SiteRecord expected = NewSiteRecord();
  SetFieldText(expected.host, u"10.0.0.7");
  // The whole record is compared, so the name, port, account and every other field must have come
  // through the editor as the defaults.
  EXPECT_TRUE(SameBytes(SiteList[1], expected));
  EXPECT_TRUE(StoredIsSiteList());
}

// Gives the editor a record with values its controls cannot show as they are, then changes most of
// the fields by hand. Fields the user did not touch must come back byte for byte, and the changed
// ones must be cut or wrapped to what the record and the lists can hold.
TEST_F(SiteDialogsTest, EditorShowsAndStoresEveryField) {
  SiteRecord site = Site(u"Gate", u"10.1.2.3");
  site.port = 8080;
  SetFieldText(site.account, "guest");
  SetFieldText(site.password, "secret");
  // Matches none of the three size buttons. The editor shows the small button for it but must not
  // write 0 into the record on its own.
  site.videoSize = 7;
  site.rotation = 1;
  site.streamIndex = 20;
  site.protocolType = 3;
  // No control stands for this field. The value is there to show that the editor hands back the
  // record it was given and does not build a new one.
  site.spare = 0x5A;
  SiteList = {Site(u"First"), site};

  SiteListDialog list;
  RunModal(list, [&] {
    WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) {
      EXPECT_EQ(Text(editor, kNameEdit), "Gate");
      EXPECT_EQ(Text(editor, kHostEdit), "10.1.2.3");
      EXPECT_EQ(Text(editor, kPortEdit), "8080");
      EXPECT_EQ(Text(editor, kAccountEdit), "guest");
      EXPECT_EQ(Text(editor, kPasswordEdit), "secret");
      EXPECT_EQ(ControlOf<QLineEdit>(editor, kPasswordEdit)->echoMode(), QLineEdit::Password);
      EXPECT_TRUE(ControlOf<QCheckBox>(editor, kRotationCheck)->isChecked());
      EXPECT_TRUE(ControlOf<QRadioButton>(editor, kSmallButton)->isChecked());  // 7 is no size
      auto* streams = ControlOf<QListWidget>(editor, kStreamList);
      auto* protocols = ControlOf<QListWidget>(editor, kProtocolList);
      ASSERT_EQ(streams->count(), 16);
      EXPECT_EQ(streams->item(15)->text(), "16");
      // 20 modulo 16 is row 4, and the entries are numbered from 1, so row 4 reads "5".
      EXPECT_EQ(streams->currentItem()->text(), "5");  // 20 modulo 16
      ASSERT_EQ(protocols->count(), 6);
      EXPECT_EQ(protocols->item(0)->text(), "Auto");
      // Row 0 is "Auto", so here the row number and the number in the text agree: protocol 3 is
      // row 3.
      EXPECT_EQ(protocols->currentItem()->text(), "Type 3");
      EXPECT_EQ(QApplication::focusWidget(), editor.Control(kNameEdit));

      // The boxes reach 2 pixels short of the right edge, the spinners too.
      const int right = editor.Control(kNameEdit)->parentWidget()->width();
      for (int id : {kNameEdit, kHostEdit, kPortEdit, kAccountEdit, kPasswordEdit, kStreamSpinner, kProtocolSpinner})
        EXPECT_EQ(editor.Control(id)->geometry().right(), right - 3) << id;
      // The spinner begins at right - 30 and the list ends one pixel before it, so the two touch
      // without a gap or an overlap. For a width of 240 that is 209 and 210.
      EXPECT_EQ(editor.Control(kStreamList)->geometry().right(), right - 31);
      EXPECT_EQ(editor.Control(kStreamSpinner)->x(), right - 30);
      // Every label is readable whole at its template size.
      const QList<QLabel*> labels = editor.findChildren<QLabel*>();
      EXPECT_EQ(labels.size(), 7);
      for (const QLabel* label : labels)
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();

      // Back in a box takes the character before the cursor.
      QTest::keyClicks(editor.Control(kNameEdit), "s!");
      // The name reads "Gates!" at this point. Back removes the "!" and must not close the editor,
      // so "Gates" is what gets stored.
      QTest::keyClick(&screen, Qt::Key_Escape);
      EXPECT_TRUE(editor.Running());
      Retype(editor, kHostEdit, QString(150, 'h'));
      Retype(editor, kPortEdit, "8081x");
      Retype(editor, kAccountEdit, QString(120, 'a'));
      editor.Control(kStreamSpinner)->setFocus();
      // Moves the stream list from row 4 to row 5, and the stored index becomes 5: the value 20 is
      // replaced by the row and not raised to 21.
      QTest::keyClick(editor.Control(kStreamSpinner), Qt::Key_Right);
      QTest::keyClick(editor.Control(kProtocolSpinner), Qt::Key_Left);
      QTest::keyClick(editor.Control(kProtocolSpinner), Qt::Key_Left);
      QTest::keyClick(editor.Control(kProtocolSpinner), Qt::Key_Left);
      QTest::keyClick(editor.Control(kProtocolSpinner), Qt::Key_Left);  // wraps to "Type 5"
      QTest::mouseClick(ControlOf<QCheckBox>(editor, kRotationCheck), Qt::LeftButton);
      QTest::keyClick(&screen, Qt::Key_F1);
    });
    // Without this tap Edit would open the first site and not the one under test.
    Tap(list, 1);
    Manage("Edit");
    EXPECT_EQ(Names(list), (QStringList{"First", "Gates"}));
    EXPECT_EQ(Selection(list), 1);
    list.EndDialog(ui::IDCANCEL);
  });

  // Starts from the record as it went in, so videoSize 7 and spare 0x5A are expected back
  // unchanged next to the edited fields.
  SiteRecord expected = site;
  SetFieldText(expected.name, u"Gates");
  // A text of 150 letters is cut to 99, and so is the account's 120.
  SetFieldText(expected.host, std::u16string(99, u'h'));
  expected.port = 8081;
  SetFieldText(expected.account, std::string(99, 'a'));
  expected.rotation = 0;
  expected.streamIndex = 5;
  expected.protocolType = 5;
  ASSERT_EQ(SiteList.size(), 2u);
  EXPECT_TRUE(SameBytes(SiteList[1], expected));
  EXPECT_EQ(SiteList[1].videoSize, 7);  // untouched until a size is clicked
  EXPECT_TRUE(StoredIsSiteList());
}

// In the editor over the list, Tab and Shift+Tab in both modes, and Up and
// Down on a Smartphone, go between the editor's controls in their order and
// round at the ends, never into the list beneath.
TEST_F(SiteDialogsTest, FocusKeysGoRoundTheEditorsControls) {
  // One key press and the control that must have the focus after it.
  struct Step {
    Qt::Key key;
    int focus;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  };
  // The stream list starts at row 3. On a Smartphone Down leaves it for the next control, so it
  // ends at 3; on a Pocket PC the one Down pressed while it has the focus moves it to row 4.
  const struct {
    uint8_t smartPhone;
    std::vector<Step> steps;
    int streamRow;  // after the steps
  } cases[] = {
      {1,
       {{Qt::Key_Down, kHostEdit},
        {Qt::Key_Down, kPortEdit},
        {Qt::Key_Down, kAccountEdit},
        {Qt::Key_Down, kPasswordEdit},
        {Qt::Key_Down, kMiddleButton},  // the group, at its checked button
        {Qt::Key_Down, kRotationCheck},
        {Qt::Key_Down, kStreamList},
        {Qt::Key_Down, kProtocolList},
        {Qt::Key_Down, kNameEdit},
        {Qt::Key_Up, kProtocolList},
        {Qt::Key_Up, kStreamList},
        {Qt::Key_Up, kRotationCheck},
        {Qt::Key_Up, kMiddleButton},
        {Qt::Key_Tab, kRotationCheck},
        {Qt::Key_Tab, kMiddleButton, Qt::ShiftModifier},
        {Qt::Key_Backtab, kPasswordEdit, Qt::ShiftModifier}},
       3},
      {0,
       {{Qt::Key_Down, kNameEdit},  // Up and Down do not move the focus
        {Qt::Key_Backtab, kProtocolList, Qt::ShiftModifier},
        {Qt::Key_Tab, kNameEdit},
        {Qt::Key_Tab, kHostEdit},
        {Qt::Key_Tab, kPortEdit},
        {Qt::Key_Tab, kAccountEdit},
        {Qt::Key_Tab, kPasswordEdit},
        {Qt::Key_Tab, kMiddleButton},
        {Qt::Key_Tab, kRotationCheck},
        {Qt::Key_Tab, kStreamList},
        {Qt::Key_Down, kStreamList},  // but change the list's entry, as ever
        {Qt::Key_Tab, kProtocolList},
        {Qt::Key_Tab, kNameEdit}},
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smartPhone ? "Smartphone" : "Pocket PC");
    IsSmartPhone = c.smartPhone;
    SiteList = {Site(u"A")};
    SiteListDialog list;
    RunModal(list, [&] {
      // Run over the list at once: the offscreen platform may make a closed
      // drop-down its active window again, a key later.
      SiteEditDialog editor(&list);
      editor.site = Site(u"Gate");
      // Checks the middle button. The radio group is a single stop in the focus order, entered at
      // its checked button, so the tables above name kMiddleButton.
      editor.site.videoSize = 1;
      editor.site.streamIndex = 3;
      RunModal(editor, [&] {
        EXPECT_EQ(QApplication::focusWidget(), editor.Control(kNameEdit));
        for (const Step& step : c.steps) {
          PressKey(step.key, step.modifiers);
          EXPECT_EQ(QApplication::focusWidget(), editor.Control(step.focus)) << step.key << " to " << step.focus;
        }
        EXPECT_EQ(ControlOf<QListWidget>(editor, kStreamList)->currentRow(), c.streamRow);
        EXPECT_TRUE(ControlOf<QRadioButton>(editor, kMiddleButton)->isChecked());
        editor.EndDialog(ui::IDCANCEL);
      });
      list.EndDialog(ui::IDCANCEL);
    });
  }
}

// On a Smartphone Left and Right change the control that has the focus: the
// cursor in a box, the check in the radio group, the spinners' entries, each
// round at its ends; nothing else changes.
TEST_F(SiteDialogsTest, LeftAndRightChangeTheFocusedControlOnASmartphone) {
  IsSmartPhone = 1;
  SiteEditDialog editor;
  // The cursor starts behind the four letters of this name, which is why the first Left in the
  // table expects 3 and the Right after it 4.
  editor.site = Site(u"Gate");
  editor.site.videoSize = 2;
  editor.site.streamIndex = 0;
  editor.site.protocolType = 5;
  // Each row holds the full state after its key, so a key that changes a second control is caught
  // too. The wraps are: protocol row 5 to 0 and back, stream row 0 to 15 and back, and size 2 to 0
  // and back.
  const struct {
    Qt::Key key;
    int focus;
    int cursor;  // in the name box
    int32_t size;
    int streamRow, protocolRow;
  } steps[] = {
      {Qt::Key_Left, kNameEdit, 3, 2, 0, 5},       {Qt::Key_Right, kNameEdit, 4, 2, 0, 5},
      {Qt::Key_Up, kProtocolList, 4, 2, 0, 5},     {Qt::Key_Right, kProtocolList, 4, 2, 0, 0},
      {Qt::Key_Left, kProtocolList, 4, 2, 0, 5},   {Qt::Key_Up, kStreamList, 4, 2, 0, 5},
      {Qt::Key_Left, kStreamList, 4, 2, 15, 5},    {Qt::Key_Right, kStreamList, 4, 2, 0, 5},
      {Qt::Key_Right, kStreamList, 4, 2, 1, 5},    {Qt::Key_Up, kRotationCheck, 4, 2, 1, 5},
      {Qt::Key_Up, kBigButton, 4, 2, 1, 5},        {Qt::Key_Right, kSmallButton, 4, 0, 1, 5},
      {Qt::Key_Right, kMiddleButton, 4, 1, 1, 5},  {Qt::Key_Left, kSmallButton, 4, 0, 1, 5},
      {Qt::Key_Left, kBigButton, 4, 2, 1, 5},      {Qt::Key_Down, kRotationCheck, 4, 2, 1, 5},
  };
  const int result = RunModal(editor, [&] {
    auto* name = ControlOf<QLineEdit>(editor, kNameEdit);
    for (const auto& step : steps) {
      PressKey(step.key);
      SCOPED_TRACE(testing::Message() << step.key << " to " << step.focus);
      // Stops at the first wrong focus, because the keys that follow would go to the wrong control
      // and fail without telling anything new.
      ASSERT_EQ(QApplication::focusWidget(), editor.Control(step.focus));
      EXPECT_EQ(name->cursorPosition(), step.cursor);
      EXPECT_EQ(editor.site.videoSize, step.size);
      // Null for a box or a list, so this check applies just to the steps that end on a radio
      // button, where moving the focus must also move the check.
      if (auto* radio = editor.ControlAs<QRadioButton>(step.focus)) {
        EXPECT_TRUE(radio->isChecked());
      }
      EXPECT_EQ(ControlOf<QListWidget>(editor, kStreamList)->currentRow(), step.streamRow);
      EXPECT_EQ(ControlOf<QListWidget>(editor, kProtocolList)->currentRow(), step.protocolRow);
    }
    EXPECT_EQ(name->text(), "Gate");
    PressKey(Qt::Key_F1);
  });
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_EQ(editor.site.videoSize, 2);
  EXPECT_EQ(editor.site.streamIndex, 1);
  EXPECT_EQ(editor.site.protocolType, 5);
}

// Whatever has the focus looks different from how it looks without it; a
// spinner list's entry is highlighted only while the list has the focus.
TEST_F(SiteDialogsTest, TheFocusShowsOnASmartphone) {
  IsSmartPhone = 1;
  SiteEditDialog editor;
  editor.site = Site(u"Gate");
  RunModal(editor, [&] {
    // Tells whether a pixel of the control has exactly the palette's active highlight colour,
    // which is how a highlighted entry shows in the grabbed image.
    auto highlighted = [&](int id) {
      QWidget* list = editor.Control(id);
      const QImage image = list->grab().toImage();
      const QRgb highlight = list->palette().color(QPalette::Active, QPalette::Highlight).rgb();
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixel(x, y) == highlight) return true;
      return false;
    };
    // The order in which Down visits the controls from the name box, where the focus starts. The
    // name box comes last, so that its picture without the focus is taken after the focus has left
    // it.
    for (int id : {kHostEdit, kPortEdit, kAccountEdit, kPasswordEdit, kSmallButton, kRotationCheck, kStreamList,
                   kProtocolList, kNameEdit}) {
      QWidget* control = editor.Control(id);
      // Taken before the key press, while the focus is still on the control before this one.
      const QImage without = control->grab().toImage();
      PressKey(Qt::Key_Down);
      ASSERT_EQ(QApplication::focusWidget(), control);
      EXPECT_NE(control->grab().toImage(), without) << id;
      EXPECT_EQ(highlighted(kStreamList), id == kStreamList) << id;
      EXPECT_EQ(highlighted(kProtocolList), id == kProtocolList) << id;
    }
    editor.EndDialog(ui::IDCANCEL);
  });
}

// A click on a size button writes to the record straight away, before OK. Cancel therefore has to
// put back the old record and cannot simply skip storing the boxes.
TEST_F(SiteDialogsTest, SizeButtonsSetTheSizeAtOnceAndCancelPutsTheRecordBack) {
  const SiteRecord original = Site(u"Yard");
  struct Case {
    int button;
    int32_t size;
  } cases[] = {{kSmallButton, 0}, {kMiddleButton, 1}, {kBigButton, 2}};
  for (const Case& c : cases) {
    SiteEditDialog editor;
    editor.site = original;
    // 5 is none of the three sizes, so 0, 1 and 2 are each a visible change of the field.
    editor.site.videoSize = 5;
    const int result = RunModal(editor, [&] {
      QTest::mouseClick(ControlOf<QRadioButton>(editor, c.button), Qt::LeftButton);
      EXPECT_EQ(editor.site.videoSize, c.size);
      QTest::keyClick(&screen, Qt::Key_F1);
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(editor.site.videoSize, c.size);
  }

  SiteEditDialog editor;
  editor.site = original;
  const int result = RunModal(editor, [&] {
    Retype(editor, kNameEdit, "other");
    Retype(editor, kPortEdit, "81");
    QTest::mouseClick(ControlOf<QRadioButton>(editor, kBigButton), Qt::LeftButton);
    QTest::keyClick(&screen, Qt::Key_F2);
  });
  EXPECT_EQ(result, ui::IDCANCEL);
  // The click on the big button had already changed videoSize in this record, so equality here
  // shows that it was restored.
  EXPECT_TRUE(SameBytes(editor.site, original));
}

TEST_F(SiteDialogsTest, PortThatIsNoPortKeepsTheEditorOpen) {
  SiteEditDialog editor;
  editor.site = Site(u"Dock");
  const int result = RunModal(editor, [&] {
    // Covers the ways to miss the range 1 to 65535: above it, zero, negative, not a number, and a
    // number with too many digits for an integer type.
    for (const char* bad : {"70000", "0", "-80", "port", "99999999999999999999"}) {
      Retype(editor, kPortEdit, bad);
      QTest::keyClick(&screen, Qt::Key_F1);
      EXPECT_TRUE(editor.Running()) << bad;
      EXPECT_EQ(QApplication::focusWidget(), editor.Control(kPortEdit));
    }
    // The highest valid port. With it the same editor closes, so the refusals before have left it
    // usable.
    Retype(editor, kPortEdit, "65535");
    QTest::keyClick(&screen, Qt::Key_F1);
  });
  EXPECT_EQ(result, ui::IDOK);
  EXPECT_EQ(editor.site.port, 65535);
  // One message for each of the five bad texts and none for the good one.
  ASSERT_EQ(boxes.texts.size(), 5u);
  EXPECT_EQ(boxes.texts[0], QString::fromUtf8(kBadPortMessage));
  EXPECT_EQ(boxes.captions[0], QString::fromUtf8(ui::kApplicationName));
}

// The list over an editor that cannot be made.
class ListWithoutEditor : public SiteListDialog {
 protected:
  // Stands in for the modal run and returns the value for a dialog that could not be created, so
  // no editor window appears.
  int RunSiteEditor(SiteEditDialog&) override { return -1; }
};

TEST_F(SiteDialogsTest, EditorThatCannotBeMadeLeavesTheListAsItWas) {
  SiteList = {Site(u"A")};
  ListWithoutEditor list;
  RunModal(list, [&] {
    Manage("New");
    Manage("Edit");
    EXPECT_EQ(Names(list), QStringList{"A"});
    list.EndDialog(ui::IDCANCEL);
  });
  // New and Edit each report the failure once. Neither changes SiteList or writes a file.
  EXPECT_EQ(boxes.texts, (std::vector<QString>(2, "Dialog box could not be created!")));
  EXPECT_EQ(boxes.captions[0], QString::fromUtf8(ui::kApplicationName));
  EXPECT_EQ(SiteList.size(), 1u);
  EXPECT_TRUE(folder.Names().empty());
}

TEST_F(SiteDialogsTest, FailedSaveIsReportedAndTheChangeKept) {
  SiteList = {Site(u"A")};
  // Points the program folder at a subfolder that does not exist, so writing the user file has to
  // fail.
  platform::SetProgramFolder(folder.File("missing"));
  SiteListDialog list;
  RunModal(list, [&] {
    Manage("Copy");
    list.EndDialog(ui::IDCANCEL);
  });
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(boxes.texts[0].startsWith("The site list could not be saved: ")) << boxes.texts[0].toStdString();
  // The copy stays in memory although it could not be saved, so the user can go on working with it
  // in this run.
  EXPECT_EQ(SiteList.size(), 2u);
}

// Answers with the owner that its script gives for the n-th question, and
// notes for which dialog and where it was asked.
class ScriptedCoverProbe : public ui::CoverProbe {
 public:
  explicit ScriptedCoverProbe(std::function<ui::CoverOwner(size_t)> script) : script_(std::move(script)) {
    ui::SetCoverProbe(this);
  }
  // The dialogs hold on to the probe as a bare pointer, so it is taken out before this object goes
  // away. For the same reason tests declare the probe before the dialog that uses it.
  ~ScriptedCoverProbe() override { ui::SetCoverProbe(nullptr); }
  ui::CoverOwner At(const QWidget* dialog, int x, int y) override {
    // The question is noted first, so size() - 1 is its number counted from 0, the n that the
    // script receives.
    asked.push_back({dialog, x, y});
    return script_(asked.size() - 1);
  }
  struct Question {
    const QWidget* dialog;
    int x, y;
  };
  std::vector<Question> asked;

 private:
  std::function<ui::CoverOwner(size_t)> script_;
};

// With questions 0 to 4 answered as free and the rest as covered, the list closes on the twentieth
// covered tick, question 24, which makes 25 questions in all.
TEST_F(SiteDialogsTest, CoveredListClosesAtItsTwentiethTickOnASmartphone) {
  IsSmartPhone = 1;
  SiteList = {Site(u"A")};
  // Five free ticks, then covered for good.
  ScriptedCoverProbe probe([](size_t n) { return n < 5 ? ui::CoverOwner::kThisProcess : ui::CoverOwner::kOtherProgram; });
  SiteListDialog list;
  // The script does nothing; the dialog has to end by itself through its timer.
  const int result = RunModal(list, [] {});
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_EQ(list.closedByCover, 1);
  ASSERT_EQ(probe.asked.size(), 25u);
  // The corner moves on while free and stays while covered.
  const ViewRect r = DialogRect;
  const std::pair<int, int> corners[] = {
      {r.left + 1, r.top + 1}, {r.right - 10, r.top + 10}, {r.left + 10, r.bottom - 10}, {r.right - 10, r.bottom - 10}};
  for (size_t n = 0; n < probe.asked.size(); ++n) {
    // Questions 0 to 4 go through corners 0, 1, 2, 3 and 0 again. The free answer to question 4
    // moves on to corner 1, and from there the covered answers keep it.
    const auto [x, y] = corners[n < 5 ? n % 4 : 1];
    EXPECT_EQ(probe.asked[n].x, x) << n;
    EXPECT_EQ(probe.asked[n].y, y) << n;
    EXPECT_EQ(probe.asked[n].dialog, &list);
  }
}

// The editor closes after 21 covered ticks, one more than the list needs on its own. The list then
// closes without asking once itself, yet it reports closedByCover so that its caller can close as
// well.
TEST_F(SiteDialogsTest, CoveredEditorClosesAfterTwentyOneTicksAndTheListAfterIt) {
  IsSmartPhone = 1;
  SiteList = {Site(u"A")};
  ScriptedCoverProbe probe([](size_t) { return ui::CoverOwner::kOtherProgram; });
  // Compared as an address only, since the editor no longer exists when the questions are checked.
  const QWidget* editorWindow = nullptr;
  SiteListDialog list;
  const int result = RunModal(list, [&] {
    WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) {
      editorWindow = &editor;
      Retype(editor, kNameEdit, "typed");
    });
    Manage("Edit");
  });
  EXPECT_EQ(result, ui::IDCANCEL);
  EXPECT_EQ(list.closedByCover, 1);
  // Only the editor asked while it ran: the list's timer was stopped.
  ASSERT_EQ(probe.asked.size(), 21u);
  for (const auto& question : probe.asked) EXPECT_EQ(question.dialog, editorWindow);
  // Nothing typed reached the list or a file.
  EXPECT_EQ(Name(SiteList[0]), u"A");
  EXPECT_TRUE(folder.Names().empty());
}

// SetUp leaves IsSmartPhone at 0. The probe would report a cover at the first question, so an
// empty list of questions shows that neither dialog ever asked.
TEST_F(SiteDialogsTest, OnAPocketPcNoTimerRuns) {
  ScriptedCoverProbe probe([](size_t) { return ui::CoverOwner::kOtherProgram; });
  SiteListDialog list;
  RunModal(list, [&] {
    EXPECT_FALSE(list.HasTimer(SiteListDialog::kTimerId));
    WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) {
      EXPECT_FALSE(editor.HasTimer(SiteEditDialog::kTimerId));
      QTest::keyClick(&screen, Qt::Key_F2);
    });
    Manage("New");
    list.EndDialog(ui::IDOK);
  });
  EXPECT_TRUE(probe.asked.empty());
}

// The viewing dialog's Site command over the real list.
class SiteCommandTest : public SiteDialogsTest {
 protected:
  void SetUp() override {
    SiteDialogsTest::SetUp();
    platform::SetClock(&clock);
  }
  // The platform type and the clock are set outside the fixture and would carry over to later
  // tests. The clock has to be taken out here, before the member it points to is destroyed.
  void TearDown() override {
    ui::SetPlatformType("PocketPC");
    platform::SetClock(nullptr);
    SiteDialogsTest::TearDown();
  }
  // Writes the user file in the format that Stored reads back, records end to end. It has to be
  // called before the viewing dialog runs, which loads the file when it starts.
  void StoreSites(const std::vector<SiteRecord>& sites) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(sites.data());
    folder.Write(kUserSiteFile, std::vector<uint8_t>(bytes, bytes + sites.size() * sizeof(SiteRecord)));
  }
  // The camera's retry pauses pass quickly, so that Stop does not wait for them.
  platform::ScaledClock clock{0.01};
  FixedMemory memory{1ull << 32};
};

TEST_F(SiteCommandTest, SelectedSiteBecomesCurrentAndStarts) {
  testsupport::RefusingPort port;
  SiteRecord second = Site(u"Two", u"127.0.0.1");
  second.port = port.Port();
  StoreSites({Site(u"One", u""), second});
  MainDialog main;
  RunModal(main, [&] {
    // The first record of the file is current at the start, before the user has chosen a site.
    EXPECT_EQ(Name(main.currentSite), u"One");
    WhenOnTop(res::kSiteListTemplate, [&](ui::Dialog& list) {
      EXPECT_EQ(Names(list), (QStringList{"One", "Two"}));
      EXPECT_FALSE(main.HasTimer(MainDialog::kTimerId));  // the viewing dialog's test rests while the list runs
      Tap(list, 1);
      Select();
    });
    // Opens the site list and returns after it has closed, so the checks below see the site
    // already taken over and its video started.
    QTest::keyClick(&screen, Qt::Key_F2);
    EXPECT_TRUE(SameBytes(main.currentSite, second));
    EXPECT_NE(main.videoThread, nullptr);
    EXPECT_TRUE(main.HasTimer(MainDialog::kTimerId));
    EXPECT_TRUE(main.siteCaption.Text().starts_with(u"SITE:  Two\n127.0.0.1:"));

    // A cancelled list leaves the video stopped and the site as it was.
    WhenOnTop(res::kSiteListTemplate, [&](ui::Dialog& list) { list.EndDialog(ui::IDCANCEL); });
    // Opening the list stops the running video, and only a chosen site starts one again; after a
    // cancel there is no thread.
    QTest::keyClick(&screen, Qt::Key_F2);
    EXPECT_EQ(main.videoThread, nullptr);
    EXPECT_TRUE(SameBytes(main.currentSite, second));
    main.EndDialog(ui::IDOK);
  });
}

// If the user's list exists but cannot be read, the program must not treat it as empty: it tells
// the user, does not load the preset, and refuses to save for the rest of the run, because a save
// would destroy the unread list.
TEST_F(SiteCommandTest, AUserListThatCannotBeReadIsToldAndNeverWrittenOver) {
  // A folder in the file's place: no reading it, as root or not.
  std::filesystem::create_directory(folder.File(kUserSiteFile));
  // A marker inside the folder. If a save replaced or emptied the folder, the check at the end
  // would miss these bytes.
  folder.Write(std::string(kUserSiteFile) + "/keep", {1, 2, 3});
  const std::vector<SiteRecord> preset = {Site(u"Preset")};
  const auto* bytes = reinterpret_cast<const uint8_t*>(preset.data());
  // A readable preset with one site, so a wrong fall-back to it would show as a list that is not
  // empty.
  folder.Write(kPresetSiteFile, std::vector<uint8_t>(bytes, bytes + sizeof(SiteRecord)));
  const QString path = QString::fromStdString(folder.File(kUserSiteFile));

  MainDialog main;
  RunModal(main, [&] {
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "The site list " + path + " could not be read: " + std::strerror(EISDIR) +
                                  ". Changes to the sites will not be saved over it.");
    EXPECT_TRUE(SiteList.empty());  // the preset does not stand in for the user's list
    WhenOnTop(res::kSiteListTemplate, [&](ui::Dialog& list) {
      // Armed from within the list's script, since the editor appears only once Manage below has
      // chosen New there.
      WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) {
        Retype(editor, kHostEdit, "10.0.0.7");
        QTest::keyClick(&screen, Qt::Key_F1);
      });
      Manage("New");
      EXPECT_EQ(Names(list), QStringList{""});  // kept for this run
      Manage("Copy");
      EXPECT_EQ(Names(list), (QStringList{"", ""}));
      list.EndDialog(ui::IDCANCEL);
    });
    QTest::keyClick(&screen, Qt::Key_F2);
    main.EndDialog(ui::IDOK);
  });
  const QString refused = "The site list could not be saved: " + path + " could not be read at start and is kept as it is";
  // The message from the start comes first, then one refusal for New and one for Copy. Its first
  // text is compared with itself because it was checked above.
  EXPECT_EQ(boxes.texts, (std::vector<QString>{boxes.texts[0], refused, refused}));
  EXPECT_TRUE(std::filesystem::is_directory(folder.File(kUserSiteFile)));
  EXPECT_EQ(folder.Read(std::string(kUserSiteFile) + "/keep"), (std::vector<uint8_t>{1, 2, 3}));
  // Just the two entries the test made: a refused save leaves no further file behind.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{kPresetSiteFile, kUserSiteFile}));
}

// A close by cover travels outward: the editor closes, then the list, then the viewing dialog,
// which ends with IDCANCEL. No change is saved on the way.
TEST_F(SiteCommandTest, CoveredEditorOnASmartphoneEndsTheProgram) {
  ui::SetPlatformType("SmartPhone");
  StoreSites({Site(u"One")});
  // Kept to compare the file byte for byte after the program has ended.
  const std::vector<uint8_t> stored = folder.Read(kUserSiteFile);
  // Only the editor is ever covered.
  std::vector<int> askedBy;
  class EditorCovered : public ui::CoverProbe {
   public:
    explicit EditorCovered(std::vector<int>* askedBy) : askedBy_(askedBy) { ui::SetCoverProbe(this); }
    ~EditorCovered() override { ui::SetCoverProbe(nullptr); }
    ui::CoverOwner At(const QWidget* dialog, int, int) override {
      // The probe is handed the dialog as a plain widget; the template id tells the editor from
      // the dialogs beneath it.
      const int id = static_cast<const ui::Dialog*>(dialog)->TemplateId();
      askedBy_->push_back(id);
      return id == res::kSiteEditTemplate ? ui::CoverOwner::kOtherProgram : ui::CoverOwner::kDialog;
    }

   private:
    std::vector<int>* askedBy_;
  } probe(&askedBy);

  MainDialog main;
  const int result = RunModal(main, [&] {
    WhenOnTop(res::kSiteListTemplate, [&](ui::Dialog&) {
      WhenOnTop(res::kSiteEditTemplate, [&](ui::Dialog& editor) { Retype(editor, kNameEdit, "typed"); });
      Manage("Edit");
    });
    QTest::keyClick(&screen, Qt::Key_F2);
  });
  EXPECT_EQ(result, ui::IDCANCEL);
  // Leaving through the nested closes must still release the busy mark of the Site command.
  EXPECT_EQ(SiteBusy.load(), 0);
  // The same 21 ticks as for the editor over a list that runs alone.
  EXPECT_EQ(std::count(askedBy.begin(), askedBy.end(), res::kSiteEditTemplate), 21);
  EXPECT_EQ(askedBy.back(), res::kSiteEditTemplate);  // nothing ticked after the editor
  EXPECT_EQ(folder.Read(kUserSiteFile), stored);
  EXPECT_EQ(Name(SiteList[0]), u"One");
}

}  // namespace
