// Runs one emulated device until interrupted, for trying the viewer by hand.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "tools/emulator/Device.h"
#include "tools/emulator/StreamOptions.h"

namespace {
// Set by the handler and polled by the wait loop in main. A handler may write a sig_atomic_t in
// one piece, and volatile makes the loop read it again after each wake.
volatile std::sig_atomic_t stop = 0;
void OnSignal(int) { stop = 1; }

// Used as a printf format with the program name as its one argument, so a literal percent sign
// added to this text must be doubled.
constexpr char kUsage[] =
    "usage: %s [--network | --myself] [--port N] [--user U --password P] [--stream-auth]\n"
    "\n"
    "Runs an emulated camera on 127.0.0.1 until it is interrupted (Ctrl-C).\n"
    "  --network       a device that answers GetNetwork.cgi (the default)\n"
    "  --myself        a device that answers GetMyself.cgi\n"
    "  --port N        listen on port N (default: a free port, printed at start)\n"
    "  --user U --password P\n"
    "                  every CGI asks for these credentials, and so do the\n"
    "                  GetNetwork.cgi device's streams (GetStream.cgi, its own video port);\n"
    "                  GetNetwork.cgi itself, as on the devices, also answers a request\n"
    "                  that carries no credentials\n"
    "  --stream-auth   GetMyself.cgi device: its picture and audio streams\n"
    "                  (GetData.cgi, GetAudioData.cgi) ask for the credentials too,\n"
    "                  as its status reply says; without it they are open to anyone\n"
    "  --help          print this text\n";

// Returns 2 for main to hand on as the exit status, which keeps a refused command line apart from
// the 1 of a failed start.
int Refuse(const char* program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
  std::fprintf(stderr, "Try '%s --help'.\n", program);
  return 2;
}

// 0 asks for a free port; anything outside 0 to 65535 or not a number is refused.
bool ParsePort(const char* text, uint16_t* port) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse a
  // good number.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // An empty text leaves end at text, "80x" leaves it at the x, and a number too long for a long
  // sets errno. On refusal *port keeps its old value.
  if (end == text || *end || errno || value < 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Call after Start has succeeded: with port 0 the number to print is known only once the device
// listens.
void PrintStartup(const emu::Device& device, bool myself, const std::string& user, bool streamAuth) {
  const std::string base = "http://127.0.0.1:" + std::to_string(device.Port()) + "/";
  std::printf("emulated %s device on 127.0.0.1:%u\n", myself ? "GetMyself.cgi" : "GetNetwork.cgi", device.Port());
  if (myself) {
    std::printf("CGIs to try: %sGetMyself.cgi, %sGetStatus.cgi, %sGetPTZ.cgi\n", base.c_str(), base.c_str(),
                base.c_str());
    std::printf("streams: %sGetData.cgi (JPEG pictures), %sGetAudioData.cgi (PCM audio), %s\n", base.c_str(),
                base.c_str(), streamAuth ? "asking for credentials" : "open to anyone");
  } else {
    std::printf("CGIs to try: %sGetNetwork.cgi, %sGetVer.cgi, %sGetMultimedia.cgi\n", base.c_str(), base.c_str(),
                base.c_str());
    std::printf("streams: %sGetStream.cgi?Video=0 and ?Audio=0 (KOVA/KVAD frames); own video port %u (after a "
                "64-byte credentials block), own audio port %u\n",
                base.c_str(), emu::OwnVideoPort(device), emu::OwnAudioPort(device));
  }
  if (!user.empty()) std::printf("credentials: user \"%s\" and the password given\n", user.c_str());
}
}  // namespace

// Exits with 0 after the help text or an interrupt, 1 when the device cannot listen and 2 for a
// refused command line.
int main(int argc, char** argv) {
  const char* program = argv[0];
  emu::Family family = emu::Family::kNetwork;
  uint16_t port = 0;
  std::string user, password;
  bool hasUser = false, hasPassword = false, streamAuth = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--port" || arg == "--user" || arg == "--password";
    // Keeps each ++i below inside argv. The value is taken as it stands, even one that looks like
    // an option: "--user --myself" names the user "--myself".
    if (takesValue && i + 1 >= argc) return Refuse(program, arg + " needs a value");
    if (arg == "--help" || arg == "-h") {
      std::printf(kUsage, program);
      return 0;
    } else if (arg == "--myself") {
      family = emu::Family::kMyself;
    } else if (arg == "--network") {
      family = emu::Family::kNetwork;
    } else if (arg == "--port") {
      // The ++i has already run when the message is built, so argv[i] there is the refused value,
      // not "--port".
      if (!ParsePort(argv[++i], &port))
        return Refuse(program, "--port needs a number from 0 to 65535, not '" + std::string(argv[i]) + "'");
    } else if (arg == "--user") {
      user = argv[++i];
      // Kept apart from the text so that an empty name given on purpose is refused below instead
      // of passing for no account.
      hasUser = true;
    } else if (arg == "--password") {
      password = argv[++i];
      hasPassword = true;
    } else if (arg == "--stream-auth") {
      streamAuth = true;
    } else {
      return Refuse(program, "unknown argument '" + arg + "'");
    }
  }
  // Combinations are checked after the loop, so options may come in any order. Past these checks,
  // user and password are either both empty or both filled.
  if (hasPassword && !hasUser) return Refuse(program, "--password needs --user");
  // The library sends no credentials at all when either text is empty, so
  // such an account could never be logged into.
  if (hasUser && (user.empty() || !hasPassword || password.empty()))
    return Refuse(program, "--user needs a non-empty name and a non-empty --password");
  if (streamAuth && family != emu::Family::kMyself)
    return Refuse(program, "--stream-auth is a setting of GetMyself.cgi devices (--myself)");
  if (streamAuth && !hasUser) return Refuse(program, "--stream-auth needs --user and --password");

  emu::Device device(family);
  device.SetAccount(user, password);
  if (streamAuth) {
    // SetStreamOptions takes the whole structure, so the current values are read first and one
    // field is changed. This comes before Start because a stream reads its settings when it
    // starts.
    emu::StreamOptions options = emu::GetStreamOptions(device);
    options.dataNeedsAuth = true;
    emu::SetStreamOptions(device, options);
  }
  if (!device.Start(port)) {
    // Copied at once, before a later library call can overwrite errno.
    const int error = errno;
    std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%u: %s\n", program, port, std::strerror(error));
    return 1;
  }
  PrintStartup(device, family == emu::Family::kMyself, user, streamAuth);
  // Output to a pipe or file is buffered, so without this a script waiting for the port number
  // would see nothing while the program sleeps.
  std::fflush(stdout);
  // Blocked until sigsuspend waits, so that a signal between the check and
  // the wait is not lost.
  sigset_t wanted, previous;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGINT);
  sigaddset(&wanted, SIGTERM);
  // The old mask is kept for sigsuspend, which installs it only while waiting and restores the
  // blocking one before stop is tested again.
  sigprocmask(SIG_BLOCK, &wanted, &previous);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!stop) sigsuspend(&previous);
  device.Stop();
  return 0;
}
