// A camera for the program tests whose network drops mid-stream: a
// GetNetwork.cgi device on 127.0.0.1 that streams a few seconds' worth of
// MPEG-4 frames over RTSP, then sends nothing more and never answers the
// TEARDOWN. Prints its HTTP port, then runs until its standard input closes.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "camera/TransportChoice.h"
#include "tests/camera/SessionStreams.h"
#include "tools/emulator/Device.h"

int main() {
  constexpr int kFrames = 25;
  sessiontest::SlowTeardownServer server;
  server.teardown = sessiontest::SlowTeardownServer::Teardown::kNever;
  server.stream = sessiontest::RtpMpeg4Stream({30, 30, 200}, kFrames);
  emu::Device device(emu::Family::kNetwork);
  if (!device.Start()) return 1;
  device.SetSetting("CameraType", std::to_string(60 | ipcam::kOffersRtsp));
  device.SetSetting("Rtsp_Port", std::to_string(server.OnPort(device)));
  device.SetSetting("Path_Live1", "live1.sdp");
  std::printf("%u\n", device.Port());
  std::fflush(stdout);
  char sink[64];
  while (::read(STDIN_FILENO, sink, sizeof sink) > 0) {
  }
  device.Stop();
  return 0;
}
