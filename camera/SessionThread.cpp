#include "camera/SessionThread.h"

#include <atomic>
#include <mutex>

#include "camera/Detection.h"
#include "camera/DeviceStream.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/NameResolution.h"
#include "camera/SocketHelpers.h"
#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace ipcam {
namespace {

constexpr uint32_t kPauseStepMs = 500;
constexpr int kPauseSteps = 6;
constexpr uint32_t kAudioLookMs = 1000;
constexpr uint32_t kStopPollMs = 10;

std::atomic<int> failingThreadStarts{0};

// The stream information is shared with the readers of both workers; they
// change it under the same lock.
bool StreamSizeKnown(IPCamContext* c) {
  std::lock_guard<std::mutex> guard(StreamInfoMutex(c));
  return c->streamInfo.width != 0 && c->streamInfo.height != 0;
}

void ClearStreamSize(IPCamContext* c) {
  std::lock_guard<std::mutex> guard(StreamInfoMutex(c));
  c->streamInfo.width = 0;
  c->streamInfo.height = 0;
}

// The audio thread reads audioSocket on its own; waking it is enough, it
// closes and reconnects the socket itself. Without an audio thread nobody
// else holds it.
void DropSocketsBeforeConnect(IPCamContext* c) {
  CloseSocket(&c->videoSocket);
  if (c->audioStarted.load())
    ShutdownSocket(&c->audioSocket);
  else
    CloseSocket(&c->audioSocket);
  CloseSocket(&c->rtspSocket);
}

// The connecting half of a pass: one connection attempt. False when a stop check ended
// the session.
bool ConnectAttempt(IPCamContext* c) {
  c->notConnected = 1;
  if (StopRequested(c)) return false;

  if (ResolveCamera(c) != 0) {
    // A failed resolution or ping is not the camera's status.
    if (StopRequested(c)) return false;
    Pause(c->sessionRunning);
    return true;
  }

  if (StopRequested(c)) return false;
  int r = DetectProtocol(c);
  c->status = r;
  if (r != 0) {
    if (StopRequested(c)) return false;
    Pause(c->sessionRunning);
    return true;
  }

  if (StopRequested(c)) return false;
  r = RunPostConnectQueries(c, c->protocolType.load(), 0);
  if (r != 0) {
    if (StopRequested(c)) return false;
    c->status = r;
    Pause(c->sessionRunning);
    return true;
  }

  if (StopRequested(c)) return false;
  DropSocketsBeforeConnect(c);
  c->connectionStart = 1;
  // So that the first stream information after the connect is announced.
  ClearStreamSize(c);
  c->rtpChannels.clear();
  c->unsentReport.clear();

  IPCamConnectHandler connect = c->connectHandler.load();
  r = connect ? connect(c, 0) : IPCAM_CANT_DETECT_TYPE_ER;
  c->status = r;
  if (r != 0) {
    if (StopRequested(c)) return false;
    Pause(c->sessionRunning);
    return true;
  }
  c->notConnected = 0;
  return true;
}

// The reading half of a pass: one read while connected.
void ReadOnce(IPCamContext* c) {
  IPCamStreamReader read = c->videoReader.load();
  int r = read ? read(c) : IPCAM_VIDEO_GETFRAME_IS_ER;
  if (r == IPCAM_OK || r == IPCAM_VIDEO_LOSS) {
    c->notConnected = 0;
    c->status = r;
    return;
  }
  c->notConnected = 1;
  if (r == IPCAM_IS_FULL) {
    c->status = CheckFullOrRefused(c);
  } else if (r == IPCAM_CHECK_SUM_IS_ER) {
    // The stream failed its authenticity test: this session is over.
    c->sessionRunning = 0;
    c->status = r;
  } else {
    c->status = r;
  }
  Pause(c->sessionRunning);
}

void RunSession(IPCamContext* c) {
  while (true) {
    if (c->status.load() < 0) {
      if (!ConnectAttempt(c)) return;
    } else {
      ReadOnce(c);
    }
    if (c->sessionRunning.load() == 0) {
      c->status = IPCAM_IS_OVER;
      return;
    }
  }
}

bool VideoAnnounced(IPCamContext* c) {
  return c->status.load() >= 0 && StreamSizeKnown(c);
}

void RunAudio(IPCamContext* c) {
  while (!VideoAnnounced(c)) {
    if (c->audioRunning.load() == 0) return;
    if (!platform::SleepUnlessStopped(kAudioLookMs)) return;
  }
  int r = -1;
  while (true) {
    IPCamStreamReader read = c->audioReader.load();
    if (r == 0 && read) {
      r = read(c);
      if (r != 0) Pause(c->audioRunning);
    } else {
      if (c->audioRunning.load() == 0) return;
      int32_t type = c->protocolType.load();
      if (type == IPCAM_PROTOCOL_RTSP) {
        // RTSP audio arrives on the video connection.
        Pause(c->audioRunning);
      } else if (RunPostConnectQueries(c, type, 1) != 0) {
        Pause(c->audioRunning);
      } else {
        if (c->audioRunning.load() == 0) return;
        CloseSocket(&c->audioSocket);
        IPCamConnectHandler connect = c->connectHandler.load();
        r = connect ? connect(c, 1) : -1;
        if (r != 0) Pause(c->audioRunning);
      }
    }
    if (c->audioRunning.load() == 0) return;
  }
}

// Polls until the worker's body has returned. Its waits watch the camera's
// stop event, which the caller has set, so it ends at its next step.
void WaitForEnd(platform::Thread& thread) {
  while (!thread.Finished()) platform::SleepMs(kStopPollMs);
  thread.Join();
}

}  // namespace

void Pause(const std::atomic<uint8_t>& running) {
  if (running.load() == 0) {
    platform::SleepUnlessStopped(kPauseStepMs);
    return;
  }
  for (int step = 0; step < kPauseSteps; ++step) {
    if (!platform::SleepUnlessStopped(kPauseStepMs)) return;
    if (running.load() == 0) return;
  }
}

void SessionThread(IPCamContext* context) {
  platform::StopScope stop(&context->stopEvent);
  RunSession(context);
  FlushEventStates(context);
}

void AudioThread(IPCamContext* context) {
  platform::StopScope stop(&context->stopEvent);
  RunAudio(context);
}

int StopSessionThread(IPCamContext* context) {
  if (!context) return IPCAM_IS_NULL;
  if (!context->sessionThread.Started()) return 0;
  context->sessionStarted = 0;
  context->sessionRunning = 0;
  // The sockets stay whole: the RTSP teardown still reads its answer on
  // the connection once the thread has been joined.
  context->stopEvent.Signal();
  WaitForEnd(context->sessionThread);
  return 0;
}

int StopAudioThread(IPCamContext* context) {
  if (!context) return IPCAM_IS_NULL;
  if (!context->audioThread.Started()) return 0;
  context->audioStarted = 0;
  context->audioRunning = 0;
  context->stopEvent.Signal();
  WaitForEnd(context->audioThread);
  return 0;
}

bool StartWorkerThread(platform::Thread& thread, std::function<void()> body, size_t stackSize) {
  int failing = failingThreadStarts.load();
  while (failing > 0) {
    if (failingThreadStarts.compare_exchange_weak(failing, failing - 1)) return false;
  }
  return thread.Start(std::move(body), stackSize);
}

void FailThreadStartsForTesting(int count) { failingThreadStarts = count; }

}  // namespace ipcam
