#include "viewer/FrameQueue.h"

#include <cstring>
#include <new>

#include "platform/Clock.h"
#include "viewer/PictureState.h"

// The heap and the lock are defined before FrameQueue on purpose: globals of one file are
// destroyed in reverse order, and the queue's destructor uses both.
FrameHeap ViewerFrameHeap;
CriticalSectionLock FrameQueueLock;
FrameFifo FrameQueue;

namespace {

// In force until the first stream-information record.
constexpr FlowMarks kInitialFlowMarks{10, 20, 1, 500};

}  // namespace

IPCamStreamInfo StreamInfoCopy{};
std::atomic<int32_t> QueueLowMark{kInitialFlowMarks.low};
std::atomic<int32_t> QueueHighMark{kInitialFlowMarks.high};
std::atomic<int32_t> ProducerPause{kInitialFlowMarks.pause};
std::atomic<int32_t> ProducerFullPause{kInitialFlowMarks.fullPause};
std::atomic<uint8_t> WaitForKeyFrame{1};

namespace {

// A stream wider than the largest picture costs this much per frame.
constexpr int32_t kTooWidePauseMs = 300;
// A frame dropped while waiting for a key frame with the queue at its low
// mark or above.
constexpr int32_t kKeyWaitDropPauseMs = 1000;

struct FlowRow {
  uint8_t mode;
  bool jpeg;
  int32_t belowWidth;  // the row applies to widths below this (first match)
  FlowMarks marks;
};

constexpr int32_t kAnyWidth = INT32_MAX;

// Searched from the top, so within one mode and codec the widths must rise and the last row must
// take any width.
constexpr FlowRow kFlowRows[] = {
    {0, true, 200, {10, 20, 1, 5}},
    {0, true, 400, {5, 10, 1, 100}},
    {0, true, kAnyWidth, {3, 5, 1, 5}},
    {0, false, 200, {30, 120, 1, 500}},
    {0, false, 400, {30, 90, 1, 500}},
    {0, false, 800, {30, 60, 1, 100}},
    {0, false, kAnyWidth, {10, 30, 1, 100}},
    {1, true, 200, {8, 12, 50, 100}},
    {1, true, 400, {4, 10, 200, 400}},
    {1, true, kAnyWidth, {2, 3, 300, 500}},
    {1, false, 200, {120, 121, 1, 1000}},
    {1, false, 400, {60, 61, 1, 1000}},
    {1, false, kAnyWidth, {30, 31, 1, 6000}},
};

// The callback runs on the camera's session thread, whose stop event the
// camera's deletion sets: a pause under way then ends at once, so that the
// deletion, and with it Stop, need not wait for it.
void Pause(int32_t ms) {
  if (ms > 0) platform::SleepUnlessStopped(static_cast<uint32_t>(ms));
}

bool TooWide() { return MaxPictureWidth.load() < StreamInfoCopy.width; }

void StoreFlowMarks(const FlowMarks& marks) {
  QueueLowMark.store(marks.low);
  QueueHighMark.store(marks.high);
  ProducerPause.store(marks.pause);
  ProducerFullPause.store(marks.fullPause);
}

void Drop(IPCamFrame* frame) {
  if (IsVideoFrame(frame->type)) Count(PipelineCounters.dropped);
  ViewerFrameHeap.Free(frame);
}

}  // namespace

FrameFifo::~FrameFifo() { Clear(); }

void FrameFifo::Append(IPCamFrame* frame) {
  LockGuard guard(&FrameQueueLock, kEnterLock);
  try {
    frames_.push_back(frame);
  } catch (const std::bad_alloc&) {
    ViewerFrameHeap.Free(frame);  // the queue cannot grow: the record is dropped, not leaked
    return;
  }
  length_.store(static_cast<int>(frames_.size()));
}

IPCamFrame* FrameFifo::TakeFront(int* lengthBefore) {
  LockGuard guard(&FrameQueueLock, kEnterLock);
  const int length = static_cast<int>(frames_.size());
  if (lengthBefore) *lengthBefore = length;
  if (length == 0) return nullptr;
  IPCamFrame* frame = frames_.front();
  frames_.pop_front();
  length_.store(static_cast<int>(frames_.size()));
  return frame;
}

void FrameFifo::Clear() {
  LockGuard guard(&FrameQueueLock, kEnterLock);
  for (IPCamFrame* frame : frames_) ViewerFrameHeap.Free(frame);
  frames_.clear();
  length_.store(0);
}

FlowMarks ChooseFlowMarks(uint8_t displayMode, int32_t codec, int32_t width) {
  const uint8_t mode = displayMode == 0 ? 0 : 1;
  const bool jpeg = codec == IPCAM_CODEC_JPEG;
  for (const FlowRow& row : kFlowRows) {
    // Mode 0, codec word 4 and width 352 skip the 200 row and match the 400 row: marks 30 and 90,
    // pauses 1 and 500 ms. The second width test is needed because INT32_MAX is not below itself.
    if (row.mode == mode && row.jpeg == jpeg && (width < row.belowWidth || row.belowWidth == kAnyWidth)) {
      return row.marks;
    }
  }
  return kFlowRows[0].marks;  // not reached: every mode and codec ends with an any-width row
}

void ResetFlowControl() {
  StreamInfoCopy = IPCamStreamInfo{};
  StoreFlowMarks(kInitialFlowMarks);
  WaitForKeyFrame.store(1);
}

int OnFrame(void* /*user*/, uint8_t /*cameraId*/, IPCamFrame* frame) {
  if (!frame) return 0;
  const uint32_t type = frame->type;
  if (IsVideoFrame(type)) Count(PipelineCounters.received);

  if (type == IPCAM_FRAME_INFO) {
    // The video thread reads all 44 bytes of what is queued.
    if (ViewerFrameHeap.PayloadLength(frame) < sizeof(IPCamStreamInfo)) {
      Drop(frame);
      return 0;
    }
    std::memcpy(&StreamInfoCopy, frame->Payload(), sizeof(IPCamStreamInfo));
    StoreFlowMarks(ChooseFlowMarks(DisplayMode.load(), StreamInfoCopy.videoCodec, StreamInfoCopy.width));
    FrameQueue.Append(frame);
    WaitForKeyFrame.store(1);
    return 0;
  }

  if (WaitForKeyFrame.load() != 0) {
    if (TooWide()) Pause(kTooWidePauseMs);
    if (FrameQueue.Length() >= QueueLowMark.load()) {
      Drop(frame);
      Pause(kKeyWaitDropPauseMs);
    } else if (type == IPCAM_FRAME_I) {
      FrameQueue.Append(frame);
      WaitForKeyFrame.store(0);
    } else {
      Drop(frame);
    }
    return 0;
  }

  if (!IsVideoFrame(type)) {
    Drop(frame);
    return 0;
  }
  if (TooWide()) Pause(kTooWidePauseMs);
  const int length = FrameQueue.Length();
  if (length < QueueLowMark.load()) {
    FrameQueue.Append(frame);
  } else if (length < QueueHighMark.load()) {
    FrameQueue.Append(frame);
    // Taken after the queue lock is released, so that the video thread can
    // go on taking records meanwhile.
    if (StreamInfoCopy.videoCodec == IPCAM_CODEC_JPEG) Pause(ProducerPause.load());
  } else {
    if (StreamInfoCopy.videoCodec != IPCAM_CODEC_JPEG) WaitForKeyFrame.store(1);
    Drop(frame);
    Pause(ProducerFullPause.load());
  }
  return 0;
}
