// A camera for the program tests whose network drops mid-stream: a
// GetNetwork.cgi device on 127.0.0.1 that streams a few seconds' worth of
// MPEG-4 frames over RTSP, then sends nothing more and never answers the
// TEARDOWN. Prints its HTTP port, then runs until its standard input closes.
#include <cstdio>
#include <unistd.h>

#include "tests/camera/SessionStreams.h"
#include "tools/emulator/Device.h"

int main() {
  sessiontest::SlowTeardownServer server;
  emu::Device device(emu::Family::kNetwork);
  if (!device.Start()) return 1;
  sessiontest::OfferQuietRtsp(device, server);
  std::printf("%u\n", device.Port());
  std::fflush(stdout);
  char sink[64];
  while (::read(STDIN_FILENO, sink, sizeof sink) > 0) {
  }
  device.Stop();
  return 0;
}
