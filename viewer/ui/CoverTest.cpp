/*
 * Asks the installed probe who owns one corner point of DialogRect and turns the answers into a
 * run of consecutive covered looks, kept in the caller's counter. The one shared state is the
 * probe pointer: it falls back to the built-in probe and is never null, but an installed probe is
 * not owned and must outlive its use.
 */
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

CornerPoint CoverCorner(const ViewRect& rect, int corner) {
  // A C++ remainder keeps the sign: corner -3 gives -3, and adding 4 makes it corner 1.
  switch (((corner % 4) + 4) % 4) {
    case 0: return {rect.left + 1, rect.top + 1};
    case 1: return {rect.right - 10, rect.top + 10};
    case 2: return {rect.left + 10, rect.bottom - 10};
    default: return {rect.right - 10, rect.bottom - 10};
  }
}

int16_t UpdateCoverCount(int16_t* coverCount, int16_t coverCorner, const QWidget* dialog) {
  const CornerPoint point = CoverCorner(DialogRect, coverCorner);
  if (probe->At(dialog, point.x, point.y) != CoverOwner::kOtherProgram) {
    *coverCount = 0;
  } else if (*coverCount < std::numeric_limits<int16_t>::max()) {
    *coverCount = static_cast<int16_t>(*coverCount + 1);
  }
  return *coverCount;
}

int16_t NextCoverCorner(int16_t coverCorner) { return coverCorner >= 3 ? 0 : static_cast<int16_t>(coverCorner + 1); }

}  // namespace ui
