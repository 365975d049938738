// The RTSP client against an independent server: GStreamer's RTSP server,
// started from tests/camera/rtsp_server.py on 127.0.0.1.

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "camera/ByteSource.h"
#include "camera/Configuration.h"
#include "camera/RtpReader.h"
#include "camera/RtspClient.h"
#include "camera/SocketHelpers.h"
#include "platform/Socket.h"
#include "tests/camera/RtspTestSupport.h"
#include "tests/support/GstreamerServer.h"
#include "tools/emulator/Media.h"

namespace {

using rtsptest::RecordingCamera;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Bounds, not pauses: every wait ends as soon as what it waits for is there.
// They leave room for a machine loaded by parallel sanitizer runs.
constexpr int32_t kReceiveTimeoutMs = 5000;
constexpr uint64_t kStreamMs = 15000;

class RtspInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testsupport::GstreamerServer;
    started_ = server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(started_) << "GStreamer's RTSP server did not start";
    savedGet_ = ipcam::Get_Timeout;
    ipcam::Get_Timeout = kReceiveTimeoutMs;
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

  static testsupport::GstreamerServer* server_;
  static bool started_;
  int32_t savedGet_ = 0;
  RecordingCamera camera_;
};

testsupport::GstreamerServer* RtspInterop::server_ = nullptr;
bool RtspInterop::started_ = false;

IPCamStreamInfo InfoOf(const rtsptest::Delivered& record) {
  IPCamStreamInfo info{};
  std::memcpy(&info, record.payload.data(), sizeof info);
  return info;
}

TEST_F(RtspInterop, Mpeg4FramesDecode) {
  Connect("mpeg4");
  EXPECT_EQ(camera_.context->streamInfo.videoCodec, IPCAM_CODEC_MPEG4);
  ReadFor(kStreamMs, 12);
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
  EXPECT_LT(platform::CurrentClock().MonotonicMs() - start, uint64_t(kReceiveTimeoutMs));
  EXPECT_EQ(camera_.context->rtspSocket, -1);
}

TEST_F(RtspInterop, JpegPicturesDecode) {
  Connect("jpeg");
  EXPECT_EQ(camera_.context->streamInfo.videoCodec, IPCAM_CODEC_JPEG);
  ReadFor(kStreamMs, 6);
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

// Counts the picture start codes (00 00 01 B6) in what the reader takes
// from the socket, and among them those of intra pictures.
class PictureCountingSource : public ipcam::ByteSource {
 public:
  explicit PictureCountingSource(const std::atomic<int>* socket) : socket_(socket) {}
  int ReadExact(void* buffer, int32_t n, int32_t timeoutMs) override {
    const int r = socket_.ReadExact(buffer, n, timeoutMs);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (int i = 0; i + 4 < r; ++i) {
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB6) {
        const bool intra = (bytes[i + 4] >> 6) == 0;
        if (intra && intraPictures == 0) picturesBeforeIntra = pictures;
        ++pictures;
        if (intra) ++intraPictures;
      }
    }
    return r;
  }
  int ReadHeader(char* buffer, uint32_t capacity, int32_t timeoutMs) override {
    return socket_.ReadHeader(buffer, capacity, timeoutMs);
  }
  int ReadSome(void* buffer, int32_t n, int32_t timeoutMs) override {
    return socket_.ReadSome(buffer, n, timeoutMs);
  }
  int pictures = 0;
  int intraPictures = 0;
  int picturesBeforeIntra = -1;

 private:
  ipcam::SocketByteSource socket_;
};

// With the VOL only in the SDP (config-interval=0) key frames are intra
// pictures that the SDP's configuration completes. The first client starts
// at an intra picture; a second one joins the shared stream in the middle
// of a group of pictures and starts at the next. Every frame decodes.
TEST_F(RtspInterop, Mpeg4ConfigurationOnlyInTheSdp) {
  Connect("mpeg4-sdp-only");
  const std::vector<uint8_t> config = camera_.context->videoConfig;
  ASSERT_GE(config.size(), 4u);
  ReadFor(kStreamMs, 5);
  ASSERT_GE(VideoFrames().size(), 5u);

  // The first client goes on reading while the second joins.
  std::atomic<bool> stop{false};
  std::thread first([this, &stop] {
    while (!stop && ipcam::ReadRtspVideo(camera_.context.get()) == 0) {
    }
  });
  RecordingCamera late;
  IPCamContext* context = late.context.get();
  context->rtspPort = server_->Port();
  CopyText(context->rtspPaths[0], kRtspPathSize, "mpeg4-sdp-only");
  ASSERT_EQ(ipcam::ConnectRtsp(context, 0), 0);
  PictureCountingSource source(&context->rtspSocket);
  const ipcam::ReportSender send = [context](const uint8_t* data, uint32_t length) {
    ipcam::SendAll(context->rtspSocket.load(), data, length, ipcam::Set_Timeout);
  };
  const uint64_t deadline = platform::CurrentClock().MonotonicMs() + kStreamMs;
  while (late.OfType(IPCAM_FRAME_P).size() < 4 && platform::CurrentClock().MonotonicMs() < deadline) {
    ASSERT_EQ(ipcam::ReadInterleavedFrame(context, source, send), 0);
  }
  stop = true;
  first.join();
  ipcam::TeardownAndClose(context);
  EXPECT_GT(source.picturesBeforeIntra, 0) << "the second client joined at an intra picture";

  for (const auto* frames : {&camera_.frames, &late.frames}) {
    ASSERT_GE(frames->size(), 2u);
    ASSERT_EQ((*frames)[0].type, uint32_t(IPCAM_FRAME_INFO));
    EXPECT_EQ(InfoOf((*frames)[0]).width, kWidth);
    EXPECT_EQ(InfoOf((*frames)[0]).height, kHeight);
    std::vector<std::vector<uint8_t>> payloads;
    for (const auto& frame : *frames) {
      if (frame.type != IPCAM_FRAME_I && frame.type != IPCAM_FRAME_P) continue;
      if (payloads.empty()) {
        EXPECT_EQ(frame.type, uint32_t(IPCAM_FRAME_I));
      }
      const bool configured = std::equal(config.begin(), config.end(), frame.payload.begin(),
                                         frame.payload.begin() + long(std::min(config.size(), frame.payload.size())));
      EXPECT_EQ(frame.type == IPCAM_FRAME_I, configured);
      payloads.push_back(frame.payload);
    }
    ASSERT_GE(payloads.size(), 5u);
    for (size_t n = 1; n <= payloads.size(); n += 2) {
      const auto picture = emu::DecodeMpeg4({payloads.begin(), payloads.begin() + long(n)});
      ASSERT_TRUE(picture.has_value()) << n;
      EXPECT_EQ(picture->width, kWidth);
      EXPECT_EQ(picture->height, kHeight);
    }
  }
}

// Pictures wider than RTP/JPEG can say (the SDP's x-dimensions give the
// size) and larger than the first buffer: noise at 2200x400, about 560 KB.
TEST(RtspInteropWide, LargeWideJpegPicturesDecode) {
  testsupport::GstreamerServer server;
  ASSERT_TRUE(server.Start("2200", "400", "4", "200000", "snow")) << "GStreamer's RTSP server did not start";
  const int32_t savedGet = ipcam::Get_Timeout;
  ipcam::Get_Timeout = kReceiveTimeoutMs;
  RecordingCamera camera(IPCAM_CODEC_JPEG);
  IPCamContext* context = camera.context.get();
  context->rtspPort = server.Port();
  CopyText(context->rtspPaths[0], kRtspPathSize, "jpeg");
  ASSERT_EQ(ipcam::ConnectRtsp(context, 0), 0);
  EXPECT_EQ(context->videoDimensions[0], 2200);
  EXPECT_EQ(context->videoDimensions[1], 400);
  const uint64_t deadline = platform::CurrentClock().MonotonicMs() + kStreamMs;
  while (camera.OfType(IPCAM_FRAME_I).size() < 2 && platform::CurrentClock().MonotonicMs() < deadline) {
    ASSERT_EQ(ipcam::ReadRtspVideo(context), 0);
  }
  ipcam::TeardownAndClose(context);
  ipcam::Get_Timeout = savedGet;
  const auto pictures = camera.OfType(IPCAM_FRAME_I);
  ASSERT_EQ(pictures.size(), 2u);
  for (const auto& picture : pictures) {
    EXPECT_GT(picture.payload.size(), ipcam::kRtspRingCapacity);
    const auto decoded = rtsptest::DecodeJpeg(picture.payload);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 2200);
    EXPECT_EQ(decoded.height, 400);
  }
}

}  // namespace
