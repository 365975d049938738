/*
 * Finds out which protocol a camera speaks, sets up its context to match, and asks the device the
 * questions that surround a connection. DetectProtocol comes first: it takes the device's own type
 * code, or failing that probes the two CGI families, and turns the protocol type found into reader
 * functions and a command set. The questions asked through ExecuteCommand rely on the context
 * alone, which also carries the results between attempts. A command set, firmware version or DVR
 * kind already stored there is kept, while a null or zero one is sought again.
 */
#include "camera/Detection.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "camera/IPCamCgiClient.h"
#include "camera/IPCamContext.h"
#include "camera/JpegStream.h"
#include "camera/KovaStream.h"
#include "camera/RtpReader.h"
#include "camera/TransportChoice.h"
#include "camera/commands/IPCamCommandSet.h"
#include "camera/commands/MyselfCommandSet.h"
#include "camera/commands/NetworkCommandSet.h"

namespace ipcam {
namespace {

constexpr int32_t kRefusedModel = 92;
constexpr int32_t kChannelPathModelA = 93;
constexpr int32_t kChannelPathModelB = 95;
constexpr int32_t kMobilePathModel = 94;
// Indexed by the stream code of the camera type, so the order matters.
constexpr int32_t kStreamCounts[] = {1, 2, 4, 8, 16};
// Counts characters, the decimal point included.
constexpr int kVersionDigits = 5;

// The last byte of the status block: whether the device sends audio.
constexpr size_t kMyselfStatusAudioByte = 81;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Leading blanks, an optional sign, digits; stops at anything else. Values
// beyond 32 bits are held at the nearest end.
int32_t LeadingInteger(const char* text) {
  while (IsBlank(*text)) ++text;
  // Noted before the sign is stepped over, since the text pointer then moves past it.
  bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Holding the value one past INT32_MAX keeps a long run of digits from overflowing 64 bits,
    // yet leaves INT32_MIN reachable: 2147483648 stays as it is and becomes exactly INT32_MIN when
    // negated, while without a minus sign it is cut to INT32_MAX.
    if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

// Leading blanks, an optional sign, digits with an optional fraction.
double LeadingDecimal(const char* text) {
  while (IsBlank(*text)) ++text;
  double sign = 1.0;
  if (*text == '+' || *text == '-') sign = *text++ == '-' ? -1.0 : 1.0;
  double value = 0.0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10.0 + (*text - '0');
  if (*text == '.') {
    double scale = 0.1;
    // Each further digit weighs a tenth of the one before: "5.21" gives 5 + 2 * 0.1 + 1 * 0.01. A
    // second point ends the number.
    for (++text; *text >= '0' && *text <= '9'; ++text, scale /= 10.0) value += (*text - '0') * scale;
  }
  return sign * value;
}

void PrepareClient(IPCamCgiClient& client, IPCamContext* c) {
  client.SetAddress(c->CameraIp().c_str(), c->httpPort);
  client.SetCredentials(c->userName, c->password);
}

// Asks GetNetwork.cgi, then GetMyself.cgi, which family answers. 0 when one
// did or neither could tell; otherwise the status that ends the attempt.
int ProbeFamilies(IPCamContext* c) {
  static constexpr struct {
    const char* cgi;
    int32_t protocolType;
  } kProbes[] = {{"GetNetwork.cgi", IPCAM_PROTOCOL_NETWORK}, {"GetMyself.cgi", IPCAM_PROTOCOL_MYSELF}};
  for (const auto& probe : kProbes) {
    // Checked before each probe, because a request may have to wait for a silent device.
    if (StopRequested(c)) return IPCAM_CANT_DETECT_TYPE_ER;
    IPCamCgiClient client;
    PrepareClient(client, c);
    int r = client.Get(probe.cgi);
    if (r > 0) {
      c->protocolType = probe.protocolType;
      return 0;
    }
    // An unreachable device or refused credentials would spoil the next probe too, so these end
    // the attempt. Any other result only means that this family did not answer, and the loop goes
    // on.
    if (r == IPCAM_HTTP_CONNECT_ER) return IPCAM_IS_UNCONNECTED;
    if (r == IPCAM_HTTP_UNAUTHORIZED_ER) return IPCAM_USER_OR_PASSWD_IS_ER;
  }
  // The protocol type is still unset here; DetectProtocol then fails in InstallHandlers, which has
  // no handlers for it.
  return 0;
}

// Installs the handlers and command set of the protocol type. False for a
// type that has none.
bool InstallHandlers(IPCamContext* c) {
  IPCamCommandSet* commands = nullptr;
  switch (c->protocolType.load()) {
    case IPCAM_PROTOCOL_NETWORK:
    case IPCAM_PROTOCOL_GETSTREAM:
      c->connectHandler = &ConnectNetworkCamera;
      c->videoReader = &ReadFramedVideo;
      c->audioReader = &ReadFramedAudio;
      commands = new (std::nothrow) NetworkCommandSet();
      break;
    case IPCAM_PROTOCOL_RTSP:
      // RTSP shares the connect handler and command set of the network family; only the two
      // readers differ.
      c->connectHandler = &ConnectNetworkCamera;
      c->videoReader = &ReadRtspVideo;
      c->audioReader = &ReadRtspAudio;
      commands = new (std::nothrow) NetworkCommandSet();
      break;
    case IPCAM_PROTOCOL_MYSELF:
      c->connectHandler = &ConnectPictureStream;
      c->videoReader = &ReadPictureStream;
      c->audioReader = &ReadPcmAudio;
      commands = new (std::nothrow) MyselfCommandSet();
      break;
    default:
      c->connectHandler = nullptr;
      c->videoReader = nullptr;
      c->audioReader = nullptr;
      return false;
  }
  // Without a command set the next attempt installs again.
  c->commandSet = commands;
  // DetectProtocol takes a stored command set as the sign that the handlers are in place, and does
  // not call this again while there is one.
  return true;
}

// A failed question leaves firmwareVersion alone, so a value of 0 makes the next attempt ask
// again.
void ReadFirmwareVersion(IPCamContext* c) {
  IPCamNetworkVersion record{};
  record.code = IPCAM_NETWORK_GET_VERSION;
  if (ExecuteCommand(c, reinterpret_cast<IPCamCommandRecord*>(&record), 0) < 0) return;
  // The device may fill the whole field, so the text is ended here before it is measured.
  record.Version[sizeof record.Version - 1] = '\0';
  char digits[kVersionDigits + 1] = {};
  if (record.Version[0] != '\0')
    std::memcpy(digits, record.Version + 1, strnlen(record.Version + 1, kVersionDigits));
  // The first character is skipped and at most five are kept: "V5.2.18" gives "5.2.1", which reads
  // as 5.2.
  c->firmwareVersion = LeadingDecimal(digits);
}

// 0, or IPCAM_GET_INFO_IS_ER when the question fails.
int AskStreamAuthorization(IPCamContext* c) {
  IPCamMyselfStreamAuth record{};
  record.code = IPCAM_MYSELF_GET_STREAM_AUTH;
  if (ExecuteCommand(c, reinterpret_cast<IPCamCommandRecord*>(&record), 0) < 0)
    return IPCAM_GET_INFO_IS_ER;
  // Only ever raises the flag; another answer leaves it as it was.
  if (record.answer == '1') c->streamNeedsAuth = 1;
  return 0;
}

void AskDvrKind(IPCamContext* c) {
  IPCamDvrKey record{};
  record.code = IPCAM_CMD_GET_DVR;
  record.value = 0;
  int r = ExecuteCommand(c, reinterpret_cast<IPCamCommandRecord*>(&record), 0);
  // Failure and an answer of zero or less both store 0, which RunPostConnectQueries takes as not
  // yet known.
  c->dvrKind = r >= 0 && record.value > 0 ? record.value : 0;
}

// Returns 0 when the device offers audio. GETSTREAM is taken to offer it without a question, and a
// failed question counts the same as a device without audio.
int AskOffersAudio(IPCamContext* c, int32_t protocolType) {
  if (protocolType == IPCAM_PROTOCOL_GETSTREAM) return 0;
  if (protocolType == IPCAM_PROTOCOL_NETWORK) {
    IPCamNetworkGetMultimedia record{};
    record.code = IPCAM_NETWORK_GET_MULTIMEDIA;
    int r = ExecuteCommand(c, reinterpret_cast<IPCamCommandRecord*>(&record), 0);
    return r >= 0 && record.Audio[0] == '1' ? 0 : IPCAM_GET_INFO_IS_ER;
  }
  if (protocolType == IPCAM_PROTOCOL_MYSELF) {
    IPCamMyselfStatus record{};
    record.code = IPCAM_MYSELF_GET_STATUS;
    int r = ExecuteCommand(c, reinterpret_cast<IPCamCommandRecord*>(&record), 0);
    return r >= 0 && record.block[kMyselfStatusAudioByte] == '1' ? 0 : IPCAM_GET_INFO_IS_ER;
  }
  return IPCAM_GET_INFO_IS_ER;
}

}  // namespace

// Codes 0 to 4 give 1, 2, 4, 8 and 16 streams; a negative code counts as 0 and a larger one as 4.
int32_t StreamCountForCode(int32_t code) {
  constexpr int32_t kCodes = sizeof kStreamCounts / sizeof kStreamCounts[0];
  if (code < 0) return kStreamCounts[0];
  return code < kCodes ? kStreamCounts[code] : kStreamCounts[kCodes - 1];
}

int QueryCameraType(IPCamContext* c) {
  IPCamCgiClient client;
  PrepareClient(client, c);
  int r = client.Get("GetCameraType.cgi");
  if (r <= 0) return r;
  const char* at = std::strstr(client.Reply(), "CameraType=");
  if (!at) return IPCAM_TYPE_IS_ER;
  // The number packs several fields: the model in bits 0 to 7, the video stream code in bits 16 to
  // 19 and the audio stream code in bits 20 to 23. For example 1179680 (0x120020) is model 32 with
  // four video and two audio streams.
  const int32_t type = LeadingInteger(at + std::strlen("CameraType="));
  c->cameraType = type;

  const int32_t model = type & 0xFF;
  if (model == kRefusedModel) return IPCAM_UNSUPPORTED_MODEL_ER;
  const int32_t stream = c->videoStream;
  const char* pathFormat = nullptr;
  if (model == kChannelPathModelA || model == kChannelPathModelB) pathFormat = "CH%02d";
  if (model == kMobilePathModel) pathFormat = "3gxcif%02d";
  if (pathFormat) {
    // These models are switched to RTSP even when the caller had set another type, so this must
    // happen before the handlers are chosen.
    c->protocolType = IPCAM_PROTOCOL_RTSP;
    if (stream >= 0 && stream < static_cast<int32_t>(kRtspPathCount))
      std::snprintf(c->rtspPaths[stream], kRtspPathSize, pathFormat, stream + 1);
  }

  // Stream numbers count from 0, so one equal to the device's count is already out of range and
  // falls back to the first stream.
  if (c->videoStream >= StreamCountForCode((type >> 16) & 0xF)) c->videoStream = 0;
  if (c->audioStream >= StreamCountForCode((type >> 20) & 0xF)) c->audioStream = 0;
  return 0;
}

int DetectProtocol(IPCamContext* c) {
  const int32_t type = c->protocolType;
  if (type == IPCAM_PROTOCOL_AUTO) {
    if (StopRequested(c)) return IPCAM_CANT_DETECT_TYPE_ER;
    int r = QueryCameraType(c);
    if (r == IPCAM_UNSUPPORTED_MODEL_ER) return r;
    if (r == 0) {
      // QueryCameraType may have chosen RTSP by the model, and that choice must not be
      // overwritten.
      if (c->protocolType == IPCAM_PROTOCOL_AUTO) c->protocolType = IPCAM_PROTOCOL_NETWORK;
    } else {
      r = ProbeFamilies(c);
      if (r != 0) return r;
    }
  } else if (type == IPCAM_PROTOCOL_NETWORK || type == IPCAM_PROTOCOL_GETSTREAM ||
             type == IPCAM_PROTOCOL_RTSP) {
    // Asked until the device has answered; only a refused model counts.
    if (c->cameraType == 0 && QueryCameraType(c) == IPCAM_UNSUPPORTED_MODEL_ER)
      return IPCAM_UNSUPPORTED_MODEL_ER;
  }
  // InstallHandlers reads the protocol type from the context, not the copy taken at the top, which
  // the steps above may have made stale.
  if (!c->commandSet.load() && !InstallHandlers(c)) return IPCAM_CANT_DETECT_TYPE_ER;
  return 0;
}

// With which at 1 this only asks about audio; with 0 it runs the set-up questions, and of those
// only a failed stream authorization question shows in the result.
int RunPostConnectQueries(IPCamContext* c, int32_t protocolType, int32_t which) {
  if (which == 1) return AskOffersAudio(c, protocolType);
  if (which != 0) return IPCAM_GET_INFO_IS_ER;
  // A camera being stopped asks nothing more: each question may wait for a
  // silent device, and the session ends at its next stop check anyway.
  auto stopping = [c] { return c->sessionRunning.load() == 0; };
  int result = 0;
  if (protocolType == IPCAM_PROTOCOL_NETWORK || protocolType == IPCAM_PROTOCOL_GETSTREAM) {
    if (c->firmwareVersion == 0.0) ReadFirmwareVersion(c);
  } else if (protocolType == IPCAM_PROTOCOL_MYSELF) {
    result = AskStreamAuthorization(c);
  }
  if (stopping()) return result;
  // The PTZ set-up: asked on every attempt, its answer is not kept here.
  IPCamPtzConfig ptz{};
  ptz.code = IPCAM_CMD_GET_PTZ;
  // The result is ignored: a device that does not answer this can still stream.
  ExecuteCommand(c, reinterpret_cast<IPCamCommandRecord*>(&ptz), 0);
  if (stopping()) return result;
  if (c->dvrKind == 0) AskDvrKind(c);
  return result;
}

int CheckFullOrRefused(IPCamContext* c) {
  // The device was shown only the start of the credentials: it refuses
  // them, while the user list, asked with the whole text, would not.
  if (c->credentialsBlockCut) return IPCAM_USER_OR_PASSWD_IS_ER;
  IPCamNetworkGetUser record{};
  record.code = IPCAM_NETWORK_GET_USER;
  int r = ExecuteCommand(c, reinterpret_cast<IPCamCommandRecord*>(&record), 0);
  // Only an explicit refusal blames the credentials; any other outcome, even a failed question, is
  // reported as a full device.
  return r == IPCAM_HTTP_UNAUTHORIZED_ER ? IPCAM_USER_OR_PASSWD_IS_ER : IPCAM_IS_FULL;
}

}  // namespace ipcam
