#include "viewer/ui/Shell.h"

#include <netdb.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "platform/Process.h"
#include "viewer/ui/Dialog.h"
#include "viewer/ui/Resources.h"

namespace ui {
namespace {

constexpr int kMessageBoxFrameWidth = 1;

// A message box that fits the handheld's screen: QMessageBox sizes itself
// to the desktop's screen, which is far wider than the handheld's.
class RealMessageBoxes : public MessageBoxes {
 public:
  int Show(QWidget* owner, const QString& text, const QString& caption, unsigned type) override {
    HandheldScreen* screen = HandheldScreen::Instance();
    QDialog box(owner ? owner->window() : screen);
    box.setWindowTitle(caption);
    // Without a window manager the box has no decoration of its own; the
    // frame keeps it apart from the dialog it lies over.
    auto* frame = new QFrame(&box);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(kMessageBoxFrameWidth);
    auto* outer = new QVBoxLayout(&box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(frame);
    auto* layout = new QGridLayout(frame);
    int textWidth = ScreenMetrics().width() - 2 * frame->frameWidth() - layout->contentsMargins().left() -
                    layout->contentsMargins().right();
    const bool withIcon = (type & 0xF0) == kMbIconHand;
    if (withIcon) {
      auto* icon = new QLabel(frame);
      const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
      icon->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, &box).pixmap(side, side));
      icon->setAlignment(Qt::AlignTop);
      layout->addWidget(icon, 0, 0);
      textWidth -= side + layout->horizontalSpacing();
    }
    auto* label = new QLabel(frame);
    label->setObjectName("text");
    label->ensurePolished();
    label->setTextFormat(Qt::PlainText);  // a path or a name may hold "<"
    label->setText(WrapText(text, label->font(), std::max(textWidth, 1)));
    // No empty icon column: its spacing would widen the box past the text's width.
    layout->addWidget(label, 0, withIcon ? 1 : 0);
    auto* ok = new QPushButton(QStringLiteral("OK"), frame);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    layout->addWidget(ok, 1, 0, 1, -1, Qt::AlignHCenter);
    box.adjustSize();
    if (screen) {
      // Centred on the screen, and inside it as far as it fits. Placed by
      // its inside, as the screen's area is: move() places a decorated
      // window's frame, and the inside would stick out past the screen.
      const QRect area(screen->mapToGlobal(QPoint(0, 0)), screen->size());
      QRect place(QPoint(0, 0), box.size());
      place.moveCenter(area.center());
      box.setGeometry(KeptInside(place, area));
    }
    box.exec();
    // The box took the keyboard as a window of its own; without a window
    // manager nobody hands it back to the window the box came from.
    if (QWidget* back = box.parentWidget()) back->activateWindow();
    return IDOK;
  }
};

class RealBeeper : public Beeper {
 public:
  void Beep(unsigned) override { QApplication::beep(); }
};

class ProcMemoryStatus : public MemoryStatus {
 public:
  uint64_t AvailablePhysical() override {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("MemAvailable:", 0) != 0) continue;
      // The label is 13 characters long, so "MemAvailable: 2048 kB" leaves " 2048 kB", read as
      // 2048 and returned as 2097152 bytes.
      std::istringstream fields(line.substr(13));
      uint64_t kilobytes = 0;
      if (fields >> kilobytes) return kilobytes * 1024;
    }
    return std::numeric_limits<uint64_t>::max();
  }
};

RealMessageBoxes realBoxes;
RealBeeper realBeeper;
ProcMemoryStatus procMemory;
// These pointers own nothing: a replacement must outlive its use here.
MessageBoxes* boxes = &realBoxes;
Beeper* beeper = &realBeeper;
MemoryStatus* memory = &procMemory;

std::mutex platformMutex;
std::string platformType = "PocketPC";

void LibraryMessageBox(const char* text, const char* caption) {
  MessageBox(nullptr, QString::fromUtf8(text ? text : ""), QString::fromUtf8(caption ? caption : ""));
}

}  // namespace

void SetMessageBoxes(MessageBoxes* replacement) { boxes = replacement ? replacement : &realBoxes; }

int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) {
  return boxes->Show(owner, text, caption, type);
}

int AppMessageBox(QWidget* owner, const QString& text, unsigned type) {
  return MessageBox(owner, text, QString::fromUtf8(kApplicationName), type);
}

void InstallShellHooks() { platform::SetMessageBoxHook(&LibraryMessageBox); }

QString WrapText(const QString& text, const QFont& font, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // An empty paragraph, too, gets a line of its own.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // The blanks that a line breaks at go with the break.
      QString piece = paragraph.mid(line.textStart(), line.textLength());
      while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
      lines << piece;
    }
    layout.endLayout();
  }
  return lines.join(QLatin1Char('\n'));
}

void SetBeeper(Beeper* replacement) { beeper = replacement ? replacement : &realBeeper; }
void MessageBeep(unsigned type) { beeper->Beep(type); }

void SetPlatformType(const std::string& text) {
  std::lock_guard<std::mutex> guard(platformMutex);
  platformType = text;
}

bool GetPlatformType(std::string* text) {
  std::lock_guard<std::mutex> guard(platformMutex);
  // On failure the caller's string is left unchanged.
  if (platformType.empty()) return false;
  *text = platformType;
  return true;
}

void SetMemoryStatus(MemoryStatus* status) { memory = status ? status : &procMemory; }
uint64_t AvailablePhysicalMemory() { return memory->AvailablePhysical(); }

bool ResolveOwnHostName() {
  // Zero filling and the length of 255 keep the name terminated even if it is cut short.
  char name[256] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return false;
  addrinfo hints{};
  // Only IPv4 counts: a name with just an IPv6 address gives false.
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &result) != 0) return false;
  ::freeaddrinfo(result);
  return true;
}

}  // namespace ui
