/*
 * Keeps head and payload in one malloc block, so one free releases both and the size field alone
 * yields the payload length.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "camera/IPCam.h"

IPCamFrame* FrameHeap::Allocate(uint32_t type, uint32_t n, uint32_t timeLow, uint32_t timeHigh,
                                const void* source) const {
  // The size field must hold n + 16 without wrapping.
  if (n > std::numeric_limits<uint32_t>::max() - sizeof(IPCamFrame)) return nullptr;
  void* block = std::malloc(size_t{n} + sizeof(IPCamFrame));
  if (!block) return nullptr;
  auto* frame = static_cast<IPCamFrame*>(block);
  frame->size = n + static_cast<uint32_t>(sizeof(IPCamFrame));
  frame->type = type;
  frame->timeLow = timeLow;
  frame->timeHigh = timeHigh;
  // Without a source the payload stays uninitialised for the caller to fill.
  if (source && n > 0) std::memcpy(frame->Payload(), source, n);
  return frame;
}

uint32_t FrameHeap::PayloadLength(const IPCamFrame* frame) const {
  // A size below 16 would wrap in the subtraction, so it counts as empty.
  if (!frame || frame->size < sizeof(IPCamFrame)) return 0;
  return frame->size - static_cast<uint32_t>(sizeof(IPCamFrame));
}

void FrameHeap::Free(IPCamFrame* frame) const { std::free(frame); }
