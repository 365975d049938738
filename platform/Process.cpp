/*
 * Finds the folder of the running executable and passes messages to standard error, with an
 * override for each that can be set at run time. A mutex guards the folder text, and the hook is a
 * single atomic pointer.
 */
#include "platform/Process.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex folderMutex;
std::string folderOverride;
std::atomic<MessageBoxHook> messageHook{nullptr};

std::string ExecutableFolder() {
  char path[4096];
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string text(path);
  size_t slash = text.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // An executable directly under the root: cutting at 0 would leave an empty text.
  if (slash == 0) return "/";
  return text.substr(0, slash);
}

}  // namespace

std::string ProgramFolder() {
  std::lock_guard<std::mutex> guard(folderMutex);
  if (!folderOverride.empty()) return folderOverride;
  return ExecutableFolder();
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(folderMutex);
  folderOverride = folder;
}

void SetMessageBoxHook(MessageBoxHook hook) { messageHook.store(hook); }

void ShowMessageBox(const char* text, const char* caption) {
  if (MessageBoxHook hook = messageHook.load()) {
    hook(text, caption);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

}  // namespace platform
