#include "camera/RtpReader.h"

#include <cstring>

#include "camera/Configuration.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/RtpJpeg.h"
#include "camera/SocketHelpers.h"
#include "camera/StreamCutter.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace ipcam {
namespace {

constexpr uint32_t kInterleavedHeaderSize = 4;
constexpr uint32_t kRtpHeaderSize = 12;
constexpr uint32_t kMaxInterleavedLength = 65535;
constexpr uint32_t kAudioHandlerWaitMs = 20;

bool IsRtpChannel(uint8_t channel) { return channel == kVideoRtpChannel || channel == kAudioRtpChannel; }

void Put32(std::vector<uint8_t>& out, const uint8_t bytes[4]) { out.insert(out.end(), bytes, bytes + 4); }

int Broken(IPCamContext* context) {
  context->ringBuffer.Reset();
  return IPCAM_VIDEO_CONNECT_ER;
}

// Appends the bytes. The buffer holds at most the frame being collected and
// one packet, so when they do not fit it grows, doubling, up to
// kRtspRingLimit. False when even that cannot hold them: the frame is
// dropped and the buffer emptied.
bool AppendVideo(RingBuffer& ring, const uint8_t* header, uint32_t headerLength, const uint8_t* data,
                 uint32_t dataLength) {
  const uint64_t total = uint64_t{headerLength} + dataLength;
  if (ring.FreeSpace() < total) {
    const uint64_t needed = ring.Count() + total;
    uint64_t capacity = ring.Capacity() ? ring.Capacity() : kRtspRingCapacity;
    while (capacity < needed) capacity *= 2;
    if (capacity > kRtspRingLimit) capacity = kRtspRingLimit;
    if (needed > capacity || !ring.Grow(static_cast<uint32_t>(capacity))) {
      ring.Reset();
      return false;
    }
  }
  if (headerLength) ring.Write(header, headerLength);
  if (dataLength) ring.Write(data, dataLength);
  return true;
}

}  // namespace

bool SendWithoutWaiting(IPCamContext* context, const uint8_t* data, uint32_t length) {
  const int socket = context->rtspSocket.load();
  std::string& unsent = context->unsentReport;
  if (!unsent.empty()) {
    const ssize_t n = platform::SendNow(socket, unsent.data(), unsent.size());
    if (n < 0) {
      unsent.clear();  // the connection is broken; its reader finds out
      return false;
    }
    unsent.erase(0, static_cast<size_t>(n));
    if (!unsent.empty()) return false;
  }
  const ssize_t n = platform::SendNow(socket, data, length);
  if (n <= 0) return false;
  if (static_cast<uint32_t>(n) < length) unsent.assign(data + n, data + length);
  return true;
}

bool LocateRtpPayload(const uint8_t* packet, uint32_t length, uint32_t* offset,
                      uint32_t* payloadLength) {
  if (length < kRtpHeaderSize) return false;
  uint32_t start = kRtpHeaderSize + 4u * (packet[0] & 0x0F);
  if (length < start) return false;
  if (packet[0] & 0x10) {  // header extension: 4 bytes, then its length in words
    if (length - start < 4) return false;
    const uint32_t words = uint32_t{packet[start + 2]} << 8 | packet[start + 3];
    start += 4;
    if ((length - start) / 4 < words) return false;
    start += 4 * words;
  }
  uint32_t end = length;
  if (packet[0] & 0x20) {  // padding: its count is the last byte and includes itself
    const uint32_t padding = packet[length - 1];
    if (padding == 0 || padding > end - start) return false;
    end -= padding;
  }
  *offset = start;
  *payloadLength = end - start;
  return true;
}

std::vector<uint8_t> BuildReceiverReport(const uint8_t reporter[4], const uint8_t media[4],
                                         const std::string& hostName) {
  const size_t nameLength = hostName.size() < 255 ? hostName.size() : 255;
  // SSRC, item type, item length, name, then 1 to 4 zero bytes: the end of
  // the item list and the padding to whole words.
  const size_t unpadded = 4 + 2 + nameLength;
  const size_t chunk = (unpadded / 4 + 1) * 4;
  const size_t sdes = 4 + chunk;
  const size_t rest = 32 + sdes;

  std::vector<uint8_t> out;
  out.reserve(4 + rest);
  out.push_back('$');
  out.push_back(kVideoRtcpChannel);
  out.push_back(static_cast<uint8_t>(rest >> 8));
  out.push_back(static_cast<uint8_t>(rest));
  // Receiver report with one block. The block's figures (loss, highest
  // sequence, jitter, report times) are sent as zeros: no statistics are
  // kept, and zeros claim nothing.
  out.insert(out.end(), {0x81, 201, 0, 7});
  Put32(out, reporter);
  Put32(out, media);
  out.insert(out.end(), 20, 0);
  // Source description with the CNAME.
  const size_t sdesWords = sdes / 4 - 1;
  out.insert(out.end(), {0x81, 202, static_cast<uint8_t>(sdesWords >> 8), static_cast<uint8_t>(sdesWords)});
  Put32(out, reporter);
  out.push_back(1);
  out.push_back(static_cast<uint8_t>(nameLength));
  out.insert(out.end(), hostName.begin(), hostName.begin() + static_cast<std::ptrdiff_t>(nameLength));
  out.insert(out.end(), chunk - unpadded, 0);
  return out;
}

int ReadInterleavedFrame(IPCamContext* context, ByteSource& source, const ReportSender& send) {
  uint8_t head[kInterleavedHeaderSize];
  if (source.ReadExact(head, kInterleavedHeaderSize, Get_Timeout) != int(kInterleavedHeaderSize) ||
      head[0] != '$') {
    return Broken(context);
  }
  const uint8_t channel = head[1];
  const uint32_t length = uint32_t{head[2]} << 8 | head[3];

  // One packet at most 64 KiB; kept per thread, as each session reads on
  // its own thread.
  thread_local std::vector<uint8_t> packet(kMaxInterleavedLength);
  if (length > 0 && source.ReadExact(packet.data(), int32_t(length), Get_Timeout) != int32_t(length)) {
    return Broken(context);
  }

  RingBuffer& ring = context->ringBuffer;
  if (!ring.HasStorage()) ring.Allocate(kRtspRingCapacity);

  uint32_t offset = 0;
  uint32_t payloadLength = length;
  if (IsRtpChannel(channel)) {
    // A packet too short for its own header carries nothing usable.
    if (!LocateRtpPayload(packet.data(), length, &offset, &payloadLength)) return 0;
    const uint16_t sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    auto found = context->rtpChannels.find(channel);
    if (found == context->rtpChannels.end()) {
      RtpChannelState state;
      state.channel = channel;
      std::memcpy(state.source, &packet[8], 4);
      state.nextSequence = sequence;
      found = context->rtpChannels.emplace(channel, state).first;
    }
    // A lost packet: wait for the next key frame, as after a connect. The
    // video bytes held belong to the frame with the hole, which must not be
    // cut as if it were whole.
    if (found->second.nextSequence != sequence) {
      context->connectionStart = 1;
      if (channel == kVideoRtpChannel) ring.Reset();
    }
    found->second.nextSequence = static_cast<uint16_t>(sequence + 1);
  } else if (!context->rtpChannels.count(channel)) {
    // A report channel's source bytes: those at offset 8 of its first packet.
    RtpChannelState state;
    state.channel = channel;
    if (length >= 12) std::memcpy(state.source, &packet[8], 4);
    if (length >= 4) state.nextSequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    context->rtpChannels.emplace(channel, state);
  }
  const uint8_t* payload = packet.data() + offset;

  switch (channel) {
    case kVideoRtpChannel:
      if (context->streamInfo.videoCodec == IPCAM_CODEC_MPEG4) {
        if (!AppendVideo(ring, nullptr, 0, payload, payloadLength)) return IPCAM_VIDEO_GETFRAME_IS_ER;
      } else {
        uint8_t header[kRtpJpegHeaderCapacity];
        uint32_t headerLength = sizeof header;
        uint32_t dataOffset = 0;
        if (!rtpJpegHeaderBuilder.Rebuild(payload, payloadLength, header, &headerLength, &dataOffset,
                                          context->videoDimensions[0], context->videoDimensions[1])) {
          return Broken(context);
        }
        if (!AppendVideo(ring, header, headerLength, payload + dataOffset, payloadLength - dataOffset)) {
          return IPCAM_VIDEO_GETFRAME_IS_ER;
        }
      }
      break;
    case kVideoRtcpChannel: {
      static const uint8_t kNone[4] = {0, 0, 0, 0};
      // A report that comes before any video names no video source yet.
      auto video = context->rtpChannels.find(kVideoRtpChannel);
      const uint8_t* media = video != context->rtpChannels.end() ? video->second.source : kNone;
      const std::vector<uint8_t> answer = BuildReceiverReport(
          context->rtpChannels[kVideoRtcpChannel].source, media, platform::LocalHostName());
      if (send) send(answer.data(), static_cast<uint32_t>(answer.size()));
      break;
    }
    case kAudioRtpChannel:
      if (!context->connectionStart) {
        EmitFrame(context, IPCAM_FRAME_AUDIO, payload, payloadLength, platform::LocalFileTime());
      }
      return 0;
    default:
      break;
  }

  if (StopRequested(context)) return IPCAM_IS_OVER;
  return context->streamInfo.videoCodec == IPCAM_CODEC_MPEG4 ? CutMpeg4Frames(context)
                                                              : CutJpegPictures(context);
}

int ReadRtspVideo(IPCamContext* context) {
  if (!context) return IPCAM_VIDEO_CONNECT_ER;
  SocketByteSource source(&context->rtspSocket);
  // A report that cannot go at once is dropped: a peer that floods reports
  // and reads nothing would otherwise hold the video for the send time-out
  // on every one.
  return ReadInterleavedFrame(context, source, [context](const uint8_t* data, uint32_t length) {
    SendWithoutWaiting(context, data, length);
  });
}

int ReadRtspAudio(IPCamContext*) {
  platform::SleepMs(kAudioHandlerWaitMs);
  return 0;
}

}  // namespace ipcam
