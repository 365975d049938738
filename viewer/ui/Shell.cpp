/*
 * Passes the dialogs' requests for message boxes, beeps and free memory through three pointers,
 * which start at the real implementations and return to them when a setter gets null. Message
 * boxes raised by the platform library join the same route once InstallShellHooks has registered
 * the adapter. The platform type is a string under its own mutex, and the host name lookup goes
 * straight to the system.
 */
#include "viewer/ui/Shell.h"

#include <netdb.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "platform/Process.h"
#include "viewer/ui/Resources.h"

namespace ui {
namespace {

class RealMessageBoxes : public MessageBoxes {
 public:
  int Show(QWidget* owner, const QString& text, const QString& caption, unsigned type) override {
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    // The icon sits in bits 4 to 7: type 0x10 shows the critical icon, while 0x00 or 0x30 shows
    // none.
    box.setIcon((type & 0xF0) == kMbIconHand ? QMessageBox::Critical : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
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
