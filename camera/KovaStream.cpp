/*
 * Turns a device connection into frame records: each reader takes a fixed-size header, then the
 * payload, then the magic of whatever follows, and only after that hands the record on. A call
 * therefore usually starts right at a header; magicFirst, magicPending and audioRestart in the
 * context tell it when a magic still has to be read. Broken or implausible input ends in FailVideo
 * or FailAudio, which close the socket and ask for a magic on the next one. Video and audio share
 * the stream information, changed under its mutex, and the video side also supplies the time zone
 * and the last frame time that audio uses.
 */
#include "camera/KovaStream.h"

#include <bit>

#include "camera/Configuration.h"
#include "camera/DeviceStream.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/PacketStream.h"
#include "camera/SocketHelpers.h"
#include "camera/StreamCheck.h"

using ipcam::ByteSource;
using ipcam::Le16;
using platform::FileTime;

namespace ipcam {

namespace {

// Tested before the record is allocated, so a damaged length cannot demand a huge block, and the
// length plus 4 still fits the signed count ReadExact takes.
constexpr uint32_t kMaxVideoLength = 2048000;
constexpr uint32_t kMaxAudioLength = 100000;
// Bytes 0-3 hold seconds, 4-5 milliseconds and codec, 6 channels and sample size, 7-8 the rate,
// 9-12 the length; the rest is not read.
constexpr uint32_t kAudioHeaderSize = 16;
constexpr uint32_t kPlainAudioBlock = 20500;
// A payload that carries the device's 208-byte trailer has the start code
// 00 00 01 F8 just before it.
constexpr uint32_t kTrailerSize = 208;
// Distance from the payload's end back to the start code: 208 + 4 = 212 bytes.
constexpr uint32_t kTrailerMark = kTrailerSize + 4;
// Older firmware sends bare audio blocks without magic or header.
constexpr double kFirstFramedAudioFirmware = 1.04;
constexpr double kFirstSignedSizeFirmware = 2.0;
constexpr uint32_t kAudioMagicWaitMs = 10;

enum MediaType { kMediaNone = 0, kMediaMpeg4 = 1, kMediaJpeg = 2 };

// The decoded header. kind is 0 for a key frame, 1 for a B frame and 2 for a P frame; larger
// values are rejected by the reader.
struct VideoHeader {
  int32_t width;
  int32_t height;
  int kind;
  uint32_t seconds;
  uint32_t milliseconds;
  int16_t timeZone;
  int media;
  int frameRate;
  uint32_t length;
  uint8_t motion;
  uint8_t input;
  uint8_t check;
  uint8_t signs;
};

// Reads up to h[21], so the buffer needs at least 22 bytes. Several words are shared: 0x11E0 at
// offset 2 gives height 0x1E0 = 480 and kind 1.
VideoHeader ParseVideoHeader(const uint8_t* h) {
  VideoHeader v{};
  v.width = Le16(h) & 0x0FFF;
  v.height = Le16(h + 2) & 0x0FFF;
  v.kind = Le16(h + 2) >> 12;
  v.seconds = ipcam::Le32(h + 4);
  v.milliseconds = ipcam::Le16(h + 8);
  // A signed 12-bit number.
  const int zone = ipcam::Le16(h + 10) & 0x0FFF;
  // For example 0xFC4 is 4036, and 4036 - 4096 = -60 minutes.
  v.timeZone = static_cast<int16_t>(zone >= 0x800 ? zone - 0x1000 : zone);
  v.media = h[13] & 0x07;
  // The upper five bits, so at most 31: a byte of 0x79 means 15 frames per second and media 1.
  v.frameRate = h[13] >> 3;
  v.length = ipcam::Le32(h + 14);
  v.motion = h[18] & 0x07;
  v.input = (h[18] >> 3) & 0x03;
  v.check = h[19];
  v.signs = h[21];
  return v;
}

// A JPEG picture needs no other frame to be decoded, so it counts as a key frame whatever its
// kind.
uint32_t FrameType(const VideoHeader& h) {
  if (h.media == kMediaJpeg || h.kind == 0) return IPCAM_FRAME_I;
  return h.kind == 1 ? IPCAM_FRAME_B : IPCAM_FRAME_P;
}

// Returns the error code so that callers can fail in one statement. With magicFirst set, the next
// call looks for a magic before it reads a header.
int FailVideo(IPCamContext* c) {
  ipcam::FlushEventStates(c);
  c->magicFirst = 1;
  ipcam::CloseSocket(&c->videoSocket);
  return IPCAM_VIDEO_GETFRAME_IS_ER;
}

int FailAudio(IPCamContext* c) {
  c->audioRestart = 1;
  ipcam::CloseSocket(&c->audioSocket);
  return IPCAM_AUDIO_GETFRAME_ER;
}

// The lock is held from the copy until EmitStreamInfo returns, so the audio reader cannot change
// the shared structure in between. Audio fields go through unchanged.
void AnnounceVideo(IPCamContext* c, const VideoHeader& h, int force, FileTime time) {
  std::lock_guard<std::mutex> lock(ipcam::StreamInfoMutex(c));
  IPCamStreamInfo info = c->streamInfo;
  info.model = c->cameraType.load() & 0xFF;
  info.videoCodec = h.media == kMediaMpeg4 ? IPCAM_CODEC_MPEG4 : IPCAM_CODEC_JPEG;
  info.width = h.width;
  info.height = h.height;
  info.frameRate = h.frameRate;
  // Negative sizes come with a count of their sign bits, which guards them.
  const int widthNegative = (h.signs >> 7) & 1, heightNegative = (h.signs >> 6) & 1;
  // With signs 0x81, bit 7 is set and the count is 1, so the width turns negative. With 0x80 the
  // count is 0 and both sizes stay positive.
  if (c->firmwareVersion.load() >= kFirstSignedSizeFirmware &&
      (h.signs & 0x3F) == widthNegative + heightNegative) {
    if (widthNegative) info.width = -info.width;
    if (heightNegative) info.height = -info.height;
  }
  ipcam::EmitStreamInfo(c, info, force, time);
}

// Motion carried by every frame: a trigger keeps it on, and it goes off with
// the first frame more than 1,000 ms after the last trigger.
void NoteFrameMotion(IPCamContext* c, uint8_t motion, FileTime time) {
  if (motion == 0) {
    ipcam::NoteMotion(c, false, time);
    return;
  }
  // Renewed by each trigger, even when no record follows, because the switch-off delay runs from
  // the latest one.
  c->motionTime = time;
  if (motion != c->motionState) {
    c->motionState = motion;
    ipcam::EmitFrame(c, IPCAM_FRAME_MOTION, &motion, 1, time);
  }
}

// The length includes the 4-byte start code: for a 100-byte picture n is 104 and the end marker
// sits at 98 and 99.
bool IsWholeJpeg(const IPCamFrame* record) {
  const uint32_t n = ipcam::LibraryFrameHeap().PayloadLength(record);
  const uint8_t* p = record->Payload();
  // The picture, then the appended start code.
  return n >= 8 && p[0] == 0xFF && p[1] == 0xD8 && p[n - 6] == 0xFF && p[n - 5] == 0xD9;
}

}  // namespace

int ReadFramedVideo(IPCamContext* context) {
  ipcam::SocketByteSource source(&context->videoSocket);
  return ReadFramedVideoFrom(context, source);
}

int ReadFramedAudio(IPCamContext* context) {
  ipcam::SocketByteSource source(&context->audioSocket);
  return ReadFramedAudioFrom(context, source);
}

int ReadFramedVideoFrom(IPCamContext* c, ByteSource& source) {
  const int32_t timeout = ipcam::Get_Timeout;
  if (c->magicFirst || c->magicPending) {
    uint8_t magic[4];
    switch (ipcam::ReadMagic(source, magic, timeout)) {
      case ipcam::MagicRead::kNothing:
        // Silence before a first magic is reported as a full device, silence between frames as an
        // error. The flags stay set, so another call waits for the magic again.
        return c->magicFirst ? IPCAM_IS_FULL : IPCAM_VIDEO_GETFRAME_IS_ER;
      case ipcam::MagicRead::kBroken:
        return FailVideo(c);
      case ipcam::MagicRead::kArrived:
        break;
    }
    // Cleared before any handover: the packet reader tests the same flags and would otherwise look
    // for a second magic.
    c->magicFirst = 0;
    c->magicPending = 0;
    if (ipcam::IsMagic(magic, "3297")) {
      c->videoReader = ReadPacketVideo;
      return ReadPacketVideoFrom(c, source);
    }
    if (!ipcam::IsMagic(magic, "KOVA")) return FailVideo(c);
  }

  uint8_t raw[ipcam::kKovaHeaderSize];
  if (source.ReadExact(raw, sizeof raw, timeout) != static_cast<int>(sizeof raw)) return FailVideo(c);
  const VideoHeader h = ParseVideoHeader(raw);
  if (h.media > kMediaJpeg || h.kind > 2 || h.length > kMaxVideoLength) return FailVideo(c);
  // No magic is read after a keep-alive, so the next call must do it.
  if (h.length == 0) {  // keep-alive
    c->magicFirst = 1;
    c->waitKeyFrame = 1;
    return IPCAM_OK;
  }
  // Must follow the zero-length test, since a keep-alive may carry media 0.
  if (h.media == kMediaNone) return FailVideo(c);
  uint32_t type = FrameType(h);

  // Kept in the context because the audio header has a time but no zone.
  c->timeZoneMinutes = h.timeZone;
  FileTime time;
  ipcam::DeviceFrameTime(&time, h.seconds, h.milliseconds, h.timeZone);

  int restart = 0;
  if (type == IPCAM_FRAME_I || !c->waitKeyFrame) {
    restart = ipcam::CheckRestart(c, time);
    // A single step back in time: wait for the next key frame.
    if (!restart && c->waitKeyFrame && type == IPCAM_FRAME_I) type = IPCAM_FRAME_P;
    c->lastFrameTime = time;
  }

  IPCamFrame* record = ipcam::NewRecord(type, h.length + 4, time);
  if (!record) return FailVideo(c);
  uint8_t* payload = record->Payload();
  if (source.ReadExact(payload, static_cast<int32_t>(h.length), timeout) != static_cast<int>(h.length)) {
    ipcam::FreeRecord(record);
    return FailVideo(c);
  }
  // Done for JPEG too; IsWholeJpeg counts on these four bytes.
  std::memcpy(payload + h.length, ipcam::kVideoEndCode, 4);

  uint8_t next[4];
  // The next magic proves that the length was right. If it is merely late, this frame is dropped
  // and the next call resumes at the magic.
  switch (ipcam::ReadMagic(source, next, timeout)) {
    case ipcam::MagicRead::kNothing:
      c->magicPending = 1;
      ipcam::FreeRecord(record);
      return IPCAM_OK;
    case ipcam::MagicRead::kBroken:
      ipcam::FreeRecord(record);
      return FailVideo(c);
    case ipcam::MagicRead::kArrived:
      if (!ipcam::IsMagic(next, "KOVA")) {
        ipcam::FreeRecord(record);
        return FailVideo(c);
      }
      break;
  }

  // Must run before the trailer is cut, as the value covers the payload as sent, without the
  // appended start code.
  if ((type == IPCAM_FRAME_I || h.media == kMediaJpeg) &&
      ipcam::FirmwareSignsStream(c->firmwareVersion.load()) &&
      h.check != ipcam::StreamCheckValue(raw, payload, h.length)) {
    ipcam::FreeRecord(record);
    FailVideo(c);
    return IPCAM_CHECK_SUM_IS_ER;
  }
  // Only a key frame that passed the checks above ends the wait.
  if (c->waitKeyFrame && type == IPCAM_FRAME_I) c->waitKeyFrame = 0;
  if (c->waitKeyFrame) {
    ipcam::FreeRecord(record);
    return IPCAM_OK;
  }

  AnnounceVideo(c, h, restart, time);

  uint8_t motion = h.motion;
  if (h.length > kTrailerMark &&
      std::memcmp(payload + h.length - kTrailerMark, ipcam::kVideoEndCode, 4) == 0) {
    // For a length of 10,212 the mark is at 10,000 and 10,004 bytes are kept: the device's own
    // start code ends the record, and the trailer and the appended code go.
    record = ipcam::CutRecord(record, h.length - kTrailerSize);
    if (!record) return FailVideo(c);
    if (motion == 0) motion = 1;
  }
  NoteFrameMotion(c, motion, time);
  ipcam::NoteInput(c, h.input, time);

  // Tested after the cut, so the end marker is sought at the final length. Motion and input events
  // have already gone out even if the picture is dropped.
  if (h.media == kMediaJpeg && !IsWholeJpeg(record)) {
    ipcam::FreeRecord(record);
    return IPCAM_OK;
  }
  ipcam::DeliverFrame(c, record);
  return IPCAM_OK;
}

int ReadFramedAudioFrom(IPCamContext* c, ByteSource& source) {
  const int32_t timeout = ipcam::Get_Timeout;
  const bool plain = c->firmwareVersion.load() < kFirstFramedAudioFirmware;
  uint8_t h[kAudioHeaderSize] = {};
  uint32_t length = kPlainAudioBlock;
  // Plain blocks carry no time, so they take that of the latest video frame.
  FileTime time = c->lastFrameTime;

  if (!plain) {
    if (c->audioRestart) {
      uint8_t magic[4];
      switch (ipcam::ReadMagic(source, magic, timeout)) {
        case ipcam::MagicRead::kNothing:
          platform::SleepMs(kAudioMagicWaitMs);
          return IPCAM_OK;
        case ipcam::MagicRead::kBroken:
          return FailAudio(c);
        case ipcam::MagicRead::kArrived:
          break;
      }
      c->audioRestart = 0;
      if (ipcam::IsMagic(magic, "3297")) {
        c->audioReader = ReadPacketAudio;
        return ReadPacketAudioFrom(c, source);
      }
      if (!ipcam::IsMagic(magic, "KVAD")) return FailAudio(c);
    }
    if (source.ReadExact(h, sizeof h, timeout) != static_cast<int>(sizeof h)) return FailAudio(c);
    ipcam::DeviceFrameTime(&time, ipcam::Le32(h), ipcam::Le16(h + 4) & 0x0FFF, c->timeZoneMinutes);
    length = ipcam::Le32(h + 9);
    if (length > kMaxAudioLength) return FailAudio(c);
  }

  IPCamFrame* record = ipcam::NewRecord(IPCAM_FRAME_AUDIO, length, time);
  if (!record) return FailAudio(c);
  // An empty framed block is allowed and gives a record without payload.
  if (length > 0) {
    const int got = source.ReadExact(record->Payload(), static_cast<int32_t>(length), timeout);
    if (got <= 0) {
      ipcam::FreeRecord(record);
      return FailAudio(c);
    }
    // The stream ended inside the block: hand on only what arrived.
    if (static_cast<uint32_t>(got) < length) {
      record = ipcam::CutRecord(record, static_cast<uint32_t>(got));
      if (!record) return FailAudio(c);
    }
  }
  // Unlike video, a missing next magic is a failure here even if it is only late.
  if (!plain) {
    uint8_t next[4];
    if (source.ReadExact(next, 4, timeout) != 4 || !ipcam::IsMagic(next, "KVAD")) {
      ipcam::FreeRecord(record);
      return FailAudio(c);
    }
  }

  {
    std::lock_guard<std::mutex> lock(ipcam::StreamInfoMutex(c));
    IPCamStreamInfo info = c->streamInfo;
    if (plain) {
      info.audioCodec = 0;
      info.audioChannels = 1;
      info.sampleRate = 48000;
      info.bitsPerSample = 16;
      info.audioBlockLength = static_cast<int32_t>(kPlainAudioBlock);
    } else {
      static constexpr int32_t kCodecs[] = {0, 0, 0, 5, 5, 6};
      // The word is shared with the milliseconds: 0x3064 means index 3, hence codec 5, and 100 ms.
      const unsigned codecIndex = ipcam::Le16(h + 4) >> 12;
      // Indexes the table does not name leave the codec as it was.
      if (codecIndex < std::size(kCodecs)) info.audioCodec = kCodecs[codecIndex];
      // A byte of 0x42 gives 2 in the low bits, stored as 1, and 16 bits per sample.
      info.audioChannels = (h[6] & 0x03) >= 2 ? 1 : 0;
      info.bitsPerSample = h[6] >> 2;
      info.sampleRate = ipcam::Le16(h + 7);
      info.audioBlockLength = static_cast<int32_t>(length);
    }
    ipcam::EmitStreamInfo(c, info, 0, time);
  }
  ipcam::DeliverFrame(c, record);
  return IPCAM_OK;
}

}  // namespace ipcam
