#include "camera/RtspClient.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "camera/Configuration.h"
#include "camera/DeviceStream.h"
#include "camera/IPCamContext.h"
#include "camera/RtpReader.h"
#include "camera/SocketHelpers.h"

namespace ipcam {
namespace {

constexpr double kRtspFrameRate = 30.0;

// The terminating zero counts as a line end, so scans built on this stop at the end of the text
// even when the last line has no line break.
bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Copies the text from value up to the line's end (or stop) into a field,
// cut to fit. Returns the number of characters the value had.
size_t CopyLineValue(const char* value, const char* stops, char* field, size_t size) {
  size_t n = 0;
  while (!IsLineEnd(value[n]) && !std::strchr(stops, value[n])) ++n;
  // size must be at least 1, or size - 1 wraps around. The returned count is the uncut one: 70
  // characters into a 64-byte field store 63 and return 70.
  const size_t kept = n < size - 1 ? n : size - 1;
  std::memcpy(field, value, kept);
  field[kept] = '\0';
  return n;
}

// Decimal number formed by the digits right before end (0 when there are
// none); saturates instead of overflowing.
int64_t DigitsBefore(const char* begin, const char* end) {
  // Walks back to the first digit of the run, then reads forward: for "m=video 0 RTP/AVP 26" with
  // end at the line's end the result is 26.
  const char* p = end;
  while (p > begin && p[-1] >= '0' && p[-1] <= '9') --p;
  int64_t value = 0;
  for (; p < end; ++p) {
    value = value * 10 + (*p - '0');
    // Clamping after each digit keeps the next multiplication far inside 64 bits and lets callers
    // narrow the result to int32_t.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return value;
}

int64_t DigitsAfter(const char* p) {
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return value;
}

// Used where a step of the connect fails. The IPCAM_IS_OVER returns do not come here, so a stopped
// session keeps its socket for TeardownAndClose.
void Fail(IPCamContext* context) { CloseSocket(&context->rtspSocket); }

// Gives -1 for the terminating zero too, which is what ends the pair loop in Mpeg4Config at the
// end of the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The line of the section that begins with key, or null.
const char* FindAttribute(const char* section, const char* sectionEnd, const char* key) {
  const size_t keyLength = std::strlen(key);
  // The first round tests the section's own first line; later rounds start on a line feed, which
  // is stepped over to reach the next line's start.
  for (const char* p = section; p && p < sectionEnd; p = std::strchr(p, '\n')) {
    if (*p == '\n') ++p;
    // The length test keeps a key from matching with characters that lie beyond the section's end.
    if (static_cast<size_t>(sectionEnd - p) >= keyLength && std::strncmp(p, key, keyLength) == 0)
      return p + keyLength;
  }
  return nullptr;
}

// The "config=" parameter of the section's fmtp line: the decoder
// configuration as hexadecimal bytes, which must begin with a start code.
std::vector<uint8_t> Mpeg4Config(const char* section, const char* sectionEnd) {
  const char* line = FindAttribute(section, sectionEnd, "a=fmtp:");
  if (!line) return {};
  const char* lineEnd = line;
  while (!IsLineEnd(*lineEnd)) ++lineEnd;
  static const char kKey[] = "config=";
  // strstr runs on past the line, so a hit at or after lineEnd is another line's and ends the
  // search.
  for (const char* p = line; (p = std::strstr(p, kKey)) && p < lineEnd; p += sizeof(kKey) - 1) {
    // Accepts the key only at the start of a parameter, so a longer name ending in "config=" is
    // passed over. Reading p[-1] is in bounds because line follows the "a=fmtp:" prefix.
    if (p[-1] != ' ' && p[-1] != ';') continue;
    std::vector<uint8_t> config;
    const char* hex = p + sizeof(kKey) - 1;
    for (; HexDigit(hex[0]) >= 0 && HexDigit(hex[1]) >= 0; hex += 2) {
      // Tested before the push: exactly kMaxVideoConfigSize bytes are accepted, and one more pair
      // discards the whole configuration instead of cutting it.
      if (config.size() == kMaxVideoConfigSize) return {};
      config.push_back(static_cast<uint8_t>(HexDigit(hex[0]) << 4 | HexDigit(hex[1])));
    }
    // Odd, cut by something else than the value's end, or too short.
    if (!IsLineEnd(*hex) && *hex != ';' && *hex != ' ') return {};
    // Three bytes of start code and at least one after them: "000001B0" becomes 0, 0, 1, 176 and
    // passes.
    if (config.size() < 4) return {};
    if (config[0] != 0 || config[1] != 0 || config[2] != 1) return {};
    return config;
  }
  return {};
}

// "a=x-dimensions:W,H" of the section: true with both in 1 to 65,535.
bool XDimensions(const char* section, const char* sectionEnd, uint16_t size[2]) {
  const char* p = FindAttribute(section, sectionEnd, "a=x-dimensions:");
  if (!p) return false;
  int64_t values[2];
  for (int i = 0; i < 2; ++i) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    // DigitsAfter saturates, so a number with too many digits fails the range test below instead
    // of wrapping into it.
    values[i] = DigitsAfter(p);
    while (*p >= '0' && *p <= '9') ++p;
    while (*p == ' ') ++p;
    // Only the first number needs a comma after it, and the same test steps over it: " 1920 ,
    // 1080" gives 1920 and 1080.
    if (i == 0 && *p++ != ',') return false;
    if (values[i] < 1 || values[i] > 65535) return false;
  }
  // Written only once both numbers have passed, so a false return leaves size untouched; ApplySdp
  // then zeroes it.
  size[0] = static_cast<uint16_t>(values[0]);
  size[1] = static_cast<uint16_t>(values[1]);
  return true;
}

// Sends one request with the next CSeq already in it and reads the reply
// header into reply (zeroed, capacity + 1). False on a failed send or read.
bool Exchange(IPCamContext* context, const char* request, char* reply) {
  const int socket = context->rtspSocket.load();
  const uint32_t length = static_cast<uint32_t>(std::strlen(request));
  if (SendAll(socket, request, length, Set_Timeout) <= 0) return false;
  // ReadHeader is given one byte less than was cleared, so the reply stays terminated for the
  // string searches that follow.
  std::memset(reply, 0, kRtspReplyCapacity + 1);
  return ReadHeader(socket, reply, kRtspReplyCapacity, Get_Timeout) > 0;
}

// The blanks on both sides keep a 200 inside a longer number, such as "CSeq: 1200", from matching.
bool Ok(const char* reply) { return std::strstr(reply, " 200 ") != nullptr; }

// Call it once per request, as each call advances the counter. ConnectRtsp does not reset it, so
// numbering runs on across reconnects.
uint16_t NextCSeq(IPCamContext* context) { return context->rtspCSeq++; }

// DESCRIBE and its SDP. False on any failure.
bool Describe(IPCamContext* context, const std::string& ip, const char* path) {
  char request[kRtspRequestCapacity];
  char reply[kRtspReplyCapacity + 1];
  std::snprintf(request, sizeof request, "DESCRIBE rtsp://%s/%s RTSP/1.0\r\nCSeq: %d\r\n\r\n",
                ip.c_str(), path, NextCSeq(context));
  if (!Exchange(context, request, reply) || !Ok(reply)) return false;

  int32_t length = 0;
  const int found = ParseContentLength(reply, &length);
  if (found < 0) return false;
  if (found == 0) return true;  // the controls from before stay in use

  // The spare zero bytes keep the body terminated even when all of the announced length arrives.
  std::vector<char> body(static_cast<size_t>(length) + 32, '\0');
  const int read =
      ReadHeader(context->rtspSocket.load(), body.data(), static_cast<uint32_t>(length), Get_Timeout);
  if (read > 0 && !ApplySdp(context, body.data())) return false;
  // Taken only after ApplySdp has returned, since that locks the same mutex itself. The nonzero
  // size set here is also what the audio worker waits for before it starts.
  std::lock_guard<std::mutex> lock(StreamInfoMutex(context));
  context->streamInfo.width = kRtspAnnouncedWidth;
  context->streamInfo.height = kRtspAnnouncedHeight;
  return true;
}

}  // namespace

const char* SelectedRtspPath(const IPCamContext* context) {
  // Loaded once, so that the range test and the index use the same value even if the selection
  // changes meanwhile.
  const int32_t stream = context->videoStream.load();
  const size_t slot = stream >= 0 && static_cast<size_t>(stream) < kRtspPathCount ? size_t(stream) : 0;
  return context->rtspPaths[slot];
}

int ParseContentLength(const char* header, int32_t* length) {
  static const char kKey[] = "Content-Length: ";
  const char* p = std::strstr(header, kKey);
  if (!p) return 0;
  p += sizeof(kKey) - 1;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return -1;  // negative or no number
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Checking at each digit bounds the value before it can overflow: 65536 is accepted, 65537 is
    // refused at its last digit.
    if (value > kMaxSdpLength) return -1;
  }
  *length = static_cast<int32_t>(value);
  return 1;
}

bool ParseSessionHeader(const char* header, char* session, uint32_t size) {
  static const char kKey[] = "Session: ";
  const char* p = std::strstr(header, kKey);
  if (!p || size == 0) return false;
  char value[kRtspSessionSize];
  // "Session: 1234;timeout=60" yields "1234". An empty value counts as missing and leaves session
  // as it was.
  if (CopyLineValue(p + sizeof(kKey) - 1, ";", value, sizeof value) == 0) return false;
  CopyText(session, size, value);
  return true;
}

void ParseSdpMedia(const char* text, int32_t* codec, int32_t* clockRate, int32_t* channelFlag) {
  if (!text || !codec) return;
  const char* lineEnd = std::strstr(text, "\r\n");
  if (!lineEnd) return;
  // The last number of the "m=" line decides: "RTP/AVP 96 97" selects 97. A line that ends in no
  // digit gives 0, which changes nothing below.
  const int64_t payloadType = DigitsBefore(text, lineEnd);
  // 14 and 26 are static RTP payload types (MPEG audio and JPEG), so they need no rtpmap line; the
  // clock rate and channel flag keep their earlier values.
  if (payloadType == 14) {
    *codec = 3;
    return;
  }
  if (payloadType == 26) {
    *codec = 0;
    return;
  }
  // Other types leave every output untouched, unlike a type from 96 to 99 with an unknown name,
  // which sets the codec to -1.
  if (payloadType < 96 || payloadType > 99) return;

  char name[64] = "";
  int64_t rate = 8000;
  int64_t channels = 1;
  const char* map = std::strstr(text, "a=rtpmap:");
  if (map) {
    const char* line = map + 9;
    const char* end = line;
    while (!IsLineEnd(*end)) ++end;
    // Searching only up to the line's end keeps a blank or slash of a later line from being taken
    // for this one's.
    const char* blank = static_cast<const char*>(std::memchr(line, ' ', size_t(end - line)));
    if (blank) {
      const char* nameStart = blank + 1;
      CopyLineValue(nameStart, "/", name, sizeof name);
      const char* slash = static_cast<const char*>(std::memchr(nameStart, '/', size_t(end - nameStart)));
      if (slash) rate = DigitsAfter(slash + 1);
      if (*end == '\r' && end[1] == '\n') {
        // The line's last number is either the channel count or, without one, the clock rate
        // again. "96 AMR/8000/2" gives rate 8000 and channels 2; "96 AMR/8000" gives 8000 twice,
        // which the next line turns into 1.
        channels = DigitsBefore(line, end);
        if (channels == rate) channels = 1;
      }
    }
  }

  int32_t code;
  if (std::strcmp(name, "ADPCM") == 0) {
    code = 6;
  } else if (std::strcmp(name, "AMR") == 0) {
    code = 7;
  } else if (std::strcmp(name, "MP4V-ES") == 0) {
    code = 4;
  } else {
    *codec = -1;
    return;
  }
  *codec = code;
  if (clockRate) *clockRate = static_cast<int32_t>(rate);
  if (channelFlag) *channelFlag = channels != 1 ? 1 : 0;
}

bool ApplySdp(IPCamContext* context, const char* body) {
  static const char kControl[] = "a=control:";
  const char* video = std::strstr(body, "m=video");
  if (!video) return false;
  // The stream information is shared with the audio worker.
  std::lock_guard<std::mutex> lock(StreamInfoMutex(context));
  ParseSdpMedia(video, &context->streamInfo.videoCodec, nullptr, nullptr);
  // Searching from the video line on skips a control given for the whole session above it.
  const char* control = std::strstr(video, kControl);
  if (!control) return false;
  CopyLineValue(control + sizeof(kControl) - 1, "", context->videoControl, kRtspControlSize);

  // What the video's own section adds: its MPEG-4 configuration, for
  // servers that send it only here, and the size of wide JPEG pictures.
  const char* next = std::strstr(video, "\nm=");
  // Without this bound, the attributes of a following audio section could be taken for the
  // video's.
  const char* videoEnd = next ? next : video + std::strlen(video);
  // Assigned even when nothing was found, so that no configuration from an earlier connect
  // survives.
  context->videoConfig = Mpeg4Config(video, videoEnd);
  if (!XDimensions(video, videoEnd, context->videoDimensions)) {
    context->videoDimensions[0] = context->videoDimensions[1] = 0;
  }

  // Emptied first because ConnectRtsp sends the audio SETUP exactly when this is set; a name left
  // from an earlier connect would ask for audio that this SDP lacks.
  context->audioControl[0] = '\0';
  const char* audio = std::strstr(body, "m=audio");
  if (audio) {
    IPCamStreamInfo& info = context->streamInfo;
    ParseSdpMedia(audio, &info.audioCodec, &info.sampleRate, &info.audioChannels);
    control = std::strstr(audio, kControl);
    if (control) {
      CopyLineValue(control + sizeof(kControl) - 1, "", context->audioControl, kRtspControlSize);
    }
  }
  return true;
}

int ConnectRtsp(IPCamContext* context, int32_t which) {
  if (!context) return IPCAM_VIDEO_CONNECT_ER;
  if (which != 0) return 0;
  {
    // Held for this one assignment only: Describe locks the same mutex further down, and the
    // network waits must not block the audio worker.
    std::lock_guard<std::mutex> lock(StreamInfoMutex(context));
    context->streamInfo.frameRate = kRtspFrameRate;
  }
  if (StopRequested(context)) return IPCAM_IS_OVER;

  const std::string ip = context->CameraIp();
  const char* path = SelectedRtspPath(context);
  if (!ConnectTcp(&context->rtspSocket, ip.c_str(), context->rtspPort.load())) {
    return IPCAM_VIDEO_CONNECT_ER;
  }
  if (!Describe(context, ip, path)) {
    Fail(context);
    return IPCAM_VIDEO_CONNECT_ER;
  }

  char request[kRtspRequestCapacity];
  char reply[kRtspReplyCapacity + 1];
  std::snprintf(request, sizeof request,
                "SETUP rtsp://%s/%s/%s RTSP/1.0\r\nCSeq: %d\r\n"
                "Transport: RTP/AVP/TCP;unicast;interleaved=0\r\n\r\n",
                ip.c_str(), path, context->videoControl, NextCSeq(context));
  // The session id is copied into the context here, before the next exchange overwrites reply.
  if (!Exchange(context, request, reply) || !Ok(reply) ||
      !ParseSessionHeader(reply, context->rtspSession, kRtspSessionSize)) {
    Fail(context);
    return IPCAM_VIDEO_CONNECT_ER;
  }
  if (StopRequested(context)) return IPCAM_IS_OVER;

  // Video channels start at 0 and audio at 2, matching the channel constants of RtpReader. The
  // Session line adds audio to the session that the video SETUP opened.
  if (context->audioControl[0] != '\0') {
    std::snprintf(request, sizeof request,
                  "SETUP rtsp://%s/%s/%s RTSP/1.0\r\nSession: %s\r\nCSeq: %d\r\n"
                  "Transport: RTP/AVP/TCP;unicast;interleaved=2\r\n\r\n",
                  ip.c_str(), path, context->audioControl, context->rtspSession, NextCSeq(context));
    if (!Exchange(context, request, reply) || !Ok(reply)) {
      Fail(context);
      return IPCAM_VIDEO_CONNECT_ER;
    }
    if (StopRequested(context)) return IPCAM_IS_OVER;
  }

  std::snprintf(request, sizeof request, "PLAY rtsp://%s/%s RTSP/1.0\r\nCSeq: %d\r\nSession: %s\r\n\r\n",
                ip.c_str(), path, NextCSeq(context), context->rtspSession);
  if (!Exchange(context, request, reply) || !Ok(reply)) {
    Fail(context);
    return IPCAM_VIDEO_CONNECT_ER;
  }
  return 0;
}

namespace {
// The part of the teardown request that the connection did not take at
// once: the peer is reading, only slowly, and gets until the deadline.
bool SendRest(IPCamContext* context, uint64_t deadline) {
  std::string& rest = context->unsentReport;
  const bool sent =
      SendAllBefore(context->rtspSocket.load(), rest.data(), static_cast<uint32_t>(rest.size()), deadline) > 0;
  rest.clear();
  return sent;
}
}  // namespace

int TeardownAndClose(IPCamContext* context) {
  if (!context) return -1;
  const int socket = context->rtspSocket.load();
  if (context->protocolType.load() == IPCAM_PROTOCOL_RTSP && socket != -1) {
    char request[kRtspRequestCapacity];
    std::snprintf(request, sizeof request,
                  "TEARDOWN rtsp://%s/%s RTSP/1.0\r\nCSeq: %d\r\nSession: %s\r\n\r\n\r\n",
                  context->CameraIp().c_str(), SelectedRtspPath(context), context->rtspCSeq,
                  context->rtspSession);
    // One receive time-out for the whole exchange, from the request on: a
    // peer that trickles its answer byte by byte (or takes the request so)
    // holds the deletion no longer than a silent one. A peer that cannot
    // take the request at once has stopped reading: no answer would come,
    // and the deletion is not held for one.
    const uint64_t deadline = DeadlineAfter(Get_Timeout);
    if (SendWithoutWaiting(context, reinterpret_cast<const uint8_t*>(request),
                           static_cast<uint32_t>(std::strlen(request))) &&
        (context->unsentReport.empty() || SendRest(context, deadline))) {
      char reply[kTeardownReplyCapacity + 1] = {};
      ReadHeaderBefore(socket, reply, kTeardownReplyCapacity, deadline);
    }
  }
  CloseSocket(&context->rtspSocket);
  CloseSocket(&context->videoSocket);
  CloseSocket(&context->audioSocket);
  return 0;
}

}  // namespace ipcam
