/*
 * Reads a stream of typed packets, one per call, and delivers at most one record from each. Both
 * the video and the audio reader go through the same steps: packet header, body by type, magic of
 * the next packet, delivery. Bodies that are not wanted are still read to their end, because the
 * next packet is found only by position. The context's flags say whether a magic is due, whether a
 * key frame is awaited and whether the picture is lost. If the first magic belongs to the other
 * framing, the handler slot is switched and the call is finished by that reader.
 */
#include "camera/PacketStream.h"

#include <algorithm>
#include <vector>

#include "camera/Configuration.h"
#include "camera/DeviceStream.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/KovaStream.h"
#include "camera/SocketHelpers.h"

using ipcam::ByteSource;
using ipcam::Le16;
using ipcam::Le32;
using platform::FileTime;

namespace ipcam {

namespace {

constexpr uint32_t kHeaderSize = 16;
// The length byte in the header counts the magic as well, so 20 is its smallest valid value.
constexpr uint32_t kMagicAndHeader = 4 + kHeaderSize;
// The length field has 24 bits and could claim up to 16,777,215 bytes; this limit is applied
// before anything is allocated.
constexpr uint32_t kMaxPayload = 2048000;
// This and the four sizes below are the parts of a body that are used; ReadSubHeader pads shorter
// bodies and skips the rest of longer ones. The video reader's one buffer has this size, so it
// must remain the largest.
constexpr uint32_t kInfoSize = 21;
constexpr uint32_t kMotionSize = 6;
constexpr uint32_t kInputSize = 6;
constexpr uint32_t kLossSize = 3;
constexpr uint32_t kUsersSize = 2;
constexpr uint32_t kSkipChunk = 64 * 1024;

// Values 1 to 4 also index the frame type table in ReadFramePacket, so the two must be changed
// together.
enum PacketType : uint8_t {
  kInfo = 0,
  kKeyFrame = 1,
  kFrame = 2,
  kThirdKindFrame = 3,
  kJpeg = 4,
  kAudio = 5,
  kMotion = 6,
  kInput = 7,
  kVideoLoss = 8,
  kUsers = 9,
  kPadding = 16,
};

// The header with its marker bits removed; length counts the body alone, without the extension.
struct PacketHeader {
  uint8_t type;
  uint32_t seconds;
  uint32_t milliseconds;
  uint32_t length;
};

// The marker bits guard against a lost position: a header that lacks any of
// them was not read where a packet starts.
bool MarkersPresent(const uint8_t* h) {
  // Markers are bits 0, 14 and 31 of the time word, bits 0 and 31 of the length word and the top
  // bits of the last two words. The values lie between them.
  const uint32_t time = Le32(h + 2), length = Le32(h + 8);
  return (time & 1) && (time & (1u << 14)) && (time & (1u << 31)) && (length & 1) &&
         (length & (1u << 31)) && (Le16(h + 12) & 0x8000) && (Le16(h + 14) & 0x8000);
}

// Reads the header and skips its extension. False when the stream is lost.
bool ReadPacketHeader(ByteSource& source, PacketHeader* p, int32_t timeout) {
  uint8_t h[kHeaderSize];
  if (source.ReadExact(h, kHeaderSize, timeout) != static_cast<int>(kHeaderSize)) return false;
  // The minimum is tested first, as the unsigned subtraction below would wrap for a smaller byte.
  // The extension is then at most 255 - 20 = 235 bytes.
  if (h[0] < kMagicAndHeader || !MarkersPresent(h)) return false;
  const uint32_t extension = h[0] - kMagicAndHeader;
  if (ipcam::SkipBytes(source, extension, timeout) != static_cast<int>(extension)) return false;
  const uint32_t time = Le32(h + 2);
  p->type = h[1];
  // Bits 1 to 10 of the time word.
  p->milliseconds = (time >> 1) & 0x3FF;
  // The upper half comes from bits 15 to 30 of the time word and the lower half from the next
  // word: 2 and 3 make 2 * 65,536 + 3 = 131,075.
  p->seconds = (((time >> 15) & 0xFFFF) << 16) | Le16(h + 6);
  // Bits 1 to 24: the word 0x80000201, with both its markers set, gives 256.
  p->length = (Le32(h + 8) >> 1) & 0xFFFFFF;
  return true;
}

// As the next call starts with a magic again, a new connection may use either framing.
int FailVideo(IPCamContext* c) {
  ipcam::FlushEventStates(c);
  c->magicFirst = 1;
  ipcam::CloseSocket(&c->videoSocket);
  return IPCAM_VIDEO_GETFRAME_IS_ER;
}

// The audio counterpart: audioRestart makes the next call look for a magic first.
int FailAudio(IPCamContext* c) {
  c->audioRestart = 1;
  ipcam::CloseSocket(&c->audioSocket);
  return IPCAM_AUDIO_GETFRAME_ER;
}

// Stores the changed stream information and makes its record (null when
// nothing changed). *noMemory is set when the record could not be made.
IPCamFrame* StoreInfo(IPCamContext* c, const IPCamStreamInfo& info, FileTime time, bool* noMemory) {
  *noMemory = false;
  // Compares whole structures, so callers start from a copy of streamInfo and hold its mutex from
  // that copy until this returns.
  if (std::memcmp(&info, &c->streamInfo, sizeof info) == 0) return nullptr;
  c->streamInfo = info;
  IPCamFrame* record = ipcam::LibraryFrameHeap().Allocate(IPCAM_FRAME_INFO, sizeof info, time.low,
                                                           time.high, &info);
  *noMemory = record == nullptr;
  return record;
}

// The information sub-header's fields that the video and the audio side
// share.
void TakeCommonInfo(IPCamContext* c, const uint8_t* sub) {
  // The packet's own time was computed before this, so a new zone applies from the next packet on,
  // for both connections.
  c->timeZoneMinutes = static_cast<int16_t>(Le16(sub + 7));
  // The limit against which the video reader compares the number in a users packet.
  c->maxUsers = sub[9] & 0x7F;
}

// Fills only the video fields and keeps the audio ones from the copy. The record is returned, not
// delivered, because the next magic has yet to be seen.
IPCamFrame* VideoInfoRecord(IPCamContext* c, const uint8_t* sub, FileTime time, bool* noMemory) {
  std::lock_guard<std::mutex> lock(ipcam::StreamInfoMutex(c));
  IPCamStreamInfo info = c->streamInfo;
  info.model = c->cameraType.load() & 0xFF;
  static constexpr int32_t kCodecs[] = {IPCAM_CODEC_JPEG, IPCAM_CODEC_MPEG4, IPCAM_CODEC_JPEG, 5};
  const unsigned media = sub[6] & 0x0F;
  // Media types the table does not name are a codec the viewer cannot decode.
  info.videoCodec = media < std::size(kCodecs) ? kCodecs[media] : -1;
  const uint32_t flags = Le32(sub + 14);
  info.width = Le16(sub + 10);
  info.height = Le16(sub + 12);
  // Bits 18 and 17 are the signs and bits 9 to 16 the frame rate: flags of 0x41E00 mean a negative
  // width and 15 frames per second.
  if (flags & (1u << 18)) info.width = -info.width;
  if (flags & (1u << 17)) info.height = -info.height;
  info.frameRate = (flags >> 9) & 0xFF;
  return StoreInfo(c, info, time, noMemory);
}

// The counterpart for the audio connection; size, frame rate and video codec stay as they were.
IPCamFrame* AudioInfoRecord(IPCamContext* c, const uint8_t* sub, FileTime time, bool* noMemory) {
  std::lock_guard<std::mutex> lock(ipcam::StreamInfoMutex(c));
  IPCamStreamInfo info = c->streamInfo;
  static constexpr int32_t kCodecs[] = {0, 0, 0, 5, 5, 6};
  static constexpr int32_t kRates[] = {8000, 16000, 22050, 32000, 44100, 48000};
  // Indexes the tables do not name leave the word as it was.
  if (sub[18] < std::size(kCodecs)) info.audioCodec = kCodecs[sub[18]];
  // A byte of 0x20 stores 0 here and 8 bits per sample below.
  info.audioChannels = (sub[19] & 0x03) >= 2 ? 1 : 0;
  info.bitsPerSample = sub[19] >> 2;
  const unsigned rate = sub[20] & 0x7F;
  // The top bit is masked off first, so 0x85 is index 5, 48,000 Hz.
  if (rate < std::size(kRates)) info.sampleRate = kRates[rate];
  return StoreInfo(c, info, time, noMemory);
}

// Takes the length as received: JPEG packets get no start code here, so the end marker is in the
// last two bytes.
bool IsWholeJpeg(const uint8_t* p, uint32_t n) {
  return n >= 4 && p[0] == 0xFF && p[1] == 0xD8 && p[n - 2] == 0xFF && p[n - 1] == 0xD9;
}

// A frame packet's record, or null when it is dropped. False when the
// stream failed.
bool ReadFramePacket(IPCamContext* c, ByteSource& source, const PacketHeader& p, FileTime time,
                     int32_t timeout, IPCamFrame** out) {
  // Slot 0 only fills the table; the caller passes packet types 1 to 4.
  static constexpr uint32_t kTypes[] = {0, IPCAM_FRAME_I, IPCAM_FRAME_P, IPCAM_FRAME_B, IPCAM_FRAME_I};
  const bool mpeg4 = p.type != kJpeg;
  IPCamFrame* record = ipcam::NewRecord(kTypes[p.type], p.length + (mpeg4 ? 4 : 0), time);
  if (!record) return false;
  uint8_t* payload = record->Payload();
  // Read even if the frame is about to be dropped, since the next packet starts after it.
  if (source.ReadExact(payload, static_cast<int32_t>(p.length), timeout) != static_cast<int>(p.length)) {
    ipcam::FreeRecord(record);
    return false;
  }
  if (mpeg4) std::memcpy(payload + p.length, ipcam::kVideoEndCode, 4);
  // Any complete frame ends a reported video loss.
  c->videoLoss = 0;
  if (p.type == kKeyFrame || p.type == kJpeg) {
    c->waitKeyFrame = 0;
  } else if (c->waitKeyFrame) {
    // Frames that build on earlier ones are useless until a key frame arrives. Dropping one is not
    // a failure, so the result is still true.
    ipcam::FreeRecord(record);
    record = nullptr;
  }
  if (record && p.type == kJpeg && !IsWholeJpeg(payload, p.length)) {
    ipcam::FreeRecord(record);
    record = nullptr;
  }
  *out = record;
  return true;
}

}  // namespace

// Returns n on success, a smaller count if the stream ended midway, or the failing read's own
// result. Callers compare with n, so skipping nothing succeeds without a read.
int SkipBytes(ByteSource& source, uint32_t n, int32_t timeoutMs) {
  if (n == 0) return 0;
  std::vector<uint8_t> scratch(std::min(n, kSkipChunk));
  uint32_t done = 0;
  while (done < n) {
    // For 100,000 bytes this reads 65,536 and then 34,464.
    const uint32_t want = std::min<uint32_t>(n - done, static_cast<uint32_t>(scratch.size()));
    const int r = source.ReadExact(scratch.data(), static_cast<int32_t>(want), timeoutMs);
    if (r == static_cast<int>(want)) {
      done += want;
      continue;
    }
    if (r > 0) return static_cast<int>(done + static_cast<uint32_t>(r));
    return r;
  }
  return static_cast<int>(n);
}

// Leaves the stream at the end of the body whatever its length. With size 6, a 3-byte body fills
// three bytes and zeroes the others, and a 10-byte body has its last 4 skipped.
int ReadSubHeader(ByteSource& source, uint32_t payloadLength, uint8_t* destination, uint32_t size) {
  const int32_t timeout = Get_Timeout;
  const uint32_t take = std::min(payloadLength, size);
  std::memset(destination + take, 0, size - take);
  if (take > 0 && source.ReadExact(destination, static_cast<int32_t>(take), timeout) != static_cast<int>(take)) {
    return IPCAM_VIDEO_GETFRAME_IS_ER;
  }
  const uint32_t rest = payloadLength - take;
  if (SkipBytes(source, rest, timeout) != static_cast<int>(rest)) return IPCAM_VIDEO_GETFRAME_IS_ER;
  return 0;
}


int ReadPacketVideo(IPCamContext* context) {
  ipcam::SocketByteSource source(&context->videoSocket);
  return ReadPacketVideoFrom(context, source);
}

int ReadPacketAudio(IPCamContext* context) {
  ipcam::SocketByteSource source(&context->audioSocket);
  return ReadPacketAudioFrom(context, source);
}

int ReadPacketVideoFrom(IPCamContext* c, ByteSource& source) {
  const int32_t timeout = ipcam::Get_Timeout;
  if (c->magicFirst || c->magicPending) {
    uint8_t magic[4];
    switch (ipcam::ReadMagic(source, magic, timeout)) {
      case ipcam::MagicRead::kNothing:
        // After a reported loss silence is expected, so it repeats that state instead of counting
        // as an error.
        if (c->videoLoss) return IPCAM_VIDEO_LOSS;
        return c->magicFirst ? IPCAM_IS_FULL : IPCAM_VIDEO_GETFRAME_IS_ER;
      case ipcam::MagicRead::kBroken:
        return FailVideo(c);
      case ipcam::MagicRead::kArrived:
        break;
    }
    // Must be cleared before the handover below, or the other reader would take frame data for a
    // magic.
    c->magicFirst = 0;
    c->magicPending = 0;
    if (ipcam::IsMagic(magic, "KOVA")) {
      // Later calls go straight to the other reader; this one passes on the same source, which now
      // stands just behind the magic.
      c->videoReader = ReadFramedVideo;
      return ReadFramedVideoFrom(c, source);
    }
    if (!ipcam::IsMagic(magic, "3297")) return FailVideo(c);
  }

  PacketHeader p;
  if (!ReadPacketHeader(source, &p, timeout) || p.length > kMaxPayload) return FailVideo(c);
  if (p.length == 0) {  // keep-alive, whatever the type
    // The following magic has not been read, so the next call must begin with it.
    c->magicFirst = 1;
    c->waitKeyFrame = 1;
    return IPCAM_OK;
  }
  FileTime time;
  ipcam::DeviceFrameTime(&time, p.seconds, p.milliseconds, c->timeZoneMinutes);

  IPCamFrame* record = nullptr;
  bool noMemory = false;
  uint8_t sub[kInfoSize];
  // A case that breaks must have consumed exactly p.length bytes; otherwise the magic below is
  // read from the wrong place.
  switch (p.type) {
    case kInfo:
      if (ipcam::ReadSubHeader(source, p.length, sub, kInfoSize) != 0) return FailVideo(c);
      TakeCommonInfo(c, sub);
      record = VideoInfoRecord(c, sub, time, &noMemory);
      if (noMemory) return IPCAM_VIDEO_GETFRAME_IS_ER;
      break;
    case kKeyFrame:
    case kFrame:
    case kThirdKindFrame:
    case kJpeg:
      if (!ReadFramePacket(c, source, p, time, timeout, &record)) return FailVideo(c);
      break;
    case kMotion: {
      if (ipcam::ReadSubHeader(source, p.length, sub, kMotionSize) != 0) return FailVideo(c);
      const uint8_t state = static_cast<uint8_t>(Le16(sub) & 0xFF);
      // Motion goes on and off by explicit packets here, without a time limit; a repeated state
      // makes no record.
      if (state != c->motionState) {
        c->motionState = state;
        c->motionTime = time;
        record = ipcam::LibraryFrameHeap().Allocate(IPCAM_FRAME_MOTION, 1, time.low, time.high, &state);
        if (!record) return IPCAM_VIDEO_GETFRAME_IS_ER;
      }
      break;
    }
    case kInput: {
      if (ipcam::ReadSubHeader(source, p.length, sub, kInputSize) != 0) return FailVideo(c);
      const uint16_t input = Le16(sub);
      // Inputs 0 to 7 each own one bit: switching on input 2 turns a state of 0x01 into 0x05.
      // Higher numbers change nothing, yet the current state is still sent.
      if (input < 8) {
        const uint8_t bit = static_cast<uint8_t>(1u << input);
        c->inputState = Le16(sub + 3) == 0 ? (c->inputState & ~bit) : (c->inputState | bit);
      }
      const uint8_t state = c->inputState;
      record = ipcam::LibraryFrameHeap().Allocate(IPCAM_FRAME_INPUT, 1, time.low, time.high, &state);
      if (!record) return IPCAM_VIDEO_GETFRAME_IS_ER;
      break;
    }
    case kVideoLoss:
      if (ipcam::ReadSubHeader(source, p.length, sub, kLossSize) != 0) return FailVideo(c);
      // The packet carries a mask of streams; a loss that does not concern the selected one is
      // ignored.
      if (Le16(sub) & ipcam::StreamMaskBit(c->videoStream.load())) {
        c->videoLoss = 1;
        // This return skips the magic read at the end, so the next call has to make up for it.
        c->magicPending = 1;
        return IPCAM_VIDEO_LOSS;
      }
      break;
    case kUsers:
      if (ipcam::ReadSubHeader(source, p.length, sub, kUsersSize) != 0) return FailVideo(c);
      // With magicFirst set, silence on the next call also reports a full device.
      if ((sub[0] & 0x7F) > c->maxUsers) {
        c->magicFirst = 1;
        return IPCAM_IS_FULL;
      }
      break;
    case kPadding:
      if (ipcam::SkipBytes(source, p.length, timeout) != static_cast<int>(p.length)) {
        // Tolerated for this call, but the stream has lost its place: drop
        // the connection so that the next call fails instead of reading on
        // from the middle of a packet.
        c->magicPending = 1;
        ipcam::CloseSocket(&c->videoSocket);
        return IPCAM_OK;
      }
      break;
    default:  // audio (on the video connection) and types without a meaning here
      // Skipped whole so that the next packet is found.
      if (ipcam::SkipBytes(source, p.length, timeout) != static_cast<int>(p.length)) return FailVideo(c);
      break;
  }
  // Also serves as the time of audio blocks that carry none.
  c->lastFrameTime = time;

  uint8_t next[4];
  // The record is held back until the next packet is seen to start where the length said. If
  // nothing has come yet, the record is dropped and the magic is left to the next call.
  switch (ipcam::ReadMagic(source, next, timeout)) {
    case ipcam::MagicRead::kNothing:
      c->magicPending = 1;
      ipcam::FreeRecord(record);
      return IPCAM_OK;
    case ipcam::MagicRead::kBroken:
      ipcam::FreeRecord(record);
      return FailVideo(c);
    case ipcam::MagicRead::kArrived:
      break;
  }
  if (!ipcam::IsMagic(next, "3297")) {
    ipcam::FreeRecord(record);
    return FailVideo(c);
  }
  // Null when the information was unchanged, the frame was dropped or the packet yields no record.
  if (record) ipcam::DeliverFrame(c, record);
  return IPCAM_OK;
}

int ReadPacketAudioFrom(IPCamContext* c, ByteSource& source) {
  const int32_t timeout = ipcam::Get_Timeout;
  if (c->audioRestart) {
    uint8_t magic[4];
    switch (ipcam::ReadMagic(source, magic, timeout)) {
      // The flag stays set, so the next call waits for the magic again.
      case ipcam::MagicRead::kNothing:
        return IPCAM_OK;
      case ipcam::MagicRead::kBroken:
        return FailAudio(c);
      case ipcam::MagicRead::kArrived:
        break;
    }
    c->audioRestart = 0;
    if (ipcam::IsMagic(magic, "KVAD")) {
      c->audioReader = ReadFramedAudio;
      return ReadFramedAudioFrom(c, source);
    }
    if (!ipcam::IsMagic(magic, "3297")) return FailAudio(c);
  }

  PacketHeader p;
  // There is no keep-alive rule on this side: an empty body is refused for audio and harmless for
  // other types.
  if (!ReadPacketHeader(source, &p, timeout) || p.length > kMaxPayload) return FailAudio(c);
  FileTime time;
  ipcam::DeviceFrameTime(&time, p.seconds, p.milliseconds, c->timeZoneMinutes);

  IPCamFrame* record = nullptr;
  if (p.type == kInfo) {
    uint8_t sub[kInfoSize];
    // A short body is padded with zeros, which then count as table index 0.
    if (ipcam::ReadSubHeader(source, p.length, sub, kInfoSize) != 0) return FailAudio(c);
    TakeCommonInfo(c, sub);
    bool noMemory = false;
    record = AudioInfoRecord(c, sub, time, &noMemory);
    if (noMemory) return IPCAM_VIDEO_GETFRAME_IS_ER;
  } else if (p.type == kAudio) {
    if (p.length == 0) return FailAudio(c);
    record = ipcam::NewRecord(IPCAM_FRAME_AUDIO, p.length, time);
    if (!record) return FailAudio(c);
    if (source.ReadExact(record->Payload(), static_cast<int32_t>(p.length), timeout) !=
        static_cast<int>(p.length)) {
      ipcam::FreeRecord(record);
      return FailAudio(c);
    }
  } else if (ipcam::SkipBytes(source, p.length, timeout) != static_cast<int>(p.length)) {
    // Types other than information and audio are passed over; only an incomplete skip ends here.
    return FailAudio(c);
  }

  uint8_t next[4];
  switch (ipcam::ReadMagic(source, next, timeout)) {
    case ipcam::MagicRead::kNothing:
      ipcam::FreeRecord(record);
      // Here audioRestart also does the work of the video side's magicPending: the block is
      // dropped, and the next call starts with the magic.
      c->audioRestart = 1;
      return IPCAM_OK;
    case ipcam::MagicRead::kBroken:
      ipcam::FreeRecord(record);
      return FailAudio(c);
    case ipcam::MagicRead::kArrived:
      break;
  }
  if (!ipcam::IsMagic(next, "3297")) {
    ipcam::FreeRecord(record);
    return FailAudio(c);
  }
  if (record) ipcam::DeliverFrame(c, record);
  return IPCAM_OK;
}

}  // namespace ipcam
