#pragma once
// Running a modal dialog or a message box from a test. A script runs inside
// the dialog's modal run, once its initialisation is done, and a dialog that
// it leaves open is ended after a few seconds; a message box is closed once
// its check is done. Either way a failing test cannot hang.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <exception>
#include <functional>

#include "viewer/ui/Dialog.h"

inline constexpr int kScriptTimeOut = -2;

inline int RunModal(ui::Dialog& dialog, std::function<void()> script) {
  QTimer::singleShot(0, &dialog, [&dialog, script] {
    script();
    if (dialog.Running()) QTimer::singleShot(5000, &dialog, [&dialog] { dialog.EndDialog(kScriptTimeOut); });
  });
  return dialog.DoModal();
}

// Runs check from an event handler (a timer's, inside a modal run), which
// an exception must not leave: one that check throws fails the test. False
// when the test has failed fatally (a failed ASSERT returns from check) or
// check threw.
inline bool RunCheck(const std::function<void()>& check) {
  try {
    check();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "the check threw: " << error.what();
    return false;
  } catch (...) {
    ADD_FAILURE() << "the check threw";
    return false;
  }
  return !::testing::Test::HasFatalFailure();
}

// Runs show, which opens a message box and returns once the box is closed,
// and check on the box while it is open. The box is closed after check
// however check ends, so that a failing check cannot leave the test waiting
// on it. No box within timeOutMs is a failure; every other box that shows
// while show runs (a second one, or one after the time limit) is closed
// unchecked.
inline void CheckMessageBox(const std::function<void()>& show, const std::function<void(QDialog& box)>& check,
                            int timeOutMs = 5000) {
  bool checked = false, late = false;
  QElapsedTimer waited;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
      if (!checked && !late && waited.hasExpired(timeOutMs)) {
        late = true;
        ADD_FAILURE() << "no message box within " << timeOutMs << " ms";
      }
      return;
    }
    poll.stop();  // check may wait, and events run meanwhile
    if (!checked && !late) {
      checked = true;
      RunCheck([&] { check(*box); });
    }
    if (box->isVisible()) box->reject();
    poll.start();
  });
  waited.start();
  poll.start(5);
  show();
  poll.stop();
  if (!checked && !late) ADD_FAILURE() << "no message box showed";
}

// How long QTest::qWaitFor waits where its own 5 s may be short: a run's
// first frames on a loaded machine. Assert on qWaitFor's result: QTest's QTRY
// macros, on a time-out, only return from the function, and the test passes
// all the same.
inline constexpr int kLongWaitMs = 10000;

// Message boxes that record their texts instead of showing them.
class RecordedMessageBoxes : public ui::MessageBoxes {
 public:
  RecordedMessageBoxes() { ui::SetMessageBoxes(this); }
  ~RecordedMessageBoxes() override { ui::SetMessageBoxes(nullptr); }
  int Show(QWidget*, const QString& text, const QString& caption, unsigned) override {
    texts.push_back(text);
    captions.push_back(caption);
    return ui::IDOK;
  }
  std::vector<QString> texts;
  std::vector<QString> captions;
};

class RecordedBeeps : public ui::Beeper {
 public:
  RecordedBeeps() { ui::SetBeeper(this); }
  ~RecordedBeeps() override { ui::SetBeeper(nullptr); }
  void Beep(unsigned type) override { beeps.push_back(type); }
  std::vector<unsigned> beeps;
};

class FixedMemory : public ui::MemoryStatus {
 public:
  explicit FixedMemory(uint64_t bytes) : bytes_(bytes) { ui::SetMemoryStatus(this); }
  ~FixedMemory() override { ui::SetMemoryStatus(nullptr); }
  uint64_t AvailablePhysical() override { return bytes_; }

 private:
  uint64_t bytes_;
};
