#pragma once
// Runs the x11_cover_window helper: another program's window over a part of
// the X screen for as long as the object lives.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace testsupport {

class CoverWindowProcess {
 public:
  // The helper's path comes from the build (X11_COVER_WINDOW).
  CoverWindowProcess(const std::string& display, int x, int y, int width, int height) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string displayVariable = "DISPLAY=" + display;
    const std::string args[] = {std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height)};
    const char* argv[] = {X11_COVER_WINDOW, args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                          nullptr};
    const char* envp[] = {displayVariable.c_str(), nullptr};
    if (posix_spawn(&pid_, X11_COVER_WINDOW, &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp)) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    // "mapped\n" once the window is there; nothing when the helper failed.
    char line[16] = {};
    size_t n = 0;
    while (pid_ > 0 && n < sizeof line - 1 && ::read(out[0], line + n, 1) == 1 && line[n] != '\n') ++n;
    mapped_ = std::string(line, n) == "mapped";
    ::close(out[0]);
  }
  ~CoverWindowProcess() { Close(); }
  CoverWindowProcess(const CoverWindowProcess&) = delete;
  CoverWindowProcess& operator=(const CoverWindowProcess&) = delete;

  bool Mapped() const { return mapped_; }
  // The window goes away with the helper.
  void Close() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) {
      int status;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool mapped_ = false;
};

}  // namespace testsupport
