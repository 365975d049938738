#pragma once
// Running a modal dialog from a test: the script runs inside the dialog's
// modal run, once its initialisation is done, and a dialog that the script
// leaves open is ended after a few seconds so that a failing test cannot hang.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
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
