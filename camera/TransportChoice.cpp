#include "camera/TransportChoice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "camera/Configuration.h"
#include "camera/IPCamCgiClient.h"
#include "camera/IPCamContext.h"
#include "camera/KovaStream.h"
#include "camera/PacketStream.h"
#include "camera/RtpReader.h"
#include "camera/RtspClient.h"
#include "camera/SocketHelpers.h"

namespace ipcam {
namespace {

constexpr uint32_t kStreamRequestCapacity = 1024;
constexpr uint32_t kStreamReplyCapacity = 512;
constexpr int32_t kLargestPort = 65535;

// The session thread and the audio worker may both run the choice; they
// must not interleave their writes of the ports, paths and handler slots.
std::mutex choiceLock;

enum class Transport { kStreamCgi, kStreamCgiOnHttpPort, kRtsp, kOwnPorts };

// The leading decimal digits behind a key; 0 without digits. Values beyond
// any port are kept out of range rather than wrapped.
int32_t PortAfter(const char* text) {
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kLargestPort) value = kLargestPort + 1;
  }
  return static_cast<int32_t>(value);
}

bool ReadPort(const char* reply, const char* key, std::atomic<int32_t>* field) {
  const char* at = std::strstr(reply, key);
  if (!at) return false;
  *field = PortAfter(at + std::strlen(key));
  return true;
}

// The text between the key and the next "<br>"; false when the key or the
// end mark is missing.
bool PathAfter(const char* reply, const char* key, std::string* path) {
  const char* at = std::strstr(reply, key);
  if (!at) return false;
  at += std::strlen(key);
  const char* end = std::strstr(at, "<br>");
  if (!end) return false;
  path->assign(at, end);
  return true;
}

void SetPath(IPCamContext* c, int slot, const std::string& path) {
  CopyText(c->rtspPaths[slot], kRtspPathSize, path.c_str());
}

bool ReadsDeviceFraming(IPCamStreamReader reader) {
  return reader == &ReadFramedVideo || reader == &ReadPacketVideo || reader == &ReadFramedAudio ||
         reader == &ReadPacketAudio;
}

// The frame and packet readers both read either device framing, handing
// over to each other on the stream's magic. A call sets the reader of its
// own stream; the other stream's only when that one reads another
// transport: the other worker may be in mid-stream with the packet reader
// its stream switched it to, and the frame reader would lose its place.
void UseDeviceFramingReaders(IPCamContext* c, int32_t which) {
  if (which == 0 || !ReadsDeviceFraming(c->videoReader.load())) c->videoReader = &ReadFramedVideo;
  if (which == 1 || !ReadsDeviceFraming(c->audioReader.load())) c->audioReader = &ReadFramedAudio;
}

void UseStreamCgi(IPCamContext* c, int32_t which) {
  c->connectHandler = &ConnectStreamCgi;
  UseDeviceFramingReaders(c, which);
  c->protocolType = IPCAM_PROTOCOL_GETSTREAM;
}

void UseHttpPortForStreams(IPCamContext* c) {
  c->videoPort = c->httpPort.load();
  c->audioPort = c->httpPort.load();
}

void UseRtsp(IPCamContext* c) {
  c->connectHandler = &ConnectRtsp;
  c->videoReader = &ReadRtspVideo;
  c->audioReader = &ReadRtspAudio;
}

// Picks the transport and rewrites the handler slots for it.
Transport Choose(IPCamContext* c, int32_t which) {
  const int32_t video = c->videoPort, audio = c->audioPort;
  if (video != 0 && video == audio) {
    UseStreamCgi(c, which);
    return Transport::kStreamCgi;
  }
  const int32_t type = c->cameraType;
  const bool httpStreams = (type & kStreamsOnHttpPort) != 0;
  const bool rtsp = (type & kOffersRtsp) != 0 && c->rtspPort != 0;
  if (c->protocolType == IPCAM_PROTOCOL_GETSTREAM && httpStreams) {
    UseHttpPortForStreams(c);
    c->connectHandler = &ConnectStreamCgi;
    return Transport::kStreamCgiOnHttpPort;
  }
  if (c->protocolType == IPCAM_PROTOCOL_RTSP && rtsp) {
    UseRtsp(c);
    return Transport::kRtsp;
  }
  if (httpStreams) {
    UseHttpPortForStreams(c);
    UseStreamCgi(c, which);
    return Transport::kStreamCgiOnHttpPort;
  }
  if (rtsp) {
    UseRtsp(c);
    c->protocolType = IPCAM_PROTOCOL_RTSP;
    return Transport::kRtsp;
  }
  if (video == 0 && audio == 0) {
    UseHttpPortForStreams(c);
    UseStreamCgi(c, which);
    return Transport::kStreamCgiOnHttpPort;
  }
  // The device's own ports carry the device framings, whatever the
  // protocol type said; the connect handler stays, so the next connect asks
  // for the port table again.
  UseDeviceFramingReaders(c, which);
  return Transport::kOwnPorts;
}

int ConnectOwnPorts(IPCamContext* c, int32_t which) {
  const std::string address = c->CameraIp();
  if (which == 0) {
    if (StopRequested(c)) return IPCAM_IS_OVER;
    if (!ConnectTcp(&c->videoSocket, address.c_str(), c->videoPort)) return IPCAM_VIDEO_CONNECT_ER;
    // The block's field is fixed: it carries the token of the credentials
    // cut to their first 39 characters, as the device expects there.
    uint8_t block[kCredentialsBlockSize] = {};
    const std::string token = c->AuthToken();
    std::memcpy(block, token.data(), std::min(token.size(), kAuthTokenSize - 1));
    // A block cut short would leave the device waiting for the rest.
    if (SendAll(c->videoSocket, block, sizeof block, Set_Timeout) != static_cast<int>(sizeof block)) {
      CloseSocket(&c->videoSocket);
      return IPCAM_VIDEO_CONNECT_ER;
    }
    c->credentialsBlockCut = token != c->FullAuthToken();
    return IPCAM_OK;
  }
  if (which == 1) {
    if (AudioStopRequested(c)) return IPCAM_IS_OVER;
    if (!ConnectTcp(&c->audioSocket, address.c_str(), c->audioPort)) return IPCAM_AUDIO_SOCKET_IS_ER;
    return IPCAM_OK;
  }
  return IPCAM_OK;
}

// One GetStream.cgi request on a fresh connection; its reply header decides.
// The Authorization line carries the token of the whole credentials: a
// token of a cut text would be a wrong password to the device.
int RequestStream(IPCamContext* c, std::atomic<int>* socket, int32_t port, const char* kind,
                  int32_t stream, bool tellRefusal) {
  const std::string address = c->CameraIp();
  if (!ConnectTcp(socket, address.c_str(), port)) return IPCAM_SETSOCKET_IS_ER;
  char request[kStreamRequestCapacity];
  int length = std::snprintf(request, sizeof request,
                             "GET /GetStream.cgi?%s=%d HTTP/1.1\r\nHost:%s\r\nAuthorization:Basic %s\r\n\r\n",
                             kind, stream, HostField(address.c_str(), port).c_str(), c->FullAuthToken().c_str());
  if (length <= 0 || length >= static_cast<int>(sizeof request) ||
      SendAll(*socket, request, static_cast<uint32_t>(length), Set_Timeout) != length) {
    CloseSocket(socket);
    return IPCAM_SETSOCKET_IS_ER;
  }
  char reply[kStreamReplyCapacity + 1] = {};
  int n = ReadHeader(*socket, reply, kStreamReplyCapacity, Get_Timeout);
  if (n >= 1 && std::strstr(reply, " 200 ")) return IPCAM_OK;
  CloseSocket(socket);
  // A refusal counts even when the device closed before its header ended.
  if (tellRefusal && std::strstr(reply, " 401 ")) return IPCAM_USER_OR_PASSWD_IS_ER;
  return IPCAM_VIDEO_CONNECT_ER;
}

}  // namespace

void ApplyPortTable(IPCamContext* c, const char* reply) {
  if (!c || !reply) return;
  ReadPort(reply, "Video_Port=", &c->videoPort);
  ReadPort(reply, "Audio_Port=", &c->audioPort);
  ReadPort(reply, "Audio_I2P_Port=", &c->audioPort);
  if (!ReadPort(reply, "Rtsp_Port=", &c->rtspPort)) ReadPort(reply, "RTSP_Port=", &c->rtspPort);
  std::string path;
  if (PathAfter(reply, "Path_Live1=", &path)) SetPath(c, 0, path);
  if (PathAfter(reply, "Path_Live2=", &path)) SetPath(c, 1, path);
  if (PathAfter(reply, "Path_3GPP=", &path)) {
    SetPath(c, 2, path);
    if (!std::strstr(reply, "Path_Live2=")) SetPath(c, 1, path + "x");
  }
}

int ConnectNetworkCamera(IPCamContext* c, int32_t which) {
  if (which == 0) c->credentialsBlockCut = 0;
  if (c->connectionStart) {
    if (StopRequested(c)) return IPCAM_IS_OVER;
    IPCamCgiClient client;
    client.SetAddress(c->CameraIp().c_str(), c->httpPort);
    if (client.Get("GetNetwork.cgi") <= 0) return IPCAM_SETSOCKET_IS_ER;
    std::lock_guard<std::mutex> guard(choiceLock);
    ApplyPortTable(c, client.Reply());
  }
  Transport transport;
  {
    std::lock_guard<std::mutex> guard(choiceLock);
    transport = Choose(c, which);
  }
  switch (transport) {
    case Transport::kStreamCgi:
    case Transport::kStreamCgiOnHttpPort:
      return ConnectStreamCgi(c, which);
    case Transport::kRtsp:
      return ConnectRtsp(c, which);
    case Transport::kOwnPorts:
      break;
  }
  return ConnectOwnPorts(c, which);
}

int ConnectStreamCgi(IPCamContext* c, int32_t which) {
  if (StopRequested(c)) return IPCAM_IS_OVER;
  if (which == 0) {
    if (!c->connectionStart) return IPCAM_OK;
    return RequestStream(c, &c->videoSocket, c->videoPort, "Video", c->videoStream, true);
  }
  if (which == 1) {
    if (!c->audioRestart) return IPCAM_OK;
    return RequestStream(c, &c->audioSocket, c->audioPort, "Audio", c->audioStream, false);
  }
  return IPCAM_OK;
}

}  // namespace ipcam
