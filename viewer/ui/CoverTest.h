#pragma once
// The cover test: what lies at a point of the screen, asked of a probe that
// the window system's implementation (or a test) installs, what lies at each
// of the four corners of the viewing dialog's rectangle, and one counting
// step. Each dialog holds a CoverWatch of its own, runs its Tick on its
// window timer and acts when the count reaches the dialog's CoverLimit.

#include <cstdint>

#include "viewer/PictureState.h"

class QWidget;

namespace ui {

enum class CoverOwner {
  kDialog,         // the dialog's own window (or one of its controls)
  kThisProcess,    // another window of this program
  kOtherProgram,   // a window of another program
};

class CoverProbe {
 public:
  virtual ~CoverProbe() = default;
  // What lies at point (x, y) of the handheld's screen, for dialog.
  virtual CoverOwner At(const QWidget* dialog, int x, int y) = 0;
};

// The probe in use: by default one for which nothing is covered. Null
// restores the default. Tests and the window system's probe install theirs
// before the dialogs run.
void SetCoverProbe(CoverProbe* probe);
CoverProbe& CurrentCoverProbe();

// What lies, for dialog, at a corner's point of DialogRect. Corner 0:
// left + 1, top + 1; 1: right - 10, top + 10; 2: left + 10, bottom - 10;
// 3: right - 10, bottom - 10. Other numbers are taken modulo 4.
CoverOwner WindowAtCorner(int corner, const QWidget* dialog);

// One step: looks at the corner of DialogRect and stores the new count,
// which grows by one while another program covers the point (up to the
// largest 16-bit value, never wrapping) and is 0 otherwise.
int16_t UpdateCoverCount(int16_t* coverCount, int16_t coverCorner, const QWidget* dialog);

// The next corner to look at: 0 to 3 in turn.
int16_t NextCoverCorner(int16_t coverCorner);

// A number of covered ticks in a row that a dialog acts on: reached at
// exactly that count (once in a covered stretch), or at every count above it.
struct CoverLimit {
  enum Rule { kAt, kAbove };
  int16_t ticks;
  Rule rule;
  constexpr bool ReachedBy(int16_t count) const { return rule == kAt ? count == ticks : count > ticks; }
};

// One dialog's cover test: the count of covered ticks in a row and the
// corner it looks at. The corner moves on only while nothing covers it.
struct CoverWatch {
  int16_t coverCount = 0;
  int16_t coverCorner = 0;

  // Both back to 0, as each dialog's initialisation does.
  void Reset() { coverCount = coverCorner = 0; }
  // One tick for dialog (the dialog's own window, which counts as free):
  // UpdateCoverCount, then the next corner when this one is free. Returns
  // the new count.
  int16_t Tick(const QWidget* dialog);
};

}  // namespace ui
