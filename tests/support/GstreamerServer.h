#pragma once
// GStreamer's RTSP server (tests/camera/rtsp_server.py) as a child process
// on 127.0.0.1: a real peer for the interop tests and the receive benchmark.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Clock.h"
#include "platform/Socket.h"

namespace testsupport {

class GstreamerServer {
 public:
  // A bound, not a pause: starting Python and GStreamer on a machine loaded
  // by parallel sanitizer runs can take a while.
  static constexpr uint64_t kStartMs = 30000;

  // Size, rate, MPEG-4 bit rate and picture pattern of the served streams.
  bool Start(const char* width = "320", const char* height = "240", const char* fps = "15",
             const char* bitrate = "200000", const char* pattern = "ball") {
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "camera" / "rtsp_server.py").string();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives its parent
      dup2(out[1], STDOUT_FILENO);
      // Port 0: the server binds a free port itself and names it, so that
      // no other test can take the port between a probe and the bind.
      execl("/usr/bin/python3", "python3", script.c_str(), "0", width, height, fps, bitrate, pattern, nullptr);
      _exit(127);
    }
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      return false;
    }
    std::string line;
    const uint64_t deadline = platform::CurrentClock().MonotonicMs() + kStartMs;
    while (line.find('\n') == std::string::npos && platform::CurrentClock().MonotonicMs() < deadline) {
      if (platform::WaitReadable(out[0], 100) != platform::WaitResult::kReady) continue;
      char c;
      if (read(out[0], &c, 1) != 1) break;
      line.push_back(c);
    }
    close(out[0]);
    unsigned port = 0;
    if (std::sscanf(line.c_str(), "READY %u", &port) != 1 || port == 0 || port > 65535) {
      std::fprintf(stderr, "rtsp_server.py said: %s\n", line.c_str());
      return false;
    }
    port_ = static_cast<uint16_t>(port);
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  ~GstreamerServer() { Stop(); }
  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testsupport
