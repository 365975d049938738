#include "camera/FrameEvents.h"

#include <cstring>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"

namespace ipcam {
namespace {

constexpr int64_t kMotionHoldMs = 1000;
constexpr int64_t kFileTimeUnitsPerMs = 10000;
// Minutes from 1601-01-01 to 1970-01-01, and 100 ns units in a minute.
constexpr int64_t kMinutesTo1970 = 194074560;
constexpr int64_t kUnitsPerMinute = 60 * static_cast<int64_t>(platform::kFileTimeUnitsPerSecond);

void EmitState(IPCamContext* context, uint32_t type, uint8_t state, platform::FileTime time) {
  EmitFrame(context, type, &state, 1, time);
}

}  // namespace

const FrameHeap& LibraryFrameHeap() {
  static const FrameHeap heap;
  return heap;
}

// The callback may already have freed the record when this returns, so use the result only as a
// sign of delivery.
IPCamFrame* EmitFrame(IPCamContext* context, uint32_t type, const void* payload, uint32_t length,
                      platform::FileTime time) {
  if (!context) return nullptr;
  IPCamFrame* frame = LibraryFrameHeap().Allocate(type, length, time.low, time.high, payload);
  if (!frame) return nullptr;
  const IPCamFrameCallback callback = context->frameCallback.load();
  if (!callback) {
    LibraryFrameHeap().Free(frame);
    return nullptr;
  }
  callback(context->callbackUser.load(), static_cast<uint8_t>(context->cameraId), frame);
  return frame;
}

// Takes ownership in every case: without a context or callback the record is freed.
void DeliverFrame(IPCamContext* context, IPCamFrame* frame) {
  if (!frame) return;
  const IPCamFrameCallback callback = context ? context->frameCallback.load() : nullptr;
  if (!callback) {
    LibraryFrameHeap().Free(frame);
    return;
  }
  callback(context->callbackUser.load(), static_cast<uint8_t>(context->cameraId), frame);
}

// Returns 1 when a restart was emitted. With lastFrameTime staying at 500, a frame at 400 only
// sets waitKeyFrame, and one at 300 then emits. The flag stays set until a frame is not earlier
// than lastFrameTime.
int CheckRestart(IPCamContext* context, platform::FileTime time) {
  if (context->connectionStart) {
    context->connectionStart = 0;
    context->waitKeyFrame = 1;
    EmitFrame(context, IPCAM_FRAME_RESTART, nullptr, 0, time);
    return 1;
  }
  if (time < context->lastFrameTime) {
    // One frame from the past may be a reordering; two in a row are a jump.
    if (context->waitKeyFrame) {
      EmitFrame(context, IPCAM_FRAME_RESTART, nullptr, 0, time);
      return 1;
    }
    context->waitKeyFrame = 1;
    return 0;
  }
  context->waitKeyFrame = 0;
  return 0;
}

int EmitStreamInfo(IPCamContext* context, const IPCamStreamInfo& info, int force,
                   platform::FileTime time) {
  // The packed record has no padding, so comparing bytes sees only real fields.
  if (std::memcmp(&info, &context->streamInfo, sizeof info) != 0) {
    context->streamInfo = info;
    force = 1;
  }
  if (!force && !context->infoPending) return 0;
  IPCamFrame* frame = LibraryFrameHeap().Allocate(IPCAM_FRAME_INFO, sizeof(IPCamStreamInfo),
                                                  time.low, time.high, &context->streamInfo);
  if (frame) {
    // Cleared only once a record exists, so a failed allocation leaves a pending request for the
    // next call.
    context->infoPending = 0;
    DeliverFrame(context, frame);
  }
  return 1;
}

int FlushEventStates(IPCamContext* context) {
  if (context->motionState != 0) {
    context->motionState = 0;
    EmitState(context, IPCAM_FRAME_MOTION, 0, context->lastFrameTime);
  }
  if (context->inputState != 0) {
    context->inputState = 0;
    EmitState(context, IPCAM_FRAME_INPUT, 0, context->lastFrameTime);
  }
  return 0;
}

void NoteMotion(IPCamContext* context, bool triggered, platform::FileTime time) {
  if (triggered) {
    context->motionTime = time;
    if (context->motionState == 0) {
      context->motionState = 1;
      EmitState(context, IPCAM_FRAME_MOTION, 1, time);
    }
    return;
  }
  if (context->motionState == 0) return;
  // Signed, so a frame older than the last trigger gives a negative span and motion stays on. A
  // quiet frame 1000 ms after the trigger keeps it on too; 1001 ms ends it.
  const int64_t elapsedMs =
      (static_cast<int64_t>(time.Value()) - static_cast<int64_t>(context->motionTime.Value())) /
      kFileTimeUnitsPerMs;
  if (elapsedMs > kMotionHoldMs) {
    context->motionState = 0;
    EmitState(context, IPCAM_FRAME_MOTION, 0, time);
  }
}

void NoteInput(IPCamContext* context, uint8_t state, platform::FileTime time) {
  if (state == context->inputState) return;
  context->inputState = state;
  EmitState(context, IPCAM_FRAME_INPUT, state, time);
}

void DeviceFrameTime(platform::FileTime* out, uint32_t seconds, uint32_t milliseconds,
                     int16_t timeZoneMinutes) {
  if (!out) return;
  if (UsePCTime) {
    *out = platform::LocalFileTime();
    return;
  }
  const int16_t shift = static_cast<int16_t>(-int32_t{timeZoneMinutes});
  const uint64_t value = static_cast<uint64_t>((kMinutesTo1970 + shift) * kUnitsPerMinute) +
                         uint64_t{seconds} * platform::kFileTimeUnitsPerSecond +
                         uint64_t{milliseconds} * platform::kFileTimeUnitsPerMs;
  *out = platform::FileTime::FromValue(value);
}

}  // namespace ipcam
