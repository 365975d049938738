#include "camera/DeviceStream.h"

#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"

namespace ipcam {

MagicRead ReadMagic(ByteSource& source, uint8_t* magic, int32_t timeoutMs) {
  const int first = source.ReadExact(magic, 1, timeoutMs);
  if (first == 0) return MagicRead::kNothing;
  if (first != 1) return MagicRead::kBroken;
  return source.ReadExact(magic + 1, 3, timeoutMs) == 3 ? MagicRead::kArrived : MagicRead::kBroken;
}

// One lock per camera: a caller's callback may hold it for seconds while a
// record is announced, and other cameras must not wait for that.
std::mutex& StreamInfoMutex(IPCamContext* context) { return context->streamInfoLock; }

IPCamFrame* NewRecord(uint32_t type, uint32_t length, platform::FileTime time) {
  return LibraryFrameHeap().Allocate(type, length, time.low, time.high, nullptr);
}

void FreeRecord(IPCamFrame* record) {
  if (record) LibraryFrameHeap().Free(record);
}

IPCamFrame* CutRecord(IPCamFrame* record, uint32_t n) {
  IPCamFrame* cut = LibraryFrameHeap().Allocate(record->type, n, record->timeLow, record->timeHigh,
                                                record->Payload());
  FreeRecord(record);
  return cut;
}

}  // namespace ipcam
