// Cameras behind a real HTTP/1.1 server: nginx as a reverse proxy in front
// of the device emulator, as a user's network may put one. nginx refuses
// every HTTP/1.1 request without a Host line, so detection, the CGI
// questions and the stream requests all have to be well-formed to get
// through it. Skipped only when nginx is not installed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera/IPCamContext.h"
#include "platform/Socket.h"
#include "tests/camera/SessionTestKit.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/StreamOptions.h"

namespace {

using namespace sessiontest;

constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr int32_t kStreamsOnHttpPort = 1 << 8;
constexpr int kModel = 60;
// A bound, not a pause: nginx answers its readiness probe within
// milliseconds unless the machine is loaded by parallel sanitizer runs.
constexpr auto kStartBound = std::chrono::seconds(20);
constexpr int kStartAttempts = 3;

// nginx in a folder of its own, as one process, proxying to one upstream
// port on 127.0.0.1. Its port is an ephemeral one found free just before;
// should another program take it first, nginx cannot bind it and ends, and
// the start is tried again on another.
class NginxProxy {
 public:
  ~NginxProxy() { Stop(); }

  bool Start(uint16_t upstreamPort) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nginx-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return false;
    folder_ = pattern;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
      port_ = FreePort();
      if (port_ == 0) return false;
      WriteConfiguration(upstreamPort);
      if (Launch() && WaitUntilAnswering()) return true;
      Kill();
    }
    return false;
  }

  void Stop() {
    Kill();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }

  uint16_t Port() const { return port_; }
  std::string ErrorLog() const {
    std::ifstream in(folder_ + "/error.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static uint16_t FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
  }

  bool Launch() {
    const std::string prefix = folder_ + "/", configuration = folder_ + "/nginx.conf", log = folder_ + "/error.log";
    const char* arguments[] = {kNginx, "-p", prefix.c_str(), "-c", configuration.c_str(), "-e", log.c_str(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the tests
      execv(kNginx, const_cast<char* const*>(arguments));
      _exit(127);
    }
    return pid_ > 0;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  void WriteConfiguration(uint16_t upstreamPort) const {
    const std::string f = folder_ + "/";
    std::ofstream out(f + "nginx.conf");
    // The streams are passed on as they come: unbuffered, and without the
    // chunked coding nginx would otherwise wrap an open-ended reply in.
    out << "daemon off;\nmaster_process off;\npid " << f << "nginx.pid;\nerror_log " << f << "error.log;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << f << "body;\n  proxy_temp_path " << f << "proxy;\n"
        << "  fastcgi_temp_path " << f << "fastcgi;\n  uwsgi_temp_path " << f << "uwsgi;\n"
        << "  scgi_temp_path " << f << "scgi;\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
        << "    location = /nginx-ready { return 204; }\n"
        << "    location / {\n      proxy_pass http://127.0.0.1:" << upstreamPort << ";\n"
        << "      proxy_buffering off;\n      chunked_transfer_encoding off;\n    }\n  }\n}\n";
  }

  // The socket takes connections before nginx serves them; its own page
  // answers once it does.
  bool WaitUntilAnswering() {
    const auto end = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;  // ended: its port was taken, or its configuration refused
        return false;
      }
      if (Probe()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Probe() const {
    int fd = platform::OpenTcpSocket();
    if (fd < 0) return false;
    bool answered = false;
    const std::string request = "GET /nginx-ready HTTP/1.1\r\nHost:127.0.0.1\r\nConnection: close\r\n\r\n";
    if (platform::ConnectIpv4(fd, "127.0.0.1", port_) &&
        platform::Send(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
        platform::WaitReadable(fd, 1000) == platform::WaitResult::kReady) {
      char reply[64] = {};
      answered = platform::Receive(fd, reply, sizeof reply - 1) > 0 && std::string(reply).find(" 204 ") != std::string::npos;
    }
    platform::CloseSocketFd(fd);
    return answered;
  }

  std::string folder_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

class HttpProxyInterop : public LibraryTest {
 protected:
  void SetUp() override {
    if (access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
    LibraryTest::SetUp();
  }
};

TEST_F(HttpProxyInterop, CamerasBehindNginxAreDetectedAndStream) {
  struct Case {
    const char* what;
    emu::Family family;
    int32_t detectedType;
  } cases[] = {
      {"GetNetwork.cgi family, KOVA over GetStream.cgi", emu::Family::kNetwork, IPCAM_PROTOCOL_GETSTREAM},
      {"GetMyself.cgi family, JPEG over GetData.cgi", emu::Family::kMyself, IPCAM_PROTOCOL_MYSELF},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu::Device device(c.family);
    emu::StreamOptions options;
    options.intervalMs = 10;
    emu::SetStreamOptions(device, options);
    if (c.family == emu::Family::kNetwork) device.SetSetting("CameraType", std::to_string(kModel | kStreamsOnHttpPort));
    ASSERT_TRUE(device.Start());
    NginxProxy proxy;
    ASSERT_TRUE(proxy.Start(device.Port())) << proxy.ErrorLog();

    Recorder& recorder = NewRecorder();
    IPCamHandle handle = Start(proxy.Port(), IPCAM_PROTOCOL_AUTO, recorder, id++);
    EXPECT_TRUE(Eventually([&] { return recorder.VideoFrames() >= 3; }))
        << "status " << IPCamGetStatus(handle) << "\n" << proxy.ErrorLog();
    EXPECT_EQ(handle->protocolType, c.detectedType);
    EXPECT_EQ(IPCamGetState(handle), IPCAM_OK);
    IPCamAllDelete();
    device.Stop();
  }
}

}  // namespace
