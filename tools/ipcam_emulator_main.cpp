// Runs one emulated device until interrupted, for trying the viewer by hand.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tools/emulator/Device.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void OnSignal(int) { stop = 1; }

// 0 asks for a free port; anything outside 0 to 65535 or not a number is refused.
bool ParsePort(const char* text, uint16_t* port) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end || errno || value < 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  emu::Family family = emu::Family::kNetwork;
  uint16_t port = 0;
  std::string user, password;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--myself") family = emu::Family::kMyself;
    else if (arg == "--network") family = emu::Family::kNetwork;
    else if (arg == "--port" && i + 1 < argc && ParsePort(argv[i + 1], &port)) ++i;
    else if (arg == "--user" && i + 1 < argc) user = argv[++i];
    else if (arg == "--password" && i + 1 < argc) password = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--network|--myself] [--port N] [--user U --password P]\n", argv[0]);
      return 2;
    }
  }
  emu::Device device(family);
  device.SetAccount(user, password);
  if (!device.Start(port)) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  std::printf("emulated %s device on 127.0.0.1:%u\n",
              family == emu::Family::kNetwork ? "GetNetwork.cgi" : "GetMyself.cgi", device.Port());
  std::fflush(stdout);
  // Blocked until sigsuspend waits, so that a signal between the check and
  // the wait is not lost.
  sigset_t wanted, previous;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGINT);
  sigaddset(&wanted, SIGTERM);
  sigprocmask(SIG_BLOCK, &wanted, &previous);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!stop) sigsuspend(&previous);
  device.Stop();
  return 0;
}
