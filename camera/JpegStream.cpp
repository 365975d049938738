/*
 * Fetches JPEG pictures and PCM audio from a camera over HTTP and hands them on as frames. A
 * connect step sends a GET and checks the status line; after that, each read call delivers at most
 * one picture or one audio block. Picture bytes gather in the context's ring buffer, which keeps
 * an unfinished picture between calls, and the trailer behind a picture supplies its size and the
 * status bytes compared for motion. Audio goes straight into its record. A failed read closes its
 * socket, so a new connect has to come before the next read.
 */
#include "camera/JpegStream.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "camera/Configuration.h"
#include "camera/DeviceStream.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamCgiClient.h"
#include "camera/IPCamContext.h"
#include "camera/NameResolution.h"
#include "camera/SocketHelpers.h"

using ipcam::ByteSource;
using platform::FileTime;

namespace ipcam {

namespace {

constexpr uint32_t kRequestCapacity = 1024;
constexpr uint32_t kVideoReplyCapacity = 256;
constexpr uint32_t kStatusLineChars = 20;
constexpr uint32_t kReadSizeMargin = 512;
// From the "p" of "plai": the marker, 5 unused bytes, the 82-byte trailer.
constexpr uint32_t kTrailerOffset = 9;
constexpr uint32_t kTrailerSize = 82;
// 9 + 82 + 1 = 92 bytes must be held from the marker on before a picture is taken. The reader
// consumes 91 of them and leaves the last in the ring.
constexpr uint32_t kTrailerSpan = kTrailerOffset + kTrailerSize + 1;
constexpr uint32_t kResolutionOffset = 21;
constexpr uint32_t kStatusOffset = 60;
constexpr uint32_t kStatusCount = 6;
constexpr double kPictureRate = 30.0;

constexpr const char* kAccept = "Accept:image/gif,image/x-xbitmap, image/jpeg,image/pjpeg, */*\r\n";
constexpr const char* kTail = "Connection:Keep-Alive\r\nAccept-Language:zh-tw\r\n\r\n\r\n";

// Looks at the first 20 characters only, so a matching number in a later header line does not
// count: in "HTTP/1.1 200 OK" the code ends well inside them. The reply buffer must hold at least
// 20 bytes.
bool StatusLineHolds(const char* reply, const char* code) {
  char line[kStatusLineChars + 1] = {};
  std::memcpy(line, reply, kStatusLineChars);
  return std::strstr(line, code) != nullptr;
}

struct Size {
  int32_t width, height;
};

// The character's distance from '0' is the table index: '3' gives 640 x 480. The zero entry for
// '4' keeps '5' and '6' at their places and reads like an undefined character.
Size ResolutionOf(uint8_t character) {
  static constexpr Size kSizes[] = {{176, 144}, {352, 288}, {320, 240}, {640, 480},
                                    {0, 0},     {160, 120}, {704, 576}};
  // Characters the device does not define give a size that is not known.
  if (character < '0' || character > '6') return {0, 0};
  return kSizes[character - '0'];
}

// Offset of the first pair a, b in the held bytes from `from`, or -1.
int64_t FindPair(const ipcam::RingBuffer& ring, uint32_t from, uint8_t a, uint8_t b) {
  const uint32_t count = ring.Count();
  // Written as i + 1 < count because count - 1 would wrap to a huge unsigned value on an empty
  // ring.
  for (uint32_t i = from; i + 1 < count; ++i) {
    if (ring.PeekByte(i) == a && ring.PeekByte(i + 1) == b) return i;
  }
  return -1;
}

int64_t FindMarker(const ipcam::RingBuffer& ring, uint32_t from) {
  const uint32_t count = ring.Count();
  for (uint32_t i = from; i + 4 <= count; ++i) {
    if (ring.PeekByte(i) == 'p' && ring.PeekByte(i + 1) == 'l' && ring.PeekByte(i + 2) == 'a' &&
        ring.PeekByte(i + 3) == 'i') {
      return i;
    }
  }
  return -1;
}

// Leaves videoSocket open only when it returns IPCAM_OK; each failure after the connect closes it
// first.
int ConnectVideo(IPCamContext* c) {
  if (StopRequested(c)) return IPCAM_IS_OVER;
  const std::string ip = c->CameraIp();
  if (!ipcam::ConnectTcp(&c->videoSocket, ip.c_str(), c->httpPort.load())) return IPCAM_VIDEO_CONNECT_ER;
  // What the last connection left is a picture cut off in the middle: kept,
  // it would be glued to the first picture of this one.
  c->ringBuffer.Reset();
  char request[kRequestCapacity];
  // The temporary host and token strings live until this statement ends, which is enough because
  // the builder copies them into request.
  const int length = ipcam::BuildPictureRequest(request, sizeof request, HostField(ip.c_str(), c->httpPort).c_str(),
                                                c->streamNeedsAuth ? c->FullAuthToken().c_str() : nullptr);
  // The length test comes first, so a request that did not fit is neither cast to unsigned nor
  // sent. A partly sent request counts as a failure too.
  if (length <= 0 || ipcam::SendAll(c->videoSocket.load(), request, static_cast<uint32_t>(length),
                                    ipcam::Set_Timeout) != length) {
    ipcam::CloseSocket(&c->videoSocket);
    return IPCAM_VIDEO_CONNECT_ER;
  }
  // Zeroed and one byte longer than the read limit, so the search for 401 below finds an end even
  // when the header read failed.
  char reply[kVideoReplyCapacity + 1] = {};
  const int r = ipcam::ReadHeader(c->videoSocket.load(), reply, kVideoReplyCapacity, ipcam::Get_Timeout);
  if (r <= 0) {
    ipcam::CloseSocket(&c->videoSocket);
    return std::strstr(reply, " 401 ") ? IPCAM_USER_OR_PASSWD_IS_ER : IPCAM_VIDEO_CONNECT_ER;
  }
  if (StatusLineHolds(reply, " 200 ")) return IPCAM_OK;
  ipcam::CloseSocket(&c->videoSocket);
  return IPCAM_VIDEO_CONNECT_ER;
}

int ConnectAudio(IPCamContext* c) {
  const std::string ip = c->CameraIp();
  const int ping = ipcam::PingHost(ip.c_str(), ipcam::Ping_Enable, ipcam::Ping_Timeout);
  if (ping != 0) return ping;
  if (AudioStopRequested(c)) return IPCAM_IS_OVER;
  if (!ipcam::ConnectTcp(&c->audioSocket, ip.c_str(), c->httpPort.load())) return IPCAM_AUDIO_SOCKET_IS_ER;
  {
    // The session thread changes its own fields of the same record, so this one is set under the
    // shared lock.
    std::lock_guard<std::mutex> lock(ipcam::StreamInfoMutex(c));
    c->streamInfo.audioCodec = 0;  // PCM
  }
  char request[kRequestCapacity];
  const int length = ipcam::BuildPcmRequest(request, sizeof request, HostField(ip.c_str(), c->httpPort).c_str(),
                                            c->streamNeedsAuth ? c->FullAuthToken().c_str() : nullptr);
  if (length <= 0 || ipcam::SendAll(c->audioSocket.load(), request, static_cast<uint32_t>(length),
                                    ipcam::Set_Timeout) != length) {
    ipcam::CloseSocket(&c->audioSocket);
    return IPCAM_AUDIO_SOCKET_IS_ER;
  }
  // The device's reply fills the first 256 bytes; the PCM follows them.
  char reply[ipcam::kAudioReplySize + 1] = {};
  // Exactly the reply block is read, no more and no less: any other count would shift the start of
  // the samples for ReadPcmAudioFrom.
  const int r = ipcam::ReadExact(c->audioSocket.load(), reply, ipcam::kAudioReplySize, ipcam::Get_Timeout);
  if (r > 0 && StatusLineHolds(reply, " 200 ")) return IPCAM_OK;
  ipcam::CloseSocket(&c->audioSocket);
  return IPCAM_AUDIO_SOCKET_IS_ER;
}

// Works on a copy of the current record, so the audio fields go out unchanged beside the new
// picture size. The lock is held until the record has been emitted.
void AnnouncePicture(IPCamContext* c, uint8_t resolution, int force, FileTime time) {
  std::lock_guard<std::mutex> lock(ipcam::StreamInfoMutex(c));
  IPCamStreamInfo info = c->streamInfo;
  const Size size = ResolutionOf(resolution);
  info.videoCodec = IPCAM_CODEC_JPEG;
  info.width = size.width;
  info.height = size.height;
  info.frameRate = kPictureRate;
  ipcam::EmitStreamInfo(c, info, force, time);
}

}  // namespace

int BuildPictureRequest(char* out, uint32_t capacity, const char* host, const char* authToken) {
  int n = authToken ? std::snprintf(out, capacity,
                                    "GET /GetData.cgi?Status=true HTTP/1.1\r\nAuthorization:Basic %s\r\n%sHost:%s\r\n%s",
                                    authToken, kAccept, host, kTail)
                    : std::snprintf(out, capacity, "GET /GetData.cgi?Status=true HTTP/1.1\r\n%sHost:%s\r\n%s",
                                    kAccept, host, kTail);
  // snprintf returns the length the whole text needs, so a result of capacity or more means it was
  // cut; a 1,100-character request for a 1,024-byte buffer gives -1.
  return n > 0 && static_cast<uint32_t>(n) < capacity ? n : -1;
}

int BuildPcmRequest(char* out, uint32_t capacity, const char* host, const char* authToken) {
  // Large enough for the longest token: 20 characters of header name and scheme, 343 of token, the
  // line break and the NUL make 366 of 376 bytes. Without a token it stays empty and adds nothing
  // to the request.
  char auth[kFullAuthTokenSize + 32] = {};
  if (authToken) std::snprintf(auth, sizeof auth, "Authorization:Basic %s\r\n", authToken);
  const int n = std::snprintf(out, capacity, "GET /GetAudioData.cgi?Format=%s HTTP/1.1\r\n%s%sHost:%s\r\n%s",
                              "Pcm", auth, kAccept, host, kTail);
  return n > 0 && static_cast<uint32_t>(n) < capacity ? n : -1;
}


// A stream number other than 0 or 1 opens nothing and still reports IPCAM_OK.
int ConnectPictureStream(IPCamContext* context, int32_t which) {
  if (which == 0) return ConnectVideo(context);
  if (which == 1) return ConnectAudio(context);
  return IPCAM_OK;
}

// Ends a motion that was still on with an "off" frame, since no further picture will come over
// this connection to end it. The result is the same error each time, so readers can return the
// call directly.
int CloseVideoAfterMotion(IPCamContext* c) {
  if (c->motionState == 1) {
    c->motionState = 0;
    const uint8_t off = 0;
    ipcam::EmitFrame(c, IPCAM_FRAME_MOTION, &off, 1, platform::LocalFileTime());
  }
  ipcam::CloseSocket(&c->videoSocket);
  return IPCAM_VIDEO_GETFRAME_IS_ER;
}

int ReadPictureStream(IPCamContext* context) {
  ipcam::SocketByteSource source(&context->videoSocket);
  return ReadPictureStreamFrom(context, source);
}

int ReadPcmAudio(IPCamContext* context) {
  ipcam::SocketByteSource source(&context->audioSocket);
  return ReadPcmAudioFrom(context, source);
}

// Each call reads once, then looks for one whole picture and its trailer. IPCAM_OK therefore also
// means "not complete yet"; the bytes stay in the ring for the next call.
int ReadPictureStreamFrom(IPCamContext* c, ByteSource& source) {
  ipcam::RingBuffer& ring = c->ringBuffer;
  if (!ring.HasStorage()) ring.Allocate(ipcam::kPictureBufferSize);
  // Without a buffer nothing could ever be read: fail rather than spin.
  if (!ring.HasStorage()) return CloseVideoAfterMotion(c);
  uint32_t space = ring.ContiguousFree();
  // With no room to write, the held bytes are given up so that reading can go on.
  if (space == 0) {
    ring.Reset();
    space = ring.ContiguousFree();
  }
  if (space != 0) {
    const uint32_t want = space < c->readSize ? space : c->readSize;
    const int got = source.ReadExact(ring.WritePointer(), static_cast<int32_t>(want), ipcam::Get_Timeout);
    if (got <= 0) return CloseVideoAfterMotion(c);
    ring.CommitWrite(static_cast<uint32_t>(got));
  }

  const int64_t start = FindPair(ring, 0, 0xFF, 0xD8);
  // Drops what precedes the start marker, so the picture begins at offset 0 and the offset of its
  // end marker gives its length directly.
  if (start > 0) ring.Discard(static_cast<uint32_t>(start));
  if (StopRequested(c)) return IPCAM_IS_OVER;
  int64_t end = -1;
  if (start >= 0) {
    end = FindPair(ring, 0, 0xFF, 0xD9);
    if (StopRequested(c)) return IPCAM_IS_OVER;
  }
  if (end < 0) {
    // A full ring without a complete picture can never finish it, so it is emptied to start over
    // at a later one.
    if (ring.FreeSpace() == 0) ring.Reset();
    return IPCAM_OK;
  }
  // The 2 covers the end marker itself: found at 9,998, it makes a picture of 10,000 bytes. The
  // trailer search starts behind it, so letters inside the picture data cannot match.
  const uint32_t length = static_cast<uint32_t>(end) + 2;
  const int64_t marker = FindMarker(ring, length);
  if (marker < 0 || ring.Count() - static_cast<uint32_t>(marker) < kTrailerSpan) return IPCAM_OK;

  const FileTime time = platform::LocalFileTime();
  // Allocated before anything is taken from the ring; length is the exact payload size.
  IPCamFrame* record = ipcam::NewRecord(IPCAM_FRAME_I, length, time);
  if (!record) return CloseVideoAfterMotion(c);
  // Sizes the next read for a picture like this one plus its trailer: after 10,000 bytes, 10,512
  // are asked for.
  c->readSize = length + kReadSizeMargin;
  ring.Read(record->Payload(), length);
  // The picture is already consumed, so the marker's offset is counted from its end. A marker at
  // 10,004 after 10,000 bytes means 4 + 9 = 13 bytes to skip before the trailer.
  ring.Discard(static_cast<uint32_t>(marker) - length + kTrailerOffset);
  uint8_t trailer[kTrailerSize];
  ring.Read(trailer, kTrailerSize);

  const int restart = ipcam::CheckRestart(c, time);
  // A step back in time starts the stream anew at once.
  if (!restart && c->waitKeyFrame) ipcam::CheckRestart(c, time);
  c->lastFrameTime = time;

  AnnouncePicture(c, trailer[kResolutionOffset], restart, time);
  const uint8_t* status = trailer + kStatusOffset;
  // A difference in any of the six bytes from the previous picture is passed on as a change. The
  // stored bytes start as 9s, and they must be replaced after the comparison, or no change would
  // ever show.
  ipcam::NoteMotion(c, std::memcmp(status, c->statusBytes, kStatusCount) != 0, time);
  std::memcpy(c->statusBytes, status, kStatusCount);
  // Comes last, so the picture's size and motion state have been handled before the picture itself
  // goes out.
  ipcam::DeliverFrame(c, record);
  return IPCAM_OK;
}

int ReadPcmAudioFrom(IPCamContext* c, ByteSource& source) {
  IPCamFrame* record = ipcam::NewRecord(IPCAM_FRAME_AUDIO, ipcam::kPcmBlockSize, c->lastFrameTime);
  const int got = record ? source.ReadExact(record->Payload(), ipcam::kPcmBlockSize, ipcam::Get_Timeout) : -1;
  if (got > 0 && static_cast<uint32_t>(got) < ipcam::kPcmBlockSize) {
    // The stream ended inside the block: hand on only what arrived.
    record = ipcam::CutRecord(record, static_cast<uint32_t>(got));
  }
  // Covers a failed allocation, a failed read and a failed cut alike. Setting audioRestart makes
  // the first block after a reconnect announce the audio format again.
  if (got <= 0 || !record) {
    ipcam::FreeRecord(record);
    c->audioRestart = 1;
    ipcam::CloseSocket(&c->audioSocket);
    return IPCAM_AUDIO_GETFRAME_ER;
  }
  if (c->audioRestart) {
    c->audioRestart = 0;
    // The lock ends with this block, so the frame below is delivered without holding it.
    std::lock_guard<std::mutex> lock(ipcam::StreamInfoMutex(c));
    IPCamStreamInfo info = c->streamInfo;
    info.audioChannels = 0;
    info.sampleRate = 8000;
    info.bitsPerSample = 16;
    info.audioBlockLength = static_cast<int32_t>(ipcam::kPcmBlockSize);
    ipcam::EmitStreamInfo(c, info, 0, c->lastFrameTime);
  }
  ipcam::DeliverFrame(c, record);
  return IPCAM_OK;
}

}  // namespace ipcam
