#include "viewer/VideoThread.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "viewer/FrameQueue.h"
#include "viewer/PictureState.h"

namespace {

constexpr size_t kStatusUnits = 2048;  // the status text is cut to one less
constexpr size_t kMaxHostBytes = 100;

constexpr int kConnectingPauseMs = 500;
constexpr int kStatusTurnPauseMs = 1000;
constexpr int kStatusHoldMs = 1000;
constexpr int kEmptyQueuePauseMs = 1;
constexpr int kTooBigPauseMs = 100;

// Pacing. Below the low mark the thread takes about 30 records a second.
// Between the marks the pause falls linearly to 0 at the high mark; at the
// low mark it is kPacingScaleMs x band / (band + kPacingBandPadding), band
// being high - low, so that a narrow band pauses less (5 ms for a band of 1).
constexpr int kShortQueuePauseMs = 33;
constexpr int kPacingScaleMs = 30;
constexpr int kPacingBandPadding = 5;
constexpr int kKeyFramePauseMs = 1;  // a key frame is never taken without a pause
constexpr int kYield = 0;

// The connection wait shows one to five dots, one more each turn; the turn
// of five dots also shows the camera's status.
constexpr int kMostDots = 5;

// The resolution flags that a size class tries, lowest first, as bit
// numbers of the device's mask.
struct FlagBits {
  int first;
  int last;
};
constexpr FlagBits kSmallFlags{0, 5};    // video size 0 (Small), and any value but 1 and 2
constexpr FlagBits kMiddleFlags{6, 10};  // video size 1 (Middle)
constexpr FlagBits kBigFlags{11, 20};    // video size 2 (Big)

// The turning bar of the too-big text: fullwidth '-', '\', '|', '/'.
constexpr char16_t kTurningBar[] = {u'\uFF0D', u'\uFF3C', u'\uFF5C', u'\uFF0F'};

struct StatusName {
  int status;
  const char* name;
};

constexpr StatusName kStatusNames[] = {
    {IPCAM_IS_NULL, "IPCAM_IS_NULL"},
    {IPCAM_PORT_IS_ER, "IPCAM_PORT_IS_ER"},
    {IPCAM_TYPE_IS_ER, "IPCAM_TYPE_IS_ER"},
    {IPCAM_USER_OR_PASSWD_IS_ER, "IPCAM_USER_OR_PASSWD_IS_ER"},
    {IPCAM_PING_IS_ER, "IPCAM_PING_IS_ER"},
    {IPCAM_DDNS_IS_ER, "IPCAM_DDNS_IS_ER"},
    {IPCAM_SETSOCKET_IS_ER, "IPCAM_SETSOCKET_IS_ER"},
    {IPCAM_AUDIO_SOCKET_IS_ER, "IPCAM_AUDIO_SOCKET_IS_ER"},
    {IPCAM_VIDEO_GETFRAME_IS_ER, "IPCAM_VIDEO_GETFRAME_IS_ER"},
    {IPCAM_IS_UNCONNECTED, "IPCAM_IS_UNCONNECTED"},
    {IPCAM_IS_FULL, "IPCAM_IS_FULL"},
    {IPCAM_NUM_LIMITED_ER, "IPCAM_NUM_LIMITED_ER"},
    {IPCAM_CANT_DETECT_TYPE_ER, "IPCAM_CANT_DETECT_TYPE_ER"},
    {IPCAM_GET_INFO_IS_ER, "IPCAM_GET_INFO_IS_ER"},
    {IPCAM_CHECK_SUM_IS_ER, "IPCAM_CHECK_SUM_IS_ER"},
    {IPCAM_VIDEO_AUDIO_PORT_ER, "IPCAM_VIDEO_AUDIO_PORT_ER"},
    {IPCAM_IS_OVER, "IPCAM_IS_OVER"},
};

uint64_t UtcSecond() { return platform::SystemFileTime().Value() / platform::kFileTimeUnitsPerSecond; }

int ConnectingDots(int n) { return n % kMostDots + 1; }

}  // namespace

// UTF-8 stands for the handheld's 8-bit code page, whose conversion puts
// '?' for a character without an 8-bit form; the field may lack its
// terminator, and a character is never cut in two.
std::string HostText(const char16_t (&field)[100]) { return Utf8Cut(FieldText(field), kMaxHostBytes, U'?'); }

std::string CameraStatusText(int status) {
  for (const StatusName& entry : kStatusNames) {
    if (entry.status == status) return entry.name;
  }
  char text[48];
  std::snprintf(text, sizeof(text), "Unknow status:%d\n", status);
  return text;
}

int32_t ResolutionFlagFor(uint32_t mask, int32_t videoSize) {
  const FlagBits bits = videoSize == kVideoMiddle ? kMiddleFlags : videoSize == kVideoBig ? kBigFlags : kSmallFlags;
  for (int bit = bits.first; bit <= bits.last; ++bit) {
    if (mask & (1u << bit)) return static_cast<int32_t>(1u << bit);
  }
  return 0;
}

IPCamVideoParams InitSetVideoRecord() {
  IPCamVideoParams record{};
  record.code = IPCAM_CMD_SET_VIDEO;
  record.quality = record.bitRate = record.resolution = record.frameRate = -1;
  record.spare = record.codec = record.videoStandard = -1;
  return record;
}

int PacingPauseMs(int q, int lowMark, int highMark, bool keyFrame) {
  if (q < lowMark) return kShortQueuePauseMs;
  if (q < highMark) {
    // Below the high mark lowMark < highMark, so the divisor is above 5.
    const int t = kPacingScaleMs * (highMark - q) / (highMark - lowMark + kPacingBandPadding);
    if (t >= 1) return t;
    return keyFrame ? kKeyFramePauseMs : kYield;
  }
  return keyFrame ? kKeyFramePauseMs : kNoPacingPause;
}

std::string ConnectingText(int n) {
  return "Connecting" + std::string(static_cast<size_t>(ConnectingDots(n)), '.') + "\n";
}

struct VideoThread::Question {
  ~Question() {
    if (thread.joinable()) thread.join();
  }
  std::vector<uint8_t> record;  // the helper's copy, copied back on an answer
  std::atomic<int> result{0};
  platform::StopEvent answered;
  std::thread thread;
};

VideoThread::VideoThread() { streamInfo.videoCodec = kNoUsableStream; }

VideoThread::~VideoThread() {
  // The body decodes with the decoder member: it must have ended before the
  // decoder goes.
  Finish();
}

int VideoThread::Ask(IPCamCommandRecord* record, size_t size) {
  auto question = std::make_unique<Question>();
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  question->record.assign(bytes, bytes + size);
  Question* q = question.get();
  try {
    q->thread = std::thread([this, q] {
      q->result.store(Command(reinterpret_cast<IPCamCommandRecord*>(q->record.data())));
      q->answered.Signal();
    });
  } catch (const std::system_error&) {
    return Command(record);  // no helper: asked here, the stop waits for the answer
  }
  if (!WaitUnlessStopped(q->answered.Fd())) {
    question_ = std::move(question);
    return IPCAM_IS_OVER;
  }
  q->thread.join();
  std::memcpy(record, q->record.data(), size);
  return q->result.load();
}

int VideoThread::DeleteCameras() {
  ClearCamera();
  const int result = IPCamAllDelete();
  question_.reset();
  return result;
}

int VideoThread::Command(IPCamCommandRecord* record) {
  // No lock is held across the command: a device that never answers must
  // not hold up the clearing, and so the deletion, for the command's
  // time-out. A command that read the handle just before it was cleared is
  // safe all the same: the library answers IPCAM_IS_NULL for a handle whose
  // deletion has begun (it only compares it with its cameras), ends the
  // waits of a command running on it, and frees the camera only once that
  // command has returned. The owner waits for its commands before another
  // video thread may make a camera that could reuse the handle's address.
  const IPCamHandle camera = Camera();
  if (!camera) return IPCAM_IS_NULL;
  return IPCamCommand(camera, record, 0);
}

IPCamHandle VideoThread::Camera() const { return camera_.load(); }

void VideoThread::ClearCamera() { camera_.store(nullptr); }

void VideoThread::ShowText(const std::u16string& text) {
  if (statusWindow) statusWindow->Post(statusRun, text);
}

void VideoThread::ShowStatus(const char* format, ...) {
  char buffer[kStatusUnits];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return;
  const size_t length = static_cast<size_t>(n) < sizeof(buffer) ? static_cast<size_t>(n) : sizeof(buffer) - 1;
  ShowText(Utf16OfField(std::string_view(buffer, length)));
}

void VideoThread::ShowCameraStatus() {
  const IPCamHandle camera = Camera();
  const int status = camera ? IPCamGetStatus(camera) : IPCAM_IS_NULL;
  if (status == IPCAM_OK) return;
  ShowStatus("%s", CameraStatusText(status).c_str());
  Sleep(kStatusHoldMs);
}

void VideoThread::Pace(int queueLength, bool keyFrame) {
  const int ms = PacingPauseMs(queueLength, QueueLowMark.load(), QueueHighMark.load(), keyFrame);
  if (ms != kNoPacingPause) Sleep(ms);
}

uint32_t VideoThread::Run() {
  const std::string host = HostText(site.host);
  const std::string account = FieldText(site.account);
  const std::string password = FieldText(site.password);

  IPCamHandle created = nullptr;
  int result = IPCamCreate(&created, host.c_str(), static_cast<uint32_t>(site.port), account.c_str(),
                           password.c_str(), 0, site.protocolType);
  camera_.store(created);
  ShowStatus("IPCamCreate() ... %d\n", result);
  result = IPCamSetStreamNum(created, site.streamIndex, 0);
  ShowStatus("IPCamSetStreamNum() ... %d\n", result);
  result = IPCamAction(created, &OnFrame, this, 0);
  ShowStatus("IPCamAction() ... %d\n", result);

  for (int n = 0; IPCamGetState(created) < 0;) {
    if (StopRequested()) {
      DeleteCameras();
      return kWorkerExitCode;
    }
    ++n;
    ShowStatus("%s", ConnectingText(n).c_str());
    if (ConnectingDots(n) == kMostDots) {
      ShowCameraStatus();
      Sleep(kStatusTurnPauseMs);
    } else {
      Sleep(kConnectingPauseMs);
    }
  }

  // A stop asked for during the device questions ends the one under way
  // and skips the ones left.
  IPCamVideoParams video{};
  video.code = IPCAM_CMD_GET_VIDEO;
  if (!StopRequested() && Ask(&video) >= 0) {
    const uint32_t mask = video.videoStandard == IPCAM_STANDARD_NTSC  ? video.ntscResolutions
                          : video.videoStandard == IPCAM_STANDARD_PAL ? video.palResolutions
                                                                      : 0;
    const int32_t flag = ResolutionFlagFor(mask, site.videoSize);
    if (flag != 0 && !StopRequested()) {
      IPCamVideoParams set = InitSetVideoRecord();
      set.resolution = flag;
      Ask(&set);
    }
  }

  IPCamNetworkPda pda{};
  pda.code = IPCAM_NETWORK_GET_PDA;
  if (!StopRequested() && Ask(&pda) >= 0 && pda.pda_en[0] != '1') {
    ShowStatus("Unsupported PDA or Smart-Phone!");
    Stop();
  }

  int rate = 0, count = 0, figure = 0, skip = 0;
  std::optional<uint64_t> second;
  while (!StopRequested()) {
    int q = 0;
    IPCamFrame* frame = FrameQueue.TakeFront(&q);
    if (!frame) {
      ShowCameraStatus();
      Sleep(kEmptyQueuePauseMs);
      continue;
    }
    const uint32_t length = ViewerFrameHeap.PayloadLength(frame);
    const bool key = frame->type == IPCAM_FRAME_I;

    if (frame->type == IPCAM_FRAME_INFO) {
      if (length >= sizeof(IPCamStreamInfo)) {
        IPCamStreamInfo incoming;
        std::memcpy(&incoming, frame->Payload(), sizeof(incoming));
        try {
          if (ApplyStreamInfo(decoder, streamInfo, incoming) != StreamChange::kSame) {
            figure = 0;
            skip = 1;
          }
        } catch (...) {
          figure = 0;
          skip = 1;
          ShowStatus("System frame reconnect error");
          Stop();
        }
      }
    } else if (BeyondPictureLimits(streamInfo.width, streamInfo.height)) {
      ++figure;
      ShowText(u"Can't decode!The image is too big" + std::u16string(1, kTurningBar[figure % std::size(kTurningBar)]));
      Sleep(kTooBigPauseMs);
    } else if (streamInfo.videoCodec == kNoUsableStream) {
      ShowStatus("Invalid encode stand");
    } else {
      if (skip > 0) {
        --skip;
        if (skip == 0 && !key) skip = 1;
      }
      if (skip == 0 && IsVideoFrame(frame->type)) {
        const uint64_t now = UtcSecond();
        if (second && *second == now) {
          ++count;
        } else {
          rate = count + 1;
          count = 0;
          second = now;
        }
        int got = 0;
        try {
          LockGuard guard(&PictureLock, kEnterLock);
          got = decoder.Decode(frame->Payload(), static_cast<int>(length));
        } catch (...) {
          ShowStatus("Decord frame error");
          Stop();
          got = 0;
        }
        if (got) Count(PipelineCounters.decoded);
        // The first key frame after a change of stream is decoded but not shown.
        if (got && (figure >= 1 || !key)) NewPicture.store(1);
      }
      ++figure;
      ShowStatus("R:%02d Q:%03d F:%04d D:%d S:%03d", rate, q, figure, 0, static_cast<int>(length));
    }

    Pace(q, key);
    ViewerFrameHeap.Free(frame);
  }

  ShowStatus("Before IPCamAllDelete()\n");
  result = DeleteCameras();
  ShowStatus("IPCamAllDelete() ... %d\n", result);
  return kWorkerExitCode;
}
