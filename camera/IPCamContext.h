#pragma once
// The record of one camera. The session thread writes most of it; fields
// that other threads read or write at the same time (the interface
// functions, the command sets on callers' threads, the deletion thread) are
// atomics, and the address texts that the session may rewrite are guarded
// by the context's own lock, so every reader sees the old or the new value.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "camera/IPCam.h"
#include "camera/RingBuffer.h"
#include "platform/Clock.h"
#include "platform/StopEvent.h"
#include "platform/Thread.h"

class IPCamCommandSet;
struct IPCamContext;

// Protocol handlers chosen at run time. which: 0 video, 1 audio.
using IPCamConnectHandler = int (*)(IPCamContext* context, int32_t which);
using IPCamStreamReader = int (*)(IPCamContext* context);

// State of one interleaved RTP channel.
struct RtpChannelState {
  uint8_t channel = 0;
  uint8_t source[4] = {0, 0, 0, 0};  // SSRC bytes as received
  uint16_t nextSequence = 0;
};

// Where a stream cutter stopped in the held bytes of the ring buffer, so
// that its next call goes on from there instead of scanning the frame
// that is still arriving again from its start. Valid only while the ring
// buffer's generation is the one recorded.
struct FrameScanState {
  uint32_t generation = 0;
  uint8_t kind = 0;          // MPEG-4: none, key or other frame; JPEG: started
  bool pictureSeen = false;  // MPEG-4: the key frame's picture has begun
  bool inScan = false;       // JPEG: past the start of scan
  uint32_t position = 0;     // where the walk through the frame goes on
  uint32_t searchFrom = 0;   // no start code or marker begins before this
};

// A file time that one worker writes while another reads it: always read
// whole, the old value or the new one.
class AtomicFileTime {
 public:
  AtomicFileTime() = default;
  AtomicFileTime(const AtomicFileTime&) = delete;
  AtomicFileTime& operator=(const AtomicFileTime&) = delete;
  AtomicFileTime& operator=(platform::FileTime time) {
    value_.store(time.Value());
    return *this;
  }
  operator platform::FileTime() const { return platform::FileTime::FromValue(value_.load()); }
  uint64_t Value() const { return value_.load(); }

 private:
  std::atomic<uint64_t> value_{0};
};

inline constexpr size_t kContextTextSize = 128;
inline constexpr size_t kAuthTokenSize = 56;
// Base64 of 127 + 1 + 127 characters of credentials, and the NUL.
inline constexpr size_t kFullAuthTokenSize = 344;
inline constexpr size_t kRtspSessionSize = 32;
inline constexpr size_t kRtspControlSize = 64;
inline constexpr size_t kRtspPathCount = 16;
inline constexpr size_t kRtspPathSize = 64;

struct IPCamContext {
  IPCamContext(const char* host, int32_t httpPort, const char* userName, const char* password,
               int32_t cameraId, int32_t protocolType);
  ~IPCamContext();
  IPCamContext(const IPCamContext&) = delete;
  IPCamContext& operator=(const IPCamContext&) = delete;

  // sockets (-1 closed). Atomic so that the deletion thread can shut them
  // down while a worker is blocked on them.
  std::atomic<int> videoSocket{-1};
  std::atomic<int> audioSocket{-1};
  std::atomic<int> rtspSocket{-1};

  // handler slots
  std::atomic<IPCamConnectHandler> connectHandler{nullptr};
  std::atomic<IPCamStreamReader> videoReader{nullptr};
  std::atomic<IPCamStreamReader> audioReader{nullptr};
  std::atomic<IPCamCommandSet*> commandSet{nullptr};  // owned

  // host and credentials. hostName, userName and password never change after
  // creation; cameraIp is read through CameraIp() and written through
  // SetCameraIp() by the session thread.
  char hostName[kContextTextSize] = {};
  char password[kContextTextSize] = {};
  char userName[kContextTextSize] = {};

  // ports. sitePort is the port the camera was created with; when the host
  // leads to a dynamic-DNS look-up server, that is the server's own port,
  // whatever port its answers have put into httpPort since.
  const int32_t sitePort;
  std::atomic<int32_t> httpPort{0};
  std::atomic<int32_t> videoPort{0};
  std::atomic<int32_t> audioPort{0};
  std::atomic<int32_t> rtspPort{554};

  std::atomic<double> firmwareVersion{0.0};

  // caller
  // Written by IPCamAction, also while the other worker already emits.
  std::atomic<IPCamFrameCallback> frameCallback{nullptr};
  std::atomic<void*> callbackUser{nullptr};
  int32_t cameraId = 0;
  std::atomic<int32_t> protocolType{0};
  // Set while the video connection is on the device's own port with a
  // credentials block that could not carry the whole credentials. Session
  // thread only.
  uint8_t credentialsBlockCut = 0;

  // RTSP (session thread, and the deletion thread once the session has ended)
  char rtspSession[kRtspSessionSize] = {};
  char videoControl[kRtspControlSize] = {};
  char audioControl[kRtspControlSize] = {};
  char rtspPaths[kRtspPathCount][kRtspPathSize] = {};
  uint16_t rtspCSeq = 0;
  ipcam::RingBuffer ringBuffer;
  FrameScanState videoScan;
  std::map<int, RtpChannelState> rtpChannels;
  // The MPEG-4 configuration (VOS, VO, VOL) of the SDP's "config=", put in
  // front of intra pictures that come without it; empty when none.
  std::vector<uint8_t> videoConfig;
  // The SDP's "a=x-dimensions:" of the video, 0 when not given: the size of
  // JPEG pictures whose RTP/JPEG header cannot carry it (above 2,040).
  uint16_t videoDimensions[2] = {0, 0};

  // stream. The session thread's and the audio worker's readers change
  // their own words of it under streamInfoLock. The record is packed to 4
  // bytes; aligned here, its frame rate can be used as a double in place.
  alignas(8) IPCamStreamInfo streamInfo{};
  std::mutex streamInfoLock;

  // events
  uint8_t motionState = 0;
  uint8_t inputState = 0;
  platform::FileTime motionTime{};

  std::atomic<int32_t> dvrKind{0};

  // workers
  platform::Thread sessionThread;
  std::atomic<uint8_t> sessionRunning{0};
  std::atomic<uint8_t> sessionStarted{0};
  platform::Thread audioThread;
  std::atomic<uint8_t> audioRunning{0};
  std::atomic<uint8_t> audioStarted{0};

  // flags
  std::atomic<uint8_t> connectionStart{1};
  uint8_t infoPending = 1;
  uint8_t magicFirst = 1;
  uint8_t magicPending = 0;
  std::atomic<uint8_t> notConnected{1};
  std::atomic<uint8_t> audioRestart{1};
  uint8_t statusBytes[6] = {9, 9, 9, 9, 9, 9};
  std::atomic<uint8_t> streamNeedsAuth{0};
  uint8_t waitKeyFrame = 0;
  AtomicFileTime lastFrameTime;  // the audio worker stamps headerless blocks with it

  std::atomic<int32_t> status{IPCAM_IS_UNCONNECTED};

  std::atomic<int32_t> videoStream{0};
  std::atomic<int32_t> audioStream{0};

  std::atomic<int32_t> cameraType{0};
  std::atomic<int16_t> timeZoneMinutes{0};  // also read by the audio worker
  // Written by the information packets of both workers' packet readers and
  // read by the video one: atomic, so each sees a whole value.
  std::atomic<uint8_t> maxUsers{0};
  uint32_t readSize = 512;
  std::atomic<uint8_t> videoLoss{0};

  // A receiver report's tail that the RTSP connection could not take at
  // once; sent before the next report (session thread only).
  std::string unsentReport;

  // The camera's stop: set once by the deletion; every wait of the
  // workers and of the commands running for the camera watches it.
  platform::StopEvent stopEvent;
  // IPCamCommand calls under way; the deletion waits until none is left.
  std::atomic<int> commandsRunning{0};

  // The dotted address every connection uses.
  std::string CameraIp() const;
  void SetCameraIp(const char* address);

  // The credential tokens, rebuilt by the session thread while the audio
  // worker reads them: both go through the context's lock. AuthToken is
  // the fixed form for the block on the device's own video port (the
  // credentials cut to 39 characters; its text is the start of the other);
  // FullAuthToken is Base64 of the whole credentials for Authorization
  // lines, since a token of a cut text is a wrong password to the device.
  std::string AuthToken() const;
  std::string FullAuthToken() const;
  void SetAuthTokens(const std::string& cut, const std::string& full);

 private:
  mutable std::mutex lock_;  // cameraIp_ and the tokens
  char cameraIp_[kContextTextSize] = {};
  char authToken_[kAuthTokenSize] = {};
  char fullAuthToken_[kFullAuthTokenSize] = {};
};

// When the session is being stopped: sets status to IPCAM_IS_OVER and
// answers 1; otherwise 0.
int StopRequested(IPCamContext* context);
// 1 when the audio worker is being stopped; changes nothing.
int AudioStopRequested(IPCamContext* context);

// Copies text into a fixed field, cut to fit and NUL-terminated.
void CopyText(char* field, size_t fieldSize, const char* text);
