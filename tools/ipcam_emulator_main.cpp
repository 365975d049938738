// Runs one emulated device until interrupted, for trying the viewer by hand.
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
}  // namespace

int main(int argc, char** argv) {
  emu::Family family = emu::Family::kNetwork;
  uint16_t port = 0;
  std::string user, password;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--myself") family = emu::Family::kMyself;
    else if (arg == "--network") family = emu::Family::kNetwork;
    else if (arg == "--port" && i + 1 < argc) port = static_cast<uint16_t>(std::atoi(argv[++i]));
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
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!stop) pause();
  device.Stop();
  return 0;
}
