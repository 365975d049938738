#include "viewer/ui/CoverTest.h"

#include <limits>

namespace ui {
namespace {

class UncoveredProbe : public CoverProbe {
 public:
  CoverOwner At(const QWidget*, int, int) override { return CoverOwner::kDialog; }
};

UncoveredProbe uncovered;
CoverProbe* probe = &uncovered;

}  // namespace

void SetCoverProbe(CoverProbe* replacement) { probe = replacement ? replacement : &uncovered; }
CoverProbe& CurrentCoverProbe() { return *probe; }

CoverOwner WindowAtCorner(int corner, const QWidget* dialog) {
  const ViewRect& r = DialogRect;
  switch (((corner % 4) + 4) % 4) {
    case 0: return probe->At(dialog, r.left + 1, r.top + 1);
    case 1: return probe->At(dialog, r.right - 10, r.top + 10);
    case 2: return probe->At(dialog, r.left + 10, r.bottom - 10);
    default: return probe->At(dialog, r.right - 10, r.bottom - 10);
  }
}

int16_t UpdateCoverCount(int16_t* coverCount, int16_t coverCorner, const QWidget* dialog) {
  if (WindowAtCorner(coverCorner, dialog) != CoverOwner::kOtherProgram) {
    *coverCount = 0;
  } else if (*coverCount < std::numeric_limits<int16_t>::max()) {
    *coverCount = static_cast<int16_t>(*coverCount + 1);
  }
  return *coverCount;
}

int16_t NextCoverCorner(int16_t coverCorner) { return coverCorner >= 3 ? 0 : static_cast<int16_t>(coverCorner + 1); }

int16_t CoverWatch::Tick(const QWidget* dialog) {
  const int16_t count = UpdateCoverCount(&coverCount, coverCorner, dialog);
  if (count == 0) coverCorner = NextCoverCorner(coverCorner);
  return count;
}

}  // namespace ui
