#pragma once
// Shared pieces of the tests of the video and render threads: a log of the
// texts a line takes, a clock that records the pauses of each thread, and a
// fixture that runs the viewer's two threads the way the Start and Stop
// commands do, against the camera library on a scaled clock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCam.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "viewer/FrameQueue.h"
#include "viewer/PictureState.h"
#include "viewer/RenderThread.h"
#include "viewer/SiteList.h"
#include "viewer/TextLine.h"
#include "viewer/VideoThread.h"

namespace viewertest {

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Every text a line takes, in order, with the thread that posted it.
class TextLog {
 public:
  explicit TextLog(TextLine& line) : line_(line) {
    line.SetChangedHandler([this] {
      std::lock_guard<std::mutex> guard(mutex_);
      texts_.push_back(line_.Text());
      threads_.push_back(std::this_thread::get_id());
    });
  }
  ~TextLog() { line_.SetChangedHandler(nullptr); }

  std::vector<std::u16string> Wide() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return texts_;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& text : Wide()) out.push_back(Narrow(text));
    return out;
  }
  bool Contains(const std::string& text) const {
    for (const auto& t : Texts())
      if (t == text) return true;
    return false;
  }
  // The first text that begins with the prefix; empty when none.
  std::string FirstWith(const std::string& prefix) const {
    for (const auto& t : Texts())
      if (t.rfind(prefix, 0) == 0) return t;
    return {};
  }
  std::thread::id FirstThread() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return threads_.empty() ? std::thread::id() : threads_.front();
  }

 private:
  TextLine& line_;
  mutable std::mutex mutex_;
  std::vector<std::u16string> texts_;
  std::vector<std::thread::id> threads_;
};

// Polls every 2 ms until the condition holds or the time is up.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 8000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

// Sleeps a fiftieth of every pause and keeps each thread's asked pauses.
class RecordingClock : public platform::Clock {
 public:
  void SleepMs(uint32_t ms) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      pauses_.push_back({std::this_thread::get_id(), ms});
    }
    scaled_.SleepMs(ms);
  }
  uint64_t MonotonicMs() override { return scaled_.MonotonicMs(); }

  std::vector<uint32_t> PausesOf(std::thread::id thread) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<uint32_t> out;
    for (const auto& p : pauses_)
      if (p.thread == thread) out.push_back(p.ms);
    return out;
  }

 private:
  struct Pause {
    std::thread::id thread;
    uint32_t ms;
  };
  platform::ScaledClock scaled_{0.02};
  mutable std::mutex mutex_;
  std::vector<Pause> pauses_;
};

inline void QuietMessageBox(const char*, const char*) {}

inline SiteRecord LoopbackSite(uint16_t port, int32_t protocolType = IPCAM_PROTOCOL_AUTO) {
  SiteRecord site = NewSiteRecord();
  SetFieldText(site.name, u"test");
  SetFieldText(site.host, u"127.0.0.1");
  site.port = port;
  site.protocolType = static_cast<uint8_t>(protocolType);
  return site;
}

// The library ready, the picture state and queue as a fresh program has
// them; Start and Stop as the viewing dialog runs them.
class ViewerTest : public ::testing::Test {
 protected:
  static constexpr int kScreenWidth = 240;
  static constexpr int kScreenHeight = 320;

  void SetUp() override {
    platform::SetMessageBoxHook(&QuietMessageBox);
    platform::SetClock(&clock_);
    ASSERT_EQ(IPCamInit(), 1);
    ipcam::Get_Timeout = 400;
    ipcam::Set_Timeout = 400;
    ResetPictureState();
    // The site caption of a 240 x 320 handheld: a 26-row title and soft key bar, the caption's 48 rows above the bar.
    DialogRect = {0, 26, kScreenWidth, kScreenHeight - 26};
    caption_.SetWindowRect({0, kScreenHeight - 26 - 48, kScreenWidth, kScreenHeight - 26});
  }
  void TearDown() override {
    StopVideo();
    IPCamUninit();
    platform::SetClock(nullptr);
    ipcam::ResetConfiguration();
    ResetPictureState();
    DialogRect = {};
  }

  static void ResetPictureState() {
    FrameQueue.Clear();
    ResetFlowControl();
    NewPicture.store(0);
    DrawingPaused.store(0);
    DisplayMode.store(0);
    ScrollX.store(0);
    ScrollY.store(0);
    ScrollStepsX.store(kInitialScrollSteps);
    ScrollStepsY.store(kInitialScrollSteps);
    CodecMarker.store(0);
    IsSmartPhone.store(0);
    MaxPictureWidth.store(kMaxPictureWidth);
    MaxPictureHeight.store(kMaxPictureHeight);
    PictureBufferSize.store(PictureBufferBytes(kMaxPictureWidth, kMaxPictureHeight));
  }

  // withRender false runs the video thread alone, so that NewPicture stays
  // as the video thread leaves it.
  void StartVideo(const SiteRecord& site, bool withRender = true) {
    StopVideo();
    WaitForKeyFrame.store(1);
    NewPicture.store(0);
    DrawingPaused.store(0);
    ScrollX.store(0);
    ScrollY.store(0);
    FrameQueue.Clear();
    video_ = std::make_unique<VideoThread>();
    video_->site = site;
    video_->statusWindow = &status_;
    video_->statusRun = status_.BeginRun();
    if (withRender) {
      render_ = std::make_unique<RenderThread>();
      render_->screen = &screen_;
      render_->caption = &caption_;
      render_->captionRun = caption_.BeginRun();
      render_->mode.store(site.rotation != 0 ? 1 : 0);
      caption_.SetVisible(site.rotation == 0);
      render_->videoDecoder = &video_->decoder;
    }
    video_->Resume();
    if (render_) render_->Resume();
  }

  void StopVideo() {
    if (!video_ && !render_) return;
    if (render_) {
      render_->Stop();
      render_->Wait();
      render_.reset();
    }
    if (video_) {
      video_->Stop();
      video_->Wait();
      video_.reset();
    }
    FrameQueue.Clear();
    status_.Set(u"Stop");
  }

  RecordingClock clock_;
  ScreenMemory screen_{kScreenWidth, kScreenHeight};
  TextLine status_;
  TextLine caption_;
  std::unique_ptr<VideoThread> video_;
  std::unique_ptr<RenderThread> render_;
};

}  // namespace viewertest
