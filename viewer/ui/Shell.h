#pragma once
// What the dialogs ask of the handheld's shell and system, each behind a
// small seam that tests replace: message boxes, the beep, the platform type,
// free physical memory and the handheld's own host name.

#include <QString>
#include <cstdint>
#include <string>

class QFont;
class QWidget;

namespace ui {

// Message-box types and results, numbered as the dialogs' code expects.
inline constexpr unsigned kMbOk = 0x00;
inline constexpr unsigned kMbIconHand = 0x10;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows the text modally over owner (may be null) and returns the button
  // pressed (IDOK for an OK-only box).
  virtual int Show(QWidget* owner, const QString& text, const QString& caption, unsigned type) = 0;
};
// Null restores the real ones: the text as it is, wrapped to the width of
// the handheld's screen, over that screen. The library's own message boxes
// (platform::ShowMessageBox) go the same way once InstallShellHooks ran.
void SetMessageBoxes(MessageBoxes* boxes);
int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type = kMbOk);
// With the application's name as its caption.
int AppMessageBox(QWidget* owner, const QString& text, unsigned type = kMbOk);
void InstallShellHooks();

// The text broken into lines of at most width pixels in font: at blanks, and
// inside a word (a path) that is wider on its own; its own line breaks stay.
QString WrapText(const QString& text, const QFont& font, int width);

// The beep of a message-box type.
class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep(unsigned type) = 0;
};
void SetBeeper(Beeper* beeper);  // null restores the real one
void MessageBeep(unsigned type);

// The platform type text the handheld reports: "PocketPC" unless the
// start-up option --smartphone (or a test) makes it "SmartPhone". An empty
// text makes the request fail.
void SetPlatformType(const std::string& text);
bool GetPlatformType(std::string* text);

// Free physical memory in bytes.
class MemoryStatus {
 public:
  virtual ~MemoryStatus() = default;
  virtual uint64_t AvailablePhysical() = 0;
};
void SetMemoryStatus(MemoryStatus* status);  // null restores the real one
// The kernel's MemAvailable (from /proc/meminfo); when the kernel does not
// tell, as much as a 64-bit count holds.
uint64_t AvailablePhysicalMemory();

// Asks for the handheld's own host name and resolves it, as a handheld does
// to bring up its data connection. True when the name resolved.
bool ResolveOwnHostName();

}  // namespace ui
