#include "camera/StreamCutter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "camera/DeviceStream.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"

namespace ipcam {
namespace {

enum class Mpeg4Code { kHeader, kPicture, kOther };

Mpeg4Code ClassifyMpeg4(int code) {
  if (code == 0xB0 || code == 0x00 || code == 0x20) return Mpeg4Code::kHeader;
  if (code == 0xB6) return Mpeg4Code::kPicture;
  return Mpeg4Code::kOther;
}

// Offset of the next 00 00 01 prefix at or after from whose code byte is
// held too, or -1. A prefix without its code byte cannot be classified yet.
// memchr finds the 01 of each candidate; the two bytes before it decide.
int64_t FindStartCode(const RingBuffer& ring, uint32_t from) {
  const uint64_t count = ring.Count();
  for (uint64_t j = uint64_t{from} + 2; j + 1 < count;) {
    const int64_t one = ring.Find(1, static_cast<uint32_t>(j));
    if (one < 0 || uint64_t(one) + 1 >= count) return -1;
    const uint32_t at = static_cast<uint32_t>(one);
    if (ring.PeekByte(at - 1) == 0 && ring.PeekByte(at - 2) == 0) return at - 2;
    j = uint64_t(one) + 1;
  }
  return -1;
}

// A scan state that describes the bytes held now, fresh when the buffer was
// emptied since it was taken.
FrameScanState& CurrentScan(IPCamContext* context) {
  FrameScanState& scan = context->videoScan;
  const uint32_t generation = context->ringBuffer.Generation();
  if (scan.generation != generation) {
    scan = FrameScanState{};
    scan.generation = generation;
  }
  return scan;
}

void StartNextFrame(IPCamContext* context) {
  context->videoScan = FrameScanState{};
  context->videoScan.generation = context->ringBuffer.Generation();
}

// Markers followed by a length: all but SOI, EOI, TEM, RSTn, a stuffed
// zero and a fill byte.
bool HasLength(int marker) {
  return !(marker == 0xD8 || marker == 0xD9 || marker == 0x00 || marker == 0x01 ||
           marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7));
}

// Moves the first length bytes out of the ring buffer into a record, after
// prefix (prefixLength bytes, may be none), and returns it; null (the bytes
// dropped) when no record can be had.
IPCamFrame* TakeFrame(IPCamContext* context, uint32_t type, uint32_t length,
                      platform::FileTime time, const std::vector<uint8_t>* prefix = nullptr) {
  const uint32_t prefixLength = prefix ? static_cast<uint32_t>(prefix->size()) : 0;
  IPCamFrame* frame =
      LibraryFrameHeap().Allocate(type, prefixLength + length, time.low, time.high, nullptr);
  if (!frame) {
    context->ringBuffer.Discard(length);
    return nullptr;
  }
  if (prefixLength) std::memcpy(frame->Payload(), prefix->data(), prefixLength);
  context->ringBuffer.Read(frame->Payload() + prefixLength, length);
  return frame;
}

// A frame that begins with an intra picture (vop_coding_type 0) but not with
// the configuration headers, which the SDP then supplies.
bool IntraPictureWithoutHeaders(const RingBuffer& ring, uint32_t length) {
  return length > 4 && ring.PeekByte(3) == 0xB6 && (ring.PeekByte(4) >> 6) == 0;
}

}  // namespace

int GetBit(const uint8_t* bytes, uint32_t n) { return (bytes[n / 8] >> (7 - n % 8)) & 1; }

uint32_t GetBits(const uint8_t* bytes, uint32_t start, uint32_t count) {
  if (count > 32) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < count; ++i) value = value << 1 | static_cast<uint32_t>(GetBit(bytes, start + i));
  return value;
}

int ParseVolSize(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height) {
  if (!data) return 0;
  uint32_t start = 0;
  for (;; ++start) {
    if (start + 4 > size) return 0;
    if (data[start] == 0 && data[start + 1] == 0 && data[start + 2] == 1 && data[start + 3] == 0x20)
      break;
  }
  const uint8_t* bits = data + start + 4;
  const uint64_t available = uint64_t{size - start - 4} * 8;
  auto has = [&](uint64_t p, uint64_t n) { return p + n <= available; };

  if (!has(9, 1)) return 0;
  uint32_t p = GetBit(bits, 9) ? 17 : 10;  // past the layer's verid and priority
  if (!has(p, 4)) return 0;
  const uint32_t aspectRatio = GetBits(bits, p, 4);
  p += 4;
  if (aspectRatio == 15) p += 16;
  if (!has(p, 5)) return 0;
  if (GetBit(bits, p)) {
    p += GetBit(bits, p + 4) ? 84 : 5;  // with or without the VBV parameters
  } else {
    p += 1;
  }
  if (!has(p, 21)) return 0;
  const uint32_t shape = GetBits(bits, p, 2);
  const uint32_t resolution = GetBits(bits, p + 3, 16);
  p += 20;  // shape, marker, vop_time_increment_resolution, marker
  if (GetBit(bits, p)) {
    // fixed_vop_time_increment takes as many bits as resolution - 1 needs.
    uint32_t incrementBits = 1;
    while (incrementBits < 16 && (1u << incrementBits) < resolution) ++incrementBits;
    p += incrementBits;
  }
  p += 1;  // now at the marker before the width
  if (shape != 0) return 0;
  if (!has(p + 15, 13)) return 0;
  *width = static_cast<int32_t>(GetBits(bits, p + 1, 13));
  *height = static_cast<int32_t>(GetBits(bits, p + 15, 13));
  return 1;
}

int ParseVolSize(const IPCamFrame* frame, int32_t* width, int32_t* height) {
  if (!frame || frame->size < sizeof(IPCamFrame)) return 0;
  return ParseVolSize(frame->Payload(), frame->size - static_cast<uint32_t>(sizeof(IPCamFrame)),
                      width, height);
}

int CutMpeg4Frames(IPCamContext* context) {
  RingBuffer& ring = context->ringBuffer;
  enum Kind : uint8_t { kNone, kKey, kOther };
  for (;;) {
    // Where the last call stopped: the frame still arriving is not scanned
    // again. The last three bytes searched may begin a prefix that the
    // next bytes complete.
    FrameScanState& scan = CurrentScan(context);
    int64_t end = -1;
    while (end < 0) {
      int64_t i = FindStartCode(ring, std::max(scan.position, scan.searchFrom));
      if (i < 0) {
        const uint32_t count = ring.Count();
        scan.searchFrom = std::max(scan.position, count >= 3 ? count - 3 : 0u);
        return 0;
      }
      scan.searchFrom = 0;
      if (scan.kind == kNone && i > 0) {
        ring.Discard(static_cast<uint32_t>(i));
        i = 0;
        scan.position = 0;
      }
      if (StopRequested(context)) return IPCAM_IS_OVER;
      const uint32_t at = static_cast<uint32_t>(i);
      if (scan.pictureSeen) {
        end = at;
        break;
      }
      switch (ClassifyMpeg4(ring.PeekByte(at + 3))) {
        case Mpeg4Code::kPicture:
          if (scan.kind == kOther) end = at;
          if (scan.kind == kNone) scan.kind = kOther;
          if (scan.kind == kKey) scan.pictureSeen = true;
          break;
        case Mpeg4Code::kHeader:
          if (scan.kind == kOther) end = at;
          if (scan.kind == kNone) scan.kind = kKey;
          break;
        case Mpeg4Code::kOther:
          break;
      }
      scan.position = at + 4;
    }

    const uint32_t length = static_cast<uint32_t>(end);
    const bool completed = !context->videoConfig.empty() && scan.kind == kOther &&
                           IntraPictureWithoutHeaders(ring, length);
    const bool key = scan.kind == kKey || completed;
    StartNextFrame(context);
    if (context->connectionStart && !key) {
      ring.Discard(length);
      continue;
    }
    if (key) context->connectionStart = 0;

    const platform::FileTime time = platform::LocalFileTime();
    IPCamFrame* frame = TakeFrame(context, key ? IPCAM_FRAME_I : IPCAM_FRAME_P, length, time,
                                  completed ? &context->videoConfig : nullptr);
    if (frame) {
      if (key) {
        // The stream information is shared with the audio worker.
        std::lock_guard<std::mutex> lock(StreamInfoMutex(context));
        IPCamStreamInfo info = context->streamInfo;
        ParseVolSize(frame, &info.width, &info.height);
        const int restarted = CheckRestart(context, time);
        EmitStreamInfo(context, info, restarted, time);
      }
      DeliverFrame(context, frame);
    }
    if (StopRequested(context)) return IPCAM_IS_OVER;
  }
}

int CutJpegPictures(IPCamContext* context) {
  RingBuffer& ring = context->ringBuffer;
  for (;;) {
    // As in the MPEG-4 cutter, the walk goes on where the last call stopped.
    FrameScanState& scan = CurrentScan(context);
    int64_t end = -1;
    while (end < 0) {
      int64_t i = ring.Find(0xFF, std::max(scan.position, scan.searchFrom));
      if (i < 0) {
        scan.searchFrom = std::max(scan.position, ring.Count());
        return 0;
      }
      scan.searchFrom = 0;
      if (!scan.kind && i > 0) {
        ring.Discard(static_cast<uint32_t>(i));
        i = 0;
        scan.position = 0;
      }
      if (StopRequested(context)) return IPCAM_IS_OVER;
      const uint32_t at = static_cast<uint32_t>(i);
      if (at + 1 >= ring.Count()) {  // the marker's second byte is still to come
        scan.searchFrom = at;
        return 0;
      }
      const int marker = ring.PeekByte(at + 1);
      if (marker == 0xD8) {
        if (scan.kind && at > 0) ring.Discard(at);  // an unfinished picture
        scan.kind = 1;
        scan.inScan = false;
        scan.position = 2;
      } else if (marker == 0xD9) {
        if (scan.kind) {
          end = at + 2;
        } else {
          ring.Discard(at + 2);
          scan.position = 0;
        }
      } else if (scan.kind && !scan.inScan && HasLength(marker)) {
        // Segment bytes (tables above all) may hold FF D8 or FF D9: skip
        // them whole, once their length has arrived. Inside the scan a
        // stray marker must not make the cutter jump over the end of
        // picture, so lengths count only before it.
        if (at + 3 >= ring.Count()) {
          scan.searchFrom = at;
          return 0;
        }
        const uint32_t segment = static_cast<uint32_t>(ring.PeekByte(at + 2) << 8 | ring.PeekByte(at + 3));
        scan.position = at + 2 + (segment >= 2 ? segment : 0);
        if (marker == 0xDA) scan.inScan = true;
      } else {
        scan.position = at + (marker == 0xFF ? 1 : 2);  // a fill byte may precede a marker
      }
    }
    StartNextFrame(context);

    const platform::FileTime time = platform::LocalFileTime();
    if (context->connectionStart) {
      std::lock_guard<std::mutex> lock(StreamInfoMutex(context));
      EmitFrame(context, IPCAM_FRAME_INFO, &context->streamInfo, sizeof(IPCamStreamInfo), time);
      context->connectionStart = 0;
    }
    IPCamFrame* frame = TakeFrame(context, IPCAM_FRAME_I, static_cast<uint32_t>(end), time);
    if (frame) DeliverFrame(context, frame);
    if (StopRequested(context)) return IPCAM_IS_OVER;
  }
}

}  // namespace ipcam
