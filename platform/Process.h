#pragma once
// What the program knows about itself: its own folder, and a message box
// that a program with a window system can replace.

#include <string>

namespace platform {

// The folder of the running executable, without a trailing slash.
std::string ProgramFolder();
// Tests point the program's files somewhere else; empty restores the default.
void SetProgramFolder(const std::string& folder);

using MessageBoxHook = void (*)(const char* text, const char* caption);
// Default: the caption and text on standard error.
void SetMessageBoxHook(MessageBoxHook hook);
void ShowMessageBox(const char* text, const char* caption);

}  // namespace platform
