#pragma once
// The queue of frame records between the camera's session thread (the frame
// callback) and the video thread, and the callback's flow control.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "camera/IPCam.h"
#include "viewer/WorkerThread.h"

// The viewer's holder of the records' heap: whoever takes a record out of
// the queue, or does not queue it, frees it through this.
extern FrameHeap ViewerFrameHeap;

// First in, first out. Append and TakeFront hold FrameQueueLock; the length
// may be read at any time without it.
class FrameFifo {
 public:
  FrameFifo() = default;
  FrameFifo(const FrameFifo&) = delete;
  FrameFifo& operator=(const FrameFifo&) = delete;
  ~FrameFifo();

  void Append(IPCamFrame* frame);
  // The front record, or null when the queue is empty; lengthBefore gets the
  // length read just before under the same lock.
  IPCamFrame* TakeFront(int* lengthBefore);
  // Takes out and frees every record.
  void Clear();
  int Length() const { return length_.load(); }

 private:
  std::deque<IPCamFrame*> frames_;
  std::atomic<int> length_{0};
};

extern CriticalSectionLock FrameQueueLock;
extern FrameFifo FrameQueue;

// Flow control. Written by the frame callback on the session thread; the
// marks are also read by the video thread's pacing.
extern IPCamStreamInfo StreamInfoCopy;  // the last stream information received
extern std::atomic<int32_t> QueueLowMark;
extern std::atomic<int32_t> QueueHighMark;
extern std::atomic<int32_t> ProducerPause;      // ms, after queueing a JPEG picture between the marks
extern std::atomic<int32_t> ProducerFullPause;  // ms, after dropping a frame at the high mark
extern std::atomic<uint8_t> WaitForKeyFrame;    // only key frames are queued while set

struct FlowMarks {
  int32_t low;
  int32_t high;
  int32_t pause;
  int32_t fullPause;
};
// The marks and pauses for a stream (codec word 0 is JPEG, any other value
// is handled as MPEG-4) in a display mode (any mode but 0 as mode 1).
FlowMarks ChooseFlowMarks(uint8_t displayMode, int32_t codec, int32_t width);

// Puts the flow-control globals back to their first values (a test's fresh
// start; the program never needs it).
void ResetFlowControl();

// The records of a frame that the video thread decodes: key and other frames.
inline bool IsVideoFrame(uint32_t type) { return type == IPCAM_FRAME_I || type == IPCAM_FRAME_P; }

// The frame callback handed to IPCamAction. Owns the record from the call
// on: queues it or frees it. Always returns 0.
int OnFrame(void* user, uint8_t cameraId, IPCamFrame* frame);
