// The RTSP client against an independent server: GStreamer's RTSP server,
// started from tests/camera/rtsp_server.py on 127.0.0.1.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "camera/Configuration.h"
#include "camera/RtpReader.h"
#include "camera/RtspClient.h"
#include "platform/Socket.h"
#include "tests/camera/RtspTestSupport.h"
#include "tools/emulator/Media.h"

namespace {

using rtsptest::RecordingCamera;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

class GstreamerServer {
 public:
  bool Start() {
    uint16_t port = 0;
    const int probe = platform::ListenLoopback(0, &port);
    if (probe < 0) return false;
    platform::CloseSocketFd(probe);
    port_ = port;

    const std::string script = (std::filesystem::path(__FILE__).parent_path() / "rtsp_server.py").string();
    const std::string portText = std::to_string(port_);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the tests
      dup2(out[1], STDOUT_FILENO);
      execl("/usr/bin/python3", "python3", script.c_str(), portText.c_str(), "320", "240", "15", nullptr);
      _exit(127);
    }
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      return false;
    }
    // Wait for the ready line.
    std::string line;
    const uint64_t deadline = platform::CurrentClock().MonotonicMs() + 15000;
    while (line.find('\n') == std::string::npos && platform::CurrentClock().MonotonicMs() < deadline) {
      if (platform::WaitReadable(out[0], 100) != platform::WaitResult::kReady) continue;
      char c;
      if (read(out[0], &c, 1) != 1) break;
      line.push_back(c);
    }
    close(out[0]);
    return line.rfind("READY", 0) == 0;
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

class RtspInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new GstreamerServer;
    started_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(started_) << "GStreamer's RTSP server did not start";
    savedGet_ = ipcam::Get_Timeout;
    ipcam::Get_Timeout = 2000;
    camera_.context->rtspPort = server_->Port();
  }
  void TearDown() override {
    ipcam::TeardownAndClose(camera_.context.get());
    ipcam::Get_Timeout = savedGet_;
  }

  // Reads until the records hold `pictures` video frames or the time is up.
  void ReadFor(uint64_t ms, size_t pictures) {
    const uint64_t deadline = platform::CurrentClock().MonotonicMs() + ms;
    while (platform::CurrentClock().MonotonicMs() < deadline && VideoFrames().size() < pictures) {
      ASSERT_EQ(ipcam::ReadRtspVideo(camera_.context.get()), 0);
    }
  }
  std::vector<rtsptest::Delivered> VideoFrames() const {
    std::vector<rtsptest::Delivered> out;
    for (const auto& f : camera_.frames)
      if (f.type == IPCAM_FRAME_I || f.type == IPCAM_FRAME_P) out.push_back(f);
    return out;
  }
  void Connect(const char* path) {
    CopyText(camera_.context->rtspPaths[0], kRtspPathSize, path);
    ASSERT_EQ(ipcam::ConnectRtsp(camera_.context.get(), 0), 0);
  }

  static GstreamerServer* server_;
  static bool started_;
  int32_t savedGet_ = 0;
  RecordingCamera camera_;
};

GstreamerServer* RtspInterop::server_ = nullptr;
bool RtspInterop::started_ = false;

IPCamStreamInfo InfoOf(const rtsptest::Delivered& record) {
  IPCamStreamInfo info{};
  std::memcpy(&info, record.payload.data(), sizeof info);
  return info;
}

TEST_F(RtspInterop, Mpeg4FramesDecode) {
  Connect("mpeg4");
  EXPECT_EQ(camera_.context->streamInfo.videoCodec, IPCAM_CODEC_MPEG4);
  ReadFor(4000, 12);
  const auto video = VideoFrames();
  ASSERT_GE(video.size(), 12u);
  // The stream starts with a key frame announced with the layer's size.
  ASSERT_EQ(camera_.frames[0].type, uint32_t(IPCAM_FRAME_INFO));
  EXPECT_EQ(InfoOf(camera_.frames[0]).width, kWidth);
  EXPECT_EQ(InfoOf(camera_.frames[0]).height, kHeight);
  EXPECT_EQ(camera_.frames[1].type, uint32_t(IPCAM_FRAME_I));
  EXPECT_EQ(camera_.context->connectionStart, 0);
  std::vector<std::vector<uint8_t>> payloads;
  for (const auto& frame : video) {
    const bool startsWithHeaders = frame.payload.size() > 4 && frame.payload[3] == 0xB0;
    EXPECT_EQ(frame.type == IPCAM_FRAME_I, startsWithHeaders);
    payloads.push_back(frame.payload);
  }
  // Every frame decodes, the last one after all before it.
  for (size_t n = 1; n <= payloads.size(); n += 5) {
    const auto picture = emu::DecodeMpeg4({payloads.begin(), payloads.begin() + long(n)});
    ASSERT_TRUE(picture.has_value()) << n;
    EXPECT_EQ(picture->width, kWidth);
    EXPECT_EQ(picture->height, kHeight);
  }

  // The server answers TEARDOWN and leaves the connection open; the client
  // closes it without waiting out the receive time-out.
  const uint64_t start = platform::CurrentClock().MonotonicMs();
  EXPECT_EQ(ipcam::TeardownAndClose(camera_.context.get()), 0);
  EXPECT_LT(platform::CurrentClock().MonotonicMs() - start, 1500u);
  EXPECT_EQ(camera_.context->rtspSocket, -1);
}

TEST_F(RtspInterop, JpegPicturesDecode) {
  Connect("jpeg");
  EXPECT_EQ(camera_.context->streamInfo.videoCodec, IPCAM_CODEC_JPEG);
  ReadFor(3000, 6);
  const auto video = VideoFrames();
  ASSERT_GE(video.size(), 6u);
  ASSERT_EQ(camera_.frames[0].type, uint32_t(IPCAM_FRAME_INFO));
  EXPECT_EQ(InfoOf(camera_.frames[0]).width, 722);  // what the SDP step announces
  EXPECT_EQ(camera_.OfType(IPCAM_FRAME_INFO).size(), 1u);
  for (const auto& picture : video) {
    EXPECT_EQ(picture.type, uint32_t(IPCAM_FRAME_I));
    const auto decoded = rtsptest::DecodeJpeg(picture.payload);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, kWidth);
    EXPECT_EQ(decoded.height, kHeight);
    const auto byFfmpeg = emu::DecodeJpeg(picture.payload.data(), picture.payload.size());
    ASSERT_TRUE(byFfmpeg.has_value());
    EXPECT_EQ(byFfmpeg->width, kWidth);
    EXPECT_EQ(byFfmpeg->height, kHeight);
  }
}

// With the VOL only in the SDP the cutter never sees a key frame, so the
// client delivers nothing at all.
TEST_F(RtspInterop, Mpeg4WithoutInBandHeadersDeliversNothing) {
  Connect("mpeg4-sdp-only");
  const uint64_t deadline = platform::CurrentClock().MonotonicMs() + 1500;
  int reads = 0;
  while (platform::CurrentClock().MonotonicMs() < deadline) {
    ASSERT_EQ(ipcam::ReadRtspVideo(camera_.context.get()), 0);
    ++reads;
  }
  // The payloader packs several small pictures into one packet, so only a
  // few packets come in this time.
  EXPECT_GE(reads, 2);
  EXPECT_TRUE(camera_.frames.empty());
  EXPECT_EQ(camera_.context->connectionStart, 1);
}

}  // namespace
