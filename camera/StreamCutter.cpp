#include "camera/StreamCutter.h"

#include <mutex>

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
int64_t FindStartCode(const RingBuffer& ring, uint32_t from) {
  const uint32_t count = ring.Count();
  for (uint64_t i = from; i + 3 < count; ++i) {
    if (ring.PeekByte(static_cast<uint32_t>(i + 2)) > 1) {
      i += 2;  // neither of the next two positions can start a prefix
      continue;
    }
    if (ring.PeekByte(static_cast<uint32_t>(i)) == 0 &&
        ring.PeekByte(static_cast<uint32_t>(i + 1)) == 0 &&
        ring.PeekByte(static_cast<uint32_t>(i + 2)) == 1) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

int64_t FindMarker(const RingBuffer& ring, uint32_t from) {
  const uint32_t count = ring.Count();
  for (uint32_t i = from; i < count; ++i) {
    if (ring.PeekByte(i) == 0xFF) return i;
  }
  return -1;
}

// Markers followed by a length: all but SOI, EOI, TEM, RSTn, a stuffed
// zero and a fill byte.
bool HasLength(int marker) {
  return !(marker == 0xD8 || marker == 0xD9 || marker == 0x00 || marker == 0x01 ||
           marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7));
}

// Moves the first length bytes out of the ring buffer into a record and
// returns it; null (the bytes dropped) when no record can be had.
IPCamFrame* TakeFrame(IPCamContext* context, uint32_t type, uint32_t length,
                      platform::FileTime time) {
  IPCamFrame* frame = LibraryFrameHeap().Allocate(type, length, time.low, time.high, nullptr);
  if (!frame) {
    context->ringBuffer.Discard(length);
    return nullptr;
  }
  context->ringBuffer.Read(frame->Payload(), length);
  return frame;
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
  enum class Kind { kNone, kKey, kOther };
  for (;;) {
    Kind kind = Kind::kNone;
    bool pictureSeen = false;
    uint32_t position = 0;
    int64_t end = -1;
    while (end < 0) {
      int64_t i = FindStartCode(ring, position);
      if (i < 0) return 0;
      if (kind == Kind::kNone && i > 0) {
        ring.Discard(static_cast<uint32_t>(i));
        i = 0;
      }
      if (StopRequested(context)) return IPCAM_IS_OVER;
      const uint32_t at = static_cast<uint32_t>(i);
      if (pictureSeen) {
        end = at;
        break;
      }
      switch (ClassifyMpeg4(ring.PeekByte(at + 3))) {
        case Mpeg4Code::kPicture:
          if (kind == Kind::kOther) end = at;
          if (kind == Kind::kNone) kind = Kind::kOther;
          if (kind == Kind::kKey) pictureSeen = true;
          break;
        case Mpeg4Code::kHeader:
          if (kind == Kind::kOther) end = at;
          if (kind == Kind::kNone) kind = Kind::kKey;
          break;
        case Mpeg4Code::kOther:
          break;
      }
      position = at + 4;
    }

    const uint32_t length = static_cast<uint32_t>(end);
    const bool key = kind == Kind::kKey;
    if (context->connectionStart && !key) {
      ring.Discard(length);
      continue;
    }
    if (key) context->connectionStart = 0;

    const platform::FileTime time = platform::LocalFileTime();
    IPCamFrame* frame = TakeFrame(context, key ? IPCAM_FRAME_I : IPCAM_FRAME_P, length, time);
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
    bool started = false;
    bool inScan = false;  // past the start of scan: no segment lengths any more
    uint32_t position = 0;
    int64_t end = -1;
    while (end < 0) {
      int64_t i = FindMarker(ring, position);
      if (i < 0) return 0;
      if (!started && i > 0) {
        ring.Discard(static_cast<uint32_t>(i));
        i = 0;
      }
      if (StopRequested(context)) return IPCAM_IS_OVER;
      const uint32_t at = static_cast<uint32_t>(i);
      if (at + 1 >= ring.Count()) return 0;  // the marker's second byte is still to come
      const int marker = ring.PeekByte(at + 1);
      if (marker == 0xD8) {
        if (started && at > 0) ring.Discard(at);  // an unfinished picture
        started = true;
        inScan = false;
        position = 2;
      } else if (marker == 0xD9) {
        if (started) {
          end = at + 2;
        } else {
          ring.Discard(at + 2);
          position = 0;
        }
      } else if (started && !inScan && HasLength(marker)) {
        // Segment bytes (tables above all) may hold FF D8 or FF D9: skip
        // them whole, once their length has arrived. Inside the scan a
        // stray marker must not make the cutter jump over the end of
        // picture, so lengths count only before it.
        if (at + 3 >= ring.Count()) return 0;
        const uint32_t segment = static_cast<uint32_t>(ring.PeekByte(at + 2) << 8 | ring.PeekByte(at + 3));
        position = at + 2 + (segment >= 2 ? segment : 0);
        if (marker == 0xDA) inScan = true;
      } else {
        position = at + (marker == 0xFF ? 1 : 2);  // a fill byte may precede a marker
      }
    }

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
