// The video thread through the public library interface: the connection
// wait on the recording clock, the device queries, the frame loop's rules on
// records the test queues itself, and its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RefusingPort.h"
#include "tests/viewer/ViewerTestKit.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/Media.h"
#include "tools/emulator/StreamFraming.h"

namespace {

using namespace viewertest;

constexpr int32_t kModel = 60;
constexpr int32_t kStreamsOnHttpPort = 1 << 8;

TEST(VideoThreadTablesTest, StatusNames) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {
      {-1, "IPCAM_IS_NULL"},
      {-2, "IPCAM_PORT_IS_ER"},
      {-3, "IPCAM_TYPE_IS_ER"},
      {-4, "IPCAM_USER_OR_PASSWD_IS_ER"},
      {-5, "IPCAM_PING_IS_ER"},
      {-6, "IPCAM_DDNS_IS_ER"},
      {-7, "IPCAM_SETSOCKET_IS_ER"},
      {-9, "IPCAM_AUDIO_SOCKET_IS_ER"},
      {-10, "IPCAM_VIDEO_GETFRAME_IS_ER"},
      {-12, "IPCAM_IS_UNCONNECTED"},
      {-13, "IPCAM_IS_FULL"},
      {-14, "IPCAM_NUM_LIMITED_ER"},
      {-15, "IPCAM_CANT_DETECT_TYPE_ER"},
      {-16, "IPCAM_GET_INFO_IS_ER"},
      {-50, "IPCAM_CHECK_SUM_IS_ER"},
      {-98, "IPCAM_VIDEO_AUDIO_PORT_ER"},
      {-100, "IPCAM_IS_OVER"},
      // The rest have no name of their own.
      {-8, "Unknow status:-8\n"},
      {-11, "Unknow status:-11\n"},
      {-18, "Unknow status:-18\n"},
      {5, "Unknow status:5\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CameraStatusText(c.status), c.text) << c.status;
}

TEST(VideoThreadTablesTest, ResolutionFlagOfTheSizeClass) {
  struct Case {
    uint32_t mask;
    int32_t videoSize;
    int32_t flag;
  } cases[] = {
      {448, 1, 64},              // Middle on a PAL mask of bits 6 to 8
      {0x40842, 0, 2},           // Small: the lowest of bits 0 to 5
      {0x40842, 1, 64},
      {0x40842, 2, 2048},        // Big: bits 11 to 20
      {0x40842, 7, 2},           // any other size as Small
      {0x1F800u & ~0x800u, 1, 0},  // no bit of 6 to 10: nothing is set
      {1u << 21, 2, 0},          // bit 21 lies beyond the Big class
      {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolutionFlagFor(c.mask, c.videoSize), c.flag) << c.mask << " " << c.videoSize;

  const IPCamVideoParams set = InitSetVideoRecord();
  EXPECT_EQ(set.code, IPCAM_CMD_SET_VIDEO);
  for (int32_t field : {set.quality, set.bitRate, set.resolution, set.frameRate, set.spare, set.codec,
                        set.videoStandard})
    EXPECT_EQ(field, -1);
}

TEST(VideoThreadTablesTest, PacingFollowsTheQueueLength) {
  struct Case {
    int q, low, high;
    bool key;
    int ms;
  } cases[] = {
      {3, 10, 20, false, 33},  // short queue
      {15, 10, 20, false, 10}, // 30 x 5 / 15
      {30, 30, 31, false, 5},  // 30 x 1 / 6
      {19, 10, 20, true, 2},   // 30 / 15
      {29, 10, 30, false, 1},  // 30 / 25
      {118, 30, 120, false, 0}, // t 0: a yield
      {118, 30, 120, true, 1},  // t 0 on a key frame: 1 ms
      {20, 10, 20, false, -1}, // at the high mark: no pause
      {25, 10, 20, true, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(PacingPauseMs(c.q, c.low, c.high, c.key), c.ms) << c.q;
  EXPECT_EQ(ConnectingText(1), "Connecting..\n");
  EXPECT_EQ(ConnectingText(4), "Connecting.....\n");
  EXPECT_EQ(ConnectingText(5), "Connecting.\n");
}

TEST(VideoThreadTablesTest, HostTextIsBoundedToOneHundredBytes) {
  struct Case {
    char16_t unit;
    int units;  // the field's first units, the rest NUL; 100 fills it without a terminator
    size_t bytes;
  } cases[] = {
      {u'a', 12, 12},
      {u'a', 100, 100},
      {u'\u00E9', 60, 100},  // two bytes each: 50 fit
      {u'\u20AC', 40, 99},   // three bytes each: 33 fit, the 34th is not cut in two
  };
  for (const Case& c : cases) {
    char16_t field[100] = {};
    for (int i = 0; i < c.units; ++i) field[i] = c.unit;
    EXPECT_EQ(HostText(field).size(), c.bytes) << c.units;
  }
  char16_t host[100] = {u'c', u'a', u'm', u'\u00E9'};
  EXPECT_EQ(HostText(host), "cam\xC3\xA9");
  char16_t lone[100] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(HostText(lone), "a?b");  // no 8-bit form
}

TEST(TextLineTest, TextsOfAnEndedRunAreDropped) {
  TextLine line;
  int changes = 0;
  line.SetChangedHandler([&] { ++changes; });
  const uint64_t first = line.BeginRun();
  line.Post(first, u"Connecting..");
  EXPECT_EQ(line.Text(), u"Connecting..");
  line.Set(u"Stop");
  line.Post(first, u"IPCamAllDelete() ... 0");  // late, from the stopped run
  EXPECT_EQ(line.Text(), u"Stop");
  const uint64_t second = line.BeginRun();
  EXPECT_NE(second, first);
  line.Post(first, u"older still");
  line.Post(second, u"Connecting...");
  EXPECT_EQ(line.Text(), u"Connecting...");
  EXPECT_EQ(changes, 3);
}

TEST(TextLineTest, PostingNeverWaitsForTheReader) {
  // A reader that takes its time with every change must not hold up the
  // workers beyond the text's own copy.
  TextLine line;
  const uint64_t run = line.BeginRun();
  std::atomic<int> posted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        line.Post(run, u"worker " + std::u16string(1, static_cast<char16_t>(u'0' + t)));
        ++posted;
      }
    });
  }
  std::thread reader([&] {
    while (posted.load() < 800) (void)line.Text();
  });
  for (auto& w : workers) w.join();
  reader.join();
  EXPECT_EQ(line.Text().substr(0, 7), u"worker ");
}

TEST(TextLineTest, ANewHandlerWaitsForAWorkersCallOfTheOldOne) {
  // What the old handler uses (the window's label) goes once it is replaced.
  TextLine line;
  const uint64_t run = line.BeginRun();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  line.SetChangedHandler([&] {
    entered.set_value();
    released.wait();
  });
  std::thread worker([&] { line.Post(run, u"Before IPCamAllDelete()\n"); });
  entered.get_future().wait();
  std::atomic<bool> replaced{false};
  std::thread window([&] {
    line.SetChangedHandler(nullptr);
    replaced.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced.load());
  release.set_value();
  window.join();
  worker.join();
  EXPECT_TRUE(replaced.load());
}

class VideoThreadTest : public ViewerTest {};

TEST_F(VideoThreadTest, ConnectionWaitShowsDotsThenTheStatusAndStopsWithoutEndTexts) {
  testsupport::RefusingPort refusing;
  TextLog log(status_);
  StartVideo(LoopbackSite(refusing.Port(), IPCAM_PROTOCOL_NETWORK), false);
  ASSERT_TRUE(Eventually([&] { return log.Contains("Connecting..\n") && log.Texts().size() >= 12; }));
  video_->Stop();
  ASSERT_EQ(video_->Wait(), 0);
  EXPECT_EQ(video_->ExitCode(), 631u);
  EXPECT_EQ(video_->Camera(), nullptr);

  const std::vector<std::string> texts = log.Texts();
  ASSERT_GE(texts.size(), 10u);
  EXPECT_EQ(texts[0], "IPCamCreate() ... 0\n");
  EXPECT_EQ(texts[1], "IPCamSetStreamNum() ... 0\n");
  EXPECT_EQ(texts[2], "IPCamAction() ... 0\n");
  EXPECT_EQ(texts[3], "Connecting..\n");
  EXPECT_EQ(texts[4], "Connecting...\n");
  EXPECT_EQ(texts[5], "Connecting....\n");
  EXPECT_EQ(texts[6], "Connecting.....\n");
  // The five-dot turn then shows the status by name: the connect was refused.
  EXPECT_EQ(texts[7], "IPCAM_SETSOCKET_IS_ER");
  EXPECT_EQ(texts[8], "Connecting.\n");
  EXPECT_EQ(texts[9], "Connecting..\n");
  for (const std::string& text : texts) {
    EXPECT_NE(text, "Before IPCamAllDelete()\n");
    EXPECT_EQ(text.rfind("IPCamAllDelete()", 0), std::string::npos);
  }
  // The pauses of the video thread: three of 500 ms, the status held 1 s and
  // one more second, then 500 ms again.
  const std::vector<uint32_t> pauses = clock_.PausesOf(log.FirstThread());
  ASSERT_GE(pauses.size(), 6u);
  EXPECT_EQ(std::vector<uint32_t>(pauses.begin(), pauses.begin() + 6),
            (std::vector<uint32_t>{500, 500, 500, 1000, 1000, 500}));
}

TEST_F(VideoThreadTest, RefusedCameraWaitsShowingIpcamIsNull) {
  TextLog log(status_);
  SiteRecord site = LoopbackSite(80);
  site.port = 70000;  // above 65535: IPCamCreate refuses, no camera
  StartVideo(site, false);
  ASSERT_TRUE(Eventually([&] { return log.Contains("IPCAM_IS_NULL"); }));
  EXPECT_EQ(log.Texts()[0], "IPCamCreate() ... " + std::to_string(IPCAM_PORT_IS_ER) + "\n");
  EXPECT_EQ(video_->Camera(), nullptr);
  IPCamVideoParams video{};
  video.code = IPCAM_CMD_GET_VIDEO;
  EXPECT_EQ(video_->Command(AsCommandRecord(&video)), IPCAM_IS_NULL);
}

// A GetNetwork.cgi device whose stream stays connected without ever sending
// a frame, so that the test alone fills the queue.
class QuietDeviceTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    device_.SetCgi("GetStream.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
      connection.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
      const emu::Bytes alive = emu::KovaKeepAlive();
      while (!connection.Stopping() && connection.Send(alive.data(), alive.size())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
    device_.SetSetting("CameraType", std::to_string(kModel | kStreamsOnHttpPort));
    ASSERT_TRUE(device_.Start());
  }
  void TearDown() override {
    ViewerTest::TearDown();
    device_.Stop();
  }

  void Start(int32_t videoSize = 0) {
    SiteRecord site = LoopbackSite(device_.Port(), IPCAM_PROTOCOL_NETWORK);
    site.videoSize = videoSize;
    StartVideo(site, false);
  }
  // The frame loop has begun once the permission was asked.
  bool InFrameLoop() {
    return Eventually([&] { return !device_.RequestsFor("GetPDA.cgi").empty(); });
  }

  static void QueueInfo(int32_t codec, int32_t width, int32_t height) {
    IPCamStreamInfo info{};
    info.videoCodec = codec;
    info.width = width;
    info.height = height;
    info.audioCodec = -1;
    FrameQueue.Append(ViewerFrameHeap.Allocate(IPCAM_FRAME_INFO, sizeof info, 0, 0, &info));
  }
  static void QueueVideo(uint32_t type, const std::vector<uint8_t>& payload) {
    FrameQueue.Append(
        ViewerFrameHeap.Allocate(type, static_cast<uint32_t>(payload.size()), 0, 0, payload.data()));
  }
  static std::string Figures(int rate, int figure, size_t length, const std::string& queue = "") {
    char text[96];
    std::snprintf(text, sizeof text, "R:%02d Q:%s F:%04d D:0 S:%03zu", rate, queue.c_str(), figure, length);
    return text;
  }
  // The figures line of record number figure, whatever its queue length.
  static bool HasFigures(const TextLog& log, int rate, int figure, size_t length) {
    char tail[64];
    std::snprintf(tail, sizeof tail, " F:%04d D:0 S:%03zu", figure, length);
    char head[16];
    std::snprintf(head, sizeof head, "R:%02d Q:", rate);
    for (const std::string& t : log.Texts()) {
      if (t.rfind(head, 0) == 0 && t.size() > std::strlen(tail) &&
          t.compare(t.size() - std::strlen(tail), std::string::npos, tail) == 0)
        return true;
    }
    return false;
  }

  emu::Device device_{emu::Family::kNetwork};
};

emu::PictureSpec SmallPicture() {
  emu::PictureSpec spec;
  spec.width = 176;
  spec.height = 144;
  spec.kind = emu::PictureSpec::Kind::kGradient;
  return spec;
}

TEST_F(QuietDeviceTest, SetsTheSizeClassResolutionAndAsksForThePermission) {
  Start(1);  // Middle
  ASSERT_TRUE(InFrameLoop());
  // The device may log a request whose answer the client does not wait for
  // after the next one.
  ASSERT_TRUE(Eventually([&] { return !device_.RequestsFor("SetMultimedia.cgi").empty(); }));
  const auto sets = device_.RequestsFor("SetMultimedia.cgi");
  ASSERT_EQ(sets.size(), 1u);
  // The device's NTSC mask 0x40842 offers bit 6 as the lowest Middle flag: 320 x 240.
  EXPECT_NE(sets[0].query.find("Resolution=qvga"), std::string::npos) << sets[0].query;
  const auto log = device_.RequestLog();
  size_t get = log.size(), set = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].path == "GetMultimedia.cgi" && get == log.size()) get = i;
    if (log[i].path == "SetMultimedia.cgi") set = i;
  }
  EXPECT_LT(get, set);
}

TEST_F(QuietDeviceTest, DeviceRefusingHandheldsEndsTheThreadWithTheEndTexts) {
  // Only a value that begins with "1" lets the viewer in.
  for (const char* refusal : {"0", "2", ""}) {
    SCOPED_TRACE(refusal);
    device_.SetSetting("pda_en", refusal);
    TextLog log(status_);
    Start();
    ASSERT_TRUE(Eventually([&] { return video_->ExitCode() == 631u; }));
    const std::vector<std::string> texts = log.Texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 3], "Unsupported PDA or Smart-Phone!");
    EXPECT_EQ(texts[texts.size() - 2], "Before IPCamAllDelete()\n");
    EXPECT_EQ(texts.back(), "IPCamAllDelete() ... 0\n");
    EXPECT_EQ(video_->Camera(), nullptr);
    StopVideo();
  }
  device_.SetSetting("pda_en", "10");
  TextLog log(status_);
  Start();
  ASSERT_TRUE(InFrameLoop());
  const auto& jpeg = emu::CachedJpeg(SmallPicture());
  QueueInfo(IPCAM_CODEC_JPEG, 176, 144);
  QueueVideo(IPCAM_FRAME_I, jpeg);
  ASSERT_TRUE(Eventually([&] { return HasFigures(log, 1, 1, jpeg.size()); }));
  EXPECT_FALSE(log.Contains("Unsupported PDA or Smart-Phone!"));
}

TEST_F(QuietDeviceTest, Mpeg4FramesBeforeTheFirstKeyFrameAreCountedButNotDecoded) {
  const auto& frames = emu::CachedMpeg4Frames(SmallPicture(), 10, 5);
  ASSERT_GE(frames.size(), 3u);
  ASSERT_TRUE(frames[0].key);
  ASSERT_FALSE(frames[1].key);
  TextLog log(status_);
  Start();
  QueueInfo(IPCAM_CODEC_MPEG4, 176, 144);
  QueueVideo(IPCAM_FRAME_P, frames[1].data);
  QueueVideo(IPCAM_FRAME_P, frames[2].data);
  QueueVideo(IPCAM_FRAME_I, frames[0].data);
  ASSERT_TRUE(Eventually([&] { return HasFigures(log, 1, 3, frames[0].data.size()); }));
  EXPECT_TRUE(HasFigures(log, 0, 1, frames[1].data.size()));  // skipped: no decode, no rate
  EXPECT_TRUE(HasFigures(log, 0, 2, frames[2].data.size()));
  EXPECT_EQ(NewPicture.load(), 1);  // the key frame came after counted records
  EXPECT_EQ(CodecMarker.load(), '4');
}

TEST_F(QuietDeviceTest, FirstJpegAfterAChangeIsNotFlaggedAndAnIdenticalInfoChangesNothing) {
  const auto& jpeg = emu::CachedJpeg(SmallPicture());
  TextLog log(status_);
  Start();
  QueueInfo(IPCAM_CODEC_JPEG, 176, 144);
  QueueVideo(IPCAM_FRAME_I, jpeg);
  ASSERT_TRUE(Eventually([&] { return HasFigures(log, 1, 1, jpeg.size()); }));
  EXPECT_EQ(NewPicture.load(), 0);
  EXPECT_EQ(CodecMarker.load(), 'J');

  QueueVideo(IPCAM_FRAME_I, jpeg);
  ASSERT_TRUE(Eventually([&] { return log.FirstWith("R:").size() && NewPicture.load() == 1; }));

  // The same record again: no reopen (the marker stays cleared), the count goes on.
  CodecMarker.store(0);
  NewPicture.store(0);
  QueueInfo(IPCAM_CODEC_JPEG, 176, 144);
  QueueVideo(IPCAM_FRAME_I, jpeg);
  ASSERT_TRUE(Eventually([&] { return NewPicture.load() == 1; }));
  EXPECT_EQ(CodecMarker.load(), 0);
  ASSERT_TRUE(Eventually([&] {
    for (const std::string& t : log.Texts())
      if (t.find(" F:0003 ") != std::string::npos) return true;
    return false;
  }));
}

TEST_F(QuietDeviceTest, UnknownCodecShowsInvalidEncodeStandUntilAKnownOneComes) {
  const auto& frames = emu::CachedMpeg4Frames(SmallPicture(), 10, 5);
  TextLog log(status_);
  Start();
  QueueInfo(5, 176, 144);
  QueueVideo(IPCAM_FRAME_I, frames[0].data);
  QueueInfo(5, 176, 144);  // differs from the stored -1: taken again
  QueueVideo(IPCAM_FRAME_I, frames[0].data);
  QueueInfo(IPCAM_CODEC_MPEG4, 176, 144);
  QueueVideo(IPCAM_FRAME_I, frames[0].data);
  ASSERT_TRUE(Eventually([&] { return HasFigures(log, 1, 1, frames[0].data.size()); }));
  int invalid = 0;
  for (const std::string& t : log.Texts()) invalid += t == "Invalid encode stand";
  EXPECT_EQ(invalid, 2);
  EXPECT_EQ(NewPicture.load(), 0);  // the first key frame after the change
  EXPECT_EQ(CodecMarker.load(), '4');
}

TEST_F(QuietDeviceTest, TooBigStreamTurnsTheBarAndPauses) {
  const auto& frames = emu::CachedMpeg4Frames(SmallPicture(), 10, 5);
  TextLog log(status_);
  Start();
  QueueInfo(IPCAM_CODEC_MPEG4, kMaxPictureWidth + 1, 576);
  for (int i = 0; i < 4; ++i) QueueVideo(IPCAM_FRAME_P, frames[1].data);
  QueueInfo(IPCAM_CODEC_MPEG4, 704, kMaxPictureHeight + 1);  // too high alone is too big as well
  QueueVideo(IPCAM_FRAME_I, frames[0].data);
  const std::u16string text = u"Can't decode!The image is too big";
  std::vector<std::u16string> bars;
  ASSERT_TRUE(Eventually([&] {
    bars.clear();
    for (const auto& t : log.Wide())
      if (t.rfind(text, 0) == 0) bars.push_back(t.substr(text.size()));
    return bars.size() >= 5;
  }));
  EXPECT_EQ(bars, (std::vector<std::u16string>{u"\uFF3C", u"\uFF5C", u"\uFF0F", u"\uFF0D", u"\uFF3C"}));
  EXPECT_EQ(NewPicture.load(), 0);
  // Each of them costs 100 ms, which the frame loop takes nowhere else.
  EXPECT_TRUE(Eventually([&] {
    const std::vector<uint32_t> pauses = clock_.PausesOf(log.FirstThread());
    return std::count(pauses.begin(), pauses.end(), 100u) == 5;
  }));
}

TEST_F(QuietDeviceTest, TheFiguresShowTheQueueLengthThatPacesTheLoop) {
  // The permission is answered only once the test has filled the queue, so
  // that the frame loop meets a known queue.
  auto release = std::make_shared<std::atomic<bool>>(false);
  device_.SetCgi("GetPDA.cgi", [release](emu::Device&, const emu::Request&, emu::Connection& connection) {
    while (!release->load() && !connection.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    connection.Send(emu::HttpReply(200, emu::NetworkItems({{"pda_en", "1"}})));
  });
  const auto& jpeg = emu::CachedJpeg(SmallPicture());
  TextLog log(status_);
  Start();
  ASSERT_TRUE(Eventually([&] { return !device_.RequestsFor("GetPDA.cgi").empty(); }));
  QueueInfo(IPCAM_CODEC_JPEG, 176, 144);
  for (int i = 0; i < 11; ++i) QueueVideo(IPCAM_FRAME_I, jpeg);
  release->store(true);
  ASSERT_TRUE(Eventually([&] {
    for (const std::string& t : log.Texts())
      if (t.find(" F:0011 ") != std::string::npos) return true;
    return false;
  }));
  std::vector<std::string> queues;
  for (const std::string& t : log.Texts())
    if (t.rfind("R:", 0) == 0) queues.push_back(t.substr(5, 5));
  EXPECT_EQ(queues, (std::vector<std::string>{"Q:011", "Q:010", "Q:009", "Q:008", "Q:007", "Q:006", "Q:005", "Q:004",
                                              "Q:003", "Q:002", "Q:001"}));
  // With the first marks, 10 and 20: 30 x (20 - Q) / 15 ms from the low mark
  // on, 33 ms below it. The information record came first, at 12.
  std::vector<uint32_t> paced;
  ASSERT_TRUE(Eventually([&] {
    paced.clear();
    for (uint32_t ms : clock_.PausesOf(log.FirstThread()))
      if (ms != 1 && ms != 500 && ms != 1000) paced.push_back(ms);
    return paced.size() >= 12;
  }));
  EXPECT_EQ(paced, (std::vector<uint32_t>{16, 18, 20, 33, 33, 33, 33, 33, 33, 33, 33, 33}));
}

TEST_F(QuietDeviceTest, AnEmptyQueueShowsTheCameraStatus) {
  TextLog log(status_);
  Start();
  ASSERT_TRUE(InFrameLoop());
  const size_t before = log.Texts().size();
  const size_t pausesBefore = clock_.PausesOf(log.FirstThread()).size();
  device_.Stop();  // the stream breaks, and every connect is refused from now on
  ASSERT_TRUE(Eventually([&] {
    const std::vector<std::string> texts = log.Texts();
    for (size_t i = before; i < texts.size(); ++i)
      if (texts[i].rfind("IPCAM_", 0) == 0) return true;
    return false;
  }));
  const std::vector<uint32_t> pauses = clock_.PausesOf(log.FirstThread());
  EXPECT_NE(std::find(pauses.begin() + static_cast<std::ptrdiff_t>(pausesBefore), pauses.end(), 1000u),
            pauses.end());  // the status is held
}

TEST_F(QuietDeviceTest, CommandsRaceTheEndWithoutReachingADeletedCamera) {
  Start();
  ASSERT_TRUE(InFrameLoop());
  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, refused{0};
  std::thread commands([&] {
    while (!done.load()) {
      IPCamNetworkPda pda{};
      pda.code = IPCAM_NETWORK_GET_PDA;
      (video_->Command(AsCommandRecord(&pda)) >= 0 ? answered : refused)++;
    }
  });
  ASSERT_TRUE(Eventually([&] { return answered.load() > 0; }));
  video_->Stop();
  video_->Wait();
  const int before = refused.load();
  ASSERT_TRUE(Eventually([&] { return refused.load() > before; }));
  done = true;
  commands.join();
  EXPECT_EQ(video_->Camera(), nullptr);
}

TEST_F(QuietDeviceTest, TheEndOfTheThreadEndsACommandTheDeviceNeverAnswers) {
  ipcam::Get_Timeout = ipcam::kDefaultGetTimeout;
  ipcam::Set_Timeout = ipcam::kDefaultSetTimeout;
  // Shared with the handler, which may still be looking at it when the
  // device stops after the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  device_.SetCgi("GetGPIO.cgi", [release](emu::Device&, const emu::Request&, emu::Connection& connection) {
    while (!release->load() && !connection.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  Start();
  ASSERT_TRUE(InFrameLoop());
  std::atomic<int> result{1};
  std::thread command([&] {
    IPCamIoParams read{};
    read.code = IPCAM_CMD_GET_IO;
    result = video_->Command(AsCommandRecord(&read));
  });
  ASSERT_TRUE(Eventually([&] { return !device_.RequestsFor("GetGPIO.cgi").empty(); }));
  const auto before = std::chrono::steady_clock::now();
  video_->Stop();
  video_->Wait();
  command.join();
  const auto took = std::chrono::steady_clock::now() - before;
  release->store(true);
  // The request alone would wait for its reply up to the time-out.
  EXPECT_LT(took, std::chrono::milliseconds(ipcam::kDefaultGetTimeout / 3));
  EXPECT_LT(result.load(), 0);
  EXPECT_EQ(video_->Camera(), nullptr);
}

TEST_F(QuietDeviceTest, AStopDuringADeviceQuestionEndsItAndSkipsTheOnesLeft) {
  ipcam::Get_Timeout = ipcam::kDefaultGetTimeout;
  ipcam::Set_Timeout = ipcam::kDefaultSetTimeout;
  // Shared with the handler, which may still be looking at it when the
  // device stops after the test.
  auto release = std::make_shared<std::atomic<bool>>(false);
  device_.SetCgi("GetMultimedia.cgi", [release](emu::Device&, const emu::Request&, emu::Connection& connection) {
    while (!release->load() && !connection.Stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  TextLog log(status_);
  Start(1);
  ASSERT_TRUE(Eventually([&] { return !device_.RequestsFor("GetMultimedia.cgi").empty(); }));
  const auto before = std::chrono::steady_clock::now();
  video_->Stop();
  video_->Wait();
  const auto took = std::chrono::steady_clock::now() - before;
  release->store(true);
  // The question alone would wait for its reply up to the time-out.
  EXPECT_LT(took, std::chrono::milliseconds(ipcam::kDefaultGetTimeout / 3));
  EXPECT_TRUE(device_.RequestsFor("SetMultimedia.cgi").empty());
  EXPECT_TRUE(device_.RequestsFor("GetPDA.cgi").empty());
  EXPECT_EQ(video_->Camera(), nullptr);
  const std::vector<std::string> texts = log.Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Before IPCamAllDelete()\n");
  EXPECT_EQ(texts.back(), "IPCamAllDelete() ... 0\n");
}

TEST_F(QuietDeviceTest, DeletingARunningThreadJoinsItBeforeTheDecoderGoes) {
  const auto& frames = emu::CachedMpeg4Frames(SmallPicture(), 10, 5);
  Start();
  QueueInfo(IPCAM_CODEC_MPEG4, 176, 144);
  for (int i = 0; i < 30; ++i) QueueVideo(frames[i % 10].key ? IPCAM_FRAME_I : IPCAM_FRAME_P, frames[i % 10].data);
  ASSERT_TRUE(Eventually([&] { return NewPicture.load() == 1; }));
  video_.reset();  // no Stop or Wait first
  FrameQueue.Clear();
}

}  // namespace
