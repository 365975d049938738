#include "camera/NameResolution.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "camera/Configuration.h"
#include "camera/IPCamCgiClient.h"
#include "camera/IPCamContext.h"
#include "platform/Icmp.h"
#include "platform/Socket.h"

namespace ipcam {
namespace {

constexpr size_t kAddressTextSize = 64;
// The context's token field is also sent as-is in the 64-byte block on the
// device's own video port, so it keeps its fixed width: 39 characters of
// credentials make 52 Base64 characters and the NUL.
constexpr size_t kTokenCredentialLimit = 39;
constexpr const char kEchoPayload[5] = {'k', 'o', 'v', 'a', '\0'};
constexpr const char* kLocationMark = "Location: http://";

std::atomic<bool> icmpLoaded{false};

// Resolved addresses of look-up servers 1 and 2; an entry is filled once
// its name resolves and kept until the configuration is read again.
std::mutex cacheLock;
char serverAddress[2][kAddressTextSize] = {};

bool IsLookupServer(int server, const char* address) {
  const std::string& name = server == 1 ? DDNS_Server1 : DDNS_Server2;
  if (name.empty()) return false;
  char* entry = serverAddress[server - 1];
  {
    std::lock_guard<std::mutex> guard(cacheLock);
    if (entry[0]) return std::strcmp(entry, address) == 0;
  }
  char resolved[kAddressTextSize];
  if (ResolveHost(name.c_str(), resolved, sizeof resolved) != 0) return false;
  std::lock_guard<std::mutex> guard(cacheLock);
  if (!entry[0]) CopyText(entry, kAddressTextSize, resolved);
  return std::strcmp(entry, address) == 0;
}

// A redirect the look-up client took: a "Location: http://" line that ends
// in "/" right before its CR LF.
bool HasRedirect(const char* reply) {
  const char* location = std::strstr(reply, kLocationMark);
  return location && std::strstr(location + std::strlen(kLocationMark), "/\r\n");
}

// Asks the look-up server at serverAddr where the camera is now. On
// success the camera's dotted address and port are in *address and *port.
int LookUp(IPCamContext* context, const char* serverAddr, char* address, size_t addressSize,
           int32_t* port) {
  char host[kContextTextSize];
  CopyText(host, sizeof host, context->hostName);
  int32_t newPort = context->httpPort.load();
  IPCamCgiClient client;
  // Not httpPort: an earlier answer may have put the camera's port there.
  client.SetAddress(serverAddr, context->sitePort);
  if (client.LookupDynamicDns(host, &newPort) <= 0) return IPCAM_DDNS_IS_ER;
  // A server that answers without telling where the camera is has not
  // found it; the host text would still be the name that led here.
  if (!HasRedirect(client.Reply())) return IPCAM_DDNS_IS_ER;
  if (newPort < 1 || newPort > 65535) return IPCAM_DDNS_IS_ER;
  if (ResolveHost(host, address, addressSize) != 0) return IPCAM_DDNS_IS_ER;
  *port = newPort;
  return 0;
}

}  // namespace

int LoadIcmpFunctions() {
  icmpLoaded = platform::IcmpAvailable();
  return icmpLoaded ? 0 : -1;
}

void UnloadIcmpFunctions() { icmpLoaded = false; }

int PingHost(const char* address, bool enabled, int timeoutMs) {
  if (!enabled) return 0;
  // Without echo requests there is nothing to ask; the connection attempt
  // itself will tell whether the device is there. Failing here instead
  // would keep every camera from ever connecting.
  if (!icmpLoaded) return 0;
  if (!address) return IPCAM_PING_IS_ER;
  return platform::IcmpEcho(address, kEchoPayload, sizeof kEchoPayload, timeoutMs) ? 0
                                                                                     : IPCAM_PING_IS_ER;
}

int ResolveHost(const char* host, char* out, size_t outSize) {
  if (!host || !out || outSize == 0) return IPCAM_DDNS_IS_ER;
  std::string dotted;
  if (platform::IsDottedIpv4(host)) {
    dotted = host;
  } else if (!host[0] || !platform::ResolveIpv4(host, &dotted)) {
    return IPCAM_DDNS_IS_ER;
  }
  if (dotted.size() >= outSize) return IPCAM_DDNS_IS_ER;
  std::memcpy(out, dotted.c_str(), dotted.size() + 1);
  return 0;
}

std::string Base64Encode(const void* data, size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    const size_t left = length - i;
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (left > 1) group |= uint32_t(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

void BuildCredentialToken(IPCamContext* context) {
  if (!context) return;
  const std::string credentials = std::string(context->userName) + ":" + context->password;
  // 39 characters are 13 whole groups, so the cut token is the start of
  // the whole one.
  const size_t cut = std::min(credentials.size(), kTokenCredentialLimit);
  context->SetAuthTokens(Base64Encode(credentials.data(), cut),
                         Base64Encode(credentials.data(), credentials.size()));
}

int ResolveCamera(IPCamContext* context) {
  if (!context) return IPCAM_IS_NULL;
  if (context->connectionStart) {
    BuildCredentialToken(context);
    char address[kAddressTextSize];
    if (ResolveHost(context->hostName, address, sizeof address) != 0) return IPCAM_DDNS_IS_ER;
    if (std::strcmp(address, context->hostName) != 0 &&
        (IsLookupServer(2, address) || IsLookupServer(1, address))) {
      char cameraAddress[kAddressTextSize];
      int32_t port = 0;
      if (LookUp(context, address, cameraAddress, sizeof cameraAddress, &port) != 0)
        return IPCAM_DDNS_IS_ER;
      context->SetCameraIp(cameraAddress);
      context->httpPort = port;
    } else {
      context->SetCameraIp(address);
    }
  }
  if (StopRequested(context)) return IPCAM_IS_OVER;
  return PingHost(context->CameraIp().c_str(), Ping_Enable, Ping_Timeout);
}

void ClearLookupServerCache() {
  std::lock_guard<std::mutex> guard(cacheLock);
  serverAddress[0][0] = '\0';
  serverAddress[1][0] = '\0';
}

}  // namespace ipcam
