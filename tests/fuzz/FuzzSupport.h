#pragma once
// What every reader's fuzz target hands its context as the frame callback.

#include <cstdint>

#include "camera/FrameEvents.h"
#include "camera/IPCam.h"

namespace fuzz {

// Touches the whole payload, so that a length beyond the block shows under
// the address sanitizer, then frees the record.
inline int TouchAndFree(void*, uint8_t, IPCamFrame* frame) {
  volatile uint8_t sum = 0;
  const uint32_t n = ipcam::LibraryFrameHeap().PayloadLength(frame);
  for (uint32_t i = 0; i < n; ++i) sum = sum + frame->Payload()[i];
  ipcam::LibraryFrameHeap().Free(frame);
  return 0;
}

}  // namespace fuzz
