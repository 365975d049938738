#pragma once
// Shared pieces of the end-to-end tests of a running camera: a frame
// recorder for the callback, a library fixture that runs the session on a
// scaled clock with short socket time-outs, and waiting helpers.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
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
#include "tests/support/RefusingPort.h"

namespace sessiontest {

struct RecordedFrame {
  uint32_t type = 0;
  uint32_t size = 0;
  std::vector<uint8_t> payload;
  std::thread::id thread;
  uint8_t cameraId = 0;
};

// Keeps a copy of every record the callback gets and frees the record, as
// the viewer does.
class Recorder {
 public:
  static int Callback(void* user, uint8_t cameraId, IPCamFrame* frame) {
    auto* self = static_cast<Recorder*>(user);
    RecordedFrame copy;
    copy.type = frame->type;
    copy.size = frame->size;
    FrameHeap heap;
    uint32_t n = heap.PayloadLength(frame);
    copy.payload.assign(frame->Payload(), frame->Payload() + n);
    copy.thread = std::this_thread::get_id();
    copy.cameraId = cameraId;
    heap.Free(frame);
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      self->frames_.push_back(std::move(copy));
    }
    self->changed_.notify_all();
    return 0;
  }

  std::vector<RecordedFrame> Frames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
  }
  size_t Count(uint32_t type) const {
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (const auto& f : frames_) n += f.type == type;
    return n;
  }
  size_t VideoFrames() const { return Count(IPCAM_FRAME_I) + Count(IPCAM_FRAME_P); }
  // Waits until at least n records of the type have come.
  bool WaitFor(uint32_t type, size_t n, int timeoutMs = 8000) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      size_t count = 0;
      for (const auto& f : frames_) count += f.type == type;
      return count >= n;
    });
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<RecordedFrame> frames_;
};

// Polls a condition every 5 ms until it holds or the time is up.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = 8000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

inline void QuietMessageBox(const char*, const char*) {}

using testsupport::RefusingPort;

// The library initialised for one test; every camera deleted and the
// library shut down afterwards. Pauses run at a hundredth of their length,
// socket waits end after a few hundred milliseconds.
class LibraryTest : public ::testing::Test {
 protected:
  static constexpr int32_t kShortTimeoutMs = 400;

  void SetUp() override {
    platform::SetMessageBoxHook(&QuietMessageBox);
    platform::SetClock(&clock_);
    ASSERT_EQ(IPCamInit(), 1);
    ipcam::Get_Timeout = kShortTimeoutMs;
    ipcam::Set_Timeout = kShortTimeoutMs;
  }
  void TearDown() override {
    IPCamAllDelete();
    IPCamUninit();
    platform::SetClock(nullptr);
    ipcam::ResetConfiguration();
  }

  // Creates and starts camera id on 127.0.0.1:port.
  IPCamHandle Start(uint16_t port, int32_t protocolType, Recorder& recorder, int32_t id = 0,
                    const char* user = "admin", const char* password = "secret",
                    const char* host = "127.0.0.1") {
    IPCamHandle handle = nullptr;
    EXPECT_EQ(IPCamCreate(&handle, host, port, user, password, id, protocolType), 0);
    EXPECT_NE(handle, nullptr);
    if (!handle) return nullptr;
    EXPECT_EQ(IPCamSetStreamNum(handle, 0, 0), 0);
    EXPECT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 0), 0);
    return handle;
  }

  // Recorders live in the fixture, so that they outlast the cameras, which
  // are only deleted after the test body's own objects are gone.
  Recorder& NewRecorder() {
    recorders_.push_back(std::make_unique<Recorder>());
    return *recorders_.back();
  }

  platform::ScaledClock clock_{0.01};
  std::vector<std::unique_ptr<Recorder>> recorders_;
};

}  // namespace sessiontest
