#include "camera/IPCamCgiClient.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "camera/Configuration.h"
#include "camera/IPCam.h"
#include "camera/NameResolution.h"
#include "camera/SocketHelpers.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace {

constexpr int kSliceMs = 100;
constexpr int32_t kDefaultHttpPort = 80;
constexpr int kReplyTextLimit = IPCamCgiClient::kReplyCapacity - 1;
constexpr int kHostTextLimit = 127;  // the look-up's host buffer holds 128 bytes
constexpr char kLocationMark[] = "Location: http://";

// The CGIs that act on the request without answering it.
constexpr const char* kNoReplyCgis[] = {"Reboot.cgi", "SetFactoryDefault.cgi", "SetNetwork.cgi",
                                        "SetMultimedia.cgi"};

// A socket option of 0 would wait for ever (a connect to a silent address
// above all); settings below 100 ms count as their defaults there.
int OptionTimeout(int32_t configured, int32_t fallback) { return configured < kSliceMs ? fallback : configured; }

int Slices(int32_t timeoutMs) { return (timeoutMs < 0 ? 0 : timeoutMs) / kSliceMs + 1; }

// A CR or LF in a caller's text would end the request line and let the text
// add header lines of its own.
bool SafeInRequest(const char* text) { return !std::strpbrk(text, "\r\n"); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The status code of a reply that opens with "HTTP/d.d NNN" (blank lines
// before it and a missing reason phrase are tolerated); -1 without one.
int StatusCode(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == '\r' || text[i] == '\n' || text[i] == ' ' || text[i] == '\t')) ++i;
  text.remove_prefix(i);
  if (!StartsWithNoCase(text, "HTTP/")) return -1;
  text.remove_prefix(5);
  if (text.size() < 3 || !IsDigit(text[0]) || text[1] != '.' || !IsDigit(text[2])) return -1;
  text.remove_prefix(3);
  size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == ' ') ++blanks;
  if (blanks == 0 || text.size() < blanks + 3) return -1;
  text.remove_prefix(blanks);
  if (!IsDigit(text[0]) || !IsDigit(text[1]) || !IsDigit(text[2])) return -1;
  if (text.size() > 3 && text[3] != ' ' && text[3] != '\r' && text[3] != '\n' && text[3] != '\t') return -1;
  return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

// Where the body begins, or npos while the head has not ended.
size_t BodyStart(std::string_view text) {
  size_t crlf = text.find("\r\n\r\n");
  size_t lf = text.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string_view::npos;
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
  return lf + 2;
}

// The Content-Length of a complete head; false when it announces none.
bool ContentLength(std::string_view head, size_t* length) {
  size_t position = head.find('\n');
  while (position != std::string_view::npos && position + 1 < head.size()) {
    std::string_view line = head.substr(position + 1);
    position = head.find('\n', position + 1);
    if (!StartsWithNoCase(line, "Content-Length:")) continue;
    line.remove_prefix(15);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || !IsDigit(line.front())) return false;
    size_t value = 0;
    for (size_t i = 0; i < line.size() && IsDigit(line[i]); ++i) {
      if (value > 100000000) return false;  // far beyond anything the buffer can hold
      value = value * 10 + static_cast<size_t>(line[i] - '0');
    }
    *length = value;
    return true;
  }
  return false;
}

enum class BodyState { kUnknown, kComplete, kShort };

// Whether the reply has all the body its head announced.
BodyState Body(std::string_view text) {
  size_t start = BodyStart(text);
  if (start == std::string_view::npos) return BodyState::kUnknown;
  size_t length = 0;
  if (!ContentLength(text.substr(0, start), &length)) return BodyState::kUnknown;
  return text.size() - start >= length ? BodyState::kComplete : BodyState::kShort;
}

void CloseSocket(int fd) {
  if (fd < 0) return;
  platform::ShutdownSocket(fd);
  platform::CloseSocketFd(fd);
}

// Waits in slices for the socket; IPCAM_HTTP_OK when it is ready (or has an
// error that the next call will report). A stop of the calling worker is a
// failed wait.
int WaitInSlices(int fd, bool forWriting, int slices, int timeoutCode) {
  for (int slice = 0; slice < slices; ++slice) {
    platform::WaitResult ready =
        forWriting ? platform::WaitWritable(fd, kSliceMs) : platform::WaitReadable(fd, kSliceMs);
    if (ready == platform::WaitResult::kReady || ready == platform::WaitResult::kException) return IPCAM_HTTP_OK;
    if (ready == platform::WaitResult::kError || ready == platform::WaitResult::kStopped)
      return IPCAM_HTTP_SELECT_ER;
  }
  return timeoutCode;
}

// The end of a whole reply: the receive wait counts from the first wait on,
// not anew after every chunk, so that a device trickling its answer holds
// the caller no longer than one that stays silent.
class ReplyDeadline {
 public:
  ReplyDeadline()
      : end_(platform::CurrentClock().MonotonicMs() +
             static_cast<uint64_t>(Slices(ipcam::Get_Timeout)) * kSliceMs) {}
  // As WaitInSlices, up to the deadline.
  int WaitReadable(int fd) const {
    switch (ipcam::WaitReadableBefore(fd, end_)) {
      case ipcam::Wait::kReady:
        return IPCAM_HTTP_OK;
      case ipcam::Wait::kTimedOut:
        return IPCAM_HTTP_RECV_TIMEOUT_ER;
      case ipcam::Wait::kFailed:
        break;
    }
    return IPCAM_HTTP_SELECT_ER;
  }

 private:
  uint64_t end_;
};

// The host and port of a "Location: http://host[:port]/" line that ends
// right after the slash. False while the line is not complete or when it
// names no usable place.
enum class Redirect { kIncomplete, kTaken, kRefused };
Redirect ParseRedirect(const char* reply, std::string* host, int32_t* port, bool* hasPort) {
  const char* location = std::strstr(reply, kLocationMark);
  if (!location) return Redirect::kIncomplete;
  const char* start = location + std::strlen(kLocationMark);
  const char* lineEnd = std::strstr(start, "\r\n");
  if (!lineEnd) return Redirect::kIncomplete;
  if (lineEnd == start || lineEnd[-1] != '/') return Redirect::kRefused;
  std::string_view text(start, static_cast<size_t>(lineEnd - 1 - start));
  if (text.size() > static_cast<size_t>(kHostTextLimit)) text = text.substr(0, kHostTextLimit);
  *hasPort = false;
  size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    int64_t value = 0;
    size_t i = colon + 1;
    for (; i < text.size() && IsDigit(text[i]) && value <= 65535; ++i) value = value * 10 + (text[i] - '0');
    if (value < 1 || value > 65535) return Redirect::kRefused;
    *port = static_cast<int32_t>(value);
    *hasPort = true;
    text = text.substr(0, colon);
  }
  if (text.empty()) return Redirect::kRefused;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') return Redirect::kRefused;
  }
  *host = std::string(text);
  return Redirect::kTaken;
}

}  // namespace

namespace ipcam {

std::string HostField(const char* address, int32_t port) {
  std::string field = address ? address : "";
  if (port != kDefaultHttpPort) field += ":" + std::to_string(port);
  return field;
}

}  // namespace ipcam

IPCamCgiClient::IPCamCgiClient() = default;
IPCamCgiClient::~IPCamCgiClient() = default;

void IPCamCgiClient::SetAddress(const char* address, int32_t port) {
  if (!address || port < 0) return;
  std::snprintf(address_, sizeof address_, "%s", address);
  port_ = port;
}

int IPCamCgiClient::SetCredentials(const char* userName, const char* password) {
  if (!userName || !password) return IPCAM_HTTP_NULL_USER_ER;
  if (!*userName || !*password) {
    token_.clear();
    return 0;
  }
  // The whole text: cutting it would send a different password.
  std::string credentials = std::string(userName) + ":" + password;
  token_ = ipcam::Base64Encode(credentials.data(), credentials.size());
  return 0;
}

int IPCamCgiClient::Get(const char* path) {
  if (!path || !SafeInRequest(path)) return IPCAM_HTTP_NULL_PATH_ER;
  const std::string host = ipcam::HostField(address_, port_);
  char request[kRequestCapacity];
  int length = token_.empty()
                   ? std::snprintf(request, sizeof request,
                                   "GET /%s HTTP/1.1\r\nHost:%s\r\nConnection: Keep-Alive\r\n\r\n", path, host.c_str())
                   : std::snprintf(request, sizeof request, "GET /%s HTTP/1.1\r\nHost:%s\r\nAuthorization:Basic %s\r\n\r\n",
                                   path, host.c_str(), token_.c_str());
  return Exchange(request, length, true);
}

int IPCamCgiClient::GetWithQuery(const char* path, const char* query) {
  if (!path || !SafeInRequest(path)) return IPCAM_HTTP_NULL_PATH_ER;
  if (!query) query = "";
  if (!SafeInRequest(query)) return IPCAM_HTTP_NULL_PATH_ER;
  const std::string host = ipcam::HostField(address_, port_);
  char request[kRequestCapacity];
  int length = token_.empty()
                   ? std::snprintf(request, sizeof request, "GET /%s?%s HTTP/1.1\r\nHost:%s\r\n\r\n", path, query,
                                   host.c_str())
                   : std::snprintf(request, sizeof request,
                                   "GET /%s?%s HTTP/1.1\r\nHost:%s\r\nAuthorization:Basic %s\r\n\r\n", path, query,
                                   host.c_str(), token_.c_str());
  bool expectReply = true;
  for (const char* name : kNoReplyCgis) {
    if (std::strcmp(path, name) == 0) expectReply = false;
  }
  return Exchange(request, length, expectReply);
}

int IPCamCgiClient::Exchange(const char* request, int length, bool expectReply) {
  // A request cut to fit the buffer would ask the device something else.
  if (length < 0 || length >= kRequestCapacity) return IPCAM_HTTP_NULL_PATH_ER;
  int fd = platform::kNoSocket;
  int result = Connect(&fd);
  if (result >= 0) {
    result = SendRequest(fd, request, length);
    if (result > 0) result = expectReply ? ReceiveReply(fd) : IPCAM_HTTP_SENT;
  }
  CloseSocket(fd);
  return result;
}

int IPCamCgiClient::Connect(int* socket) {
  *socket = platform::kNoSocket;
  // The client resolves no names; anything but a dotted address would only
  // fail later, after a ping to nowhere.
  if (!platform::IsDottedIpv4(address_) || port_ < 1 || port_ > 65535) return IPCAM_HTTP_CONNECT_ER;
  if (ipcam::PingHost(address_, ipcam::Ping_Enable, ipcam::Ping_Timeout) != 0) return IPCAM_PING_IS_ER;
  int fd = platform::OpenTcpSocket();
  if (fd < 0) return IPCAM_HTTP_CONNECT_ER;
  *socket = fd;
  platform::SetSocketTimeouts(fd, OptionTimeout(ipcam::Get_Timeout, ipcam::kDefaultGetTimeout),
                              OptionTimeout(ipcam::Set_Timeout, ipcam::kDefaultSetTimeout));
  if (!platform::ConnectIpv4(fd, address_, port_)) return IPCAM_HTTP_CONNECT_ER;
  return 0;
}

int IPCamCgiClient::SendRequest(int socket, const char* text, int length) {
  const int slices = Slices(ipcam::Set_Timeout);
  int sent = 0;
  while (sent < length) {
    int ready = WaitInSlices(socket, true, slices, IPCAM_HTTP_SEND_TIMEOUT_ER);
    if (ready != IPCAM_HTTP_OK) return ready;
    ssize_t count = platform::Send(socket, text + sent, static_cast<size_t>(length - sent));
    if (count <= 0) return IPCAM_HTTP_SEND_ER;
    sent += static_cast<int>(count);
  }
  return sent;
}

int IPCamCgiClient::ReceiveReply(int socket) {
  const ReplyDeadline deadline;
  int position = 0;
  bool closed = false;
  while (position < kReplyTextLimit) {
    int ready = deadline.WaitReadable(socket);
    if (ready != IPCAM_HTTP_OK) return ready;
    ssize_t count = platform::Receive(socket, reply_ + position, static_cast<size_t>(kReplyTextLimit - position));
    if (count <= 0) {
      closed = true;
      break;
    }
    position += static_cast<int>(count);
    reply_[position] = '\0';
    // A device that keeps the connection open has finished once the body
    // that its head announced is here.
    if (Body(std::string_view(reply_, static_cast<size_t>(position))) == BodyState::kComplete) break;
  }
  if (position == 0) return IPCAM_HTTP_NO_REPLY_ER;
  std::string_view text(reply_, static_cast<size_t>(position));
  // A full buffer whose head never ended is no answer, whatever its first
  // line says.
  if (!closed && BodyStart(text) == std::string_view::npos) return IPCAM_HTTP_NOT_OK_ER;
  switch (StatusCode(text)) {
    case 401: return IPCAM_HTTP_UNAUTHORIZED_ER;
    case 404: return IPCAM_HTTP_NOT_FOUND_ER;
    case 200:
      // Closed before the announced body was all there: the values the
      // caller would parse are not all in it.
      if (closed && Body(text) == BodyState::kShort) return IPCAM_HTTP_RECV_TIMEOUT_ER;
      return IPCAM_HTTP_OK;
    default: return IPCAM_HTTP_NOT_OK_ER;
  }
}

int IPCamCgiClient::LookupDynamicDns(char* host, int32_t* port) {
  if (!host) return IPCAM_HTTP_NULL_PATH_ER;
  char name[kHostTextLimit + 1];
  std::snprintf(name, sizeof name, "%s", host);
  if (!SafeInRequest(name)) return IPCAM_HTTP_NULL_PATH_ER;

  int fd = platform::kNoSocket;
  if (Connect(&fd) != 0) {
    CloseSocket(fd);
    return IPCAM_HTTP_CONNECT_ER;
  }
  char request[kRequestCapacity];
  int length = std::snprintf(request, sizeof request, "GET / HTTP/1.1\r\nHost:%s\r\n\r\n", name);
  int result = SendRequest(fd, request, length);
  if (result <= 0) {
    CloseSocket(fd);
    return result;
  }

  const ReplyDeadline deadline;
  int position = 0;
  while (position < kLookupReplyLimit) {
    if (deadline.WaitReadable(fd) != IPCAM_HTTP_OK) break;
    ssize_t count = platform::Receive(fd, reply_ + position, static_cast<size_t>(kLookupReplyLimit - position));
    if (count <= 0) break;
    position += static_cast<int>(count);
    reply_[position] = '\0';
    std::string newHost;
    int32_t newPort = 0;
    bool hasPort = false;
    Redirect redirect = ParseRedirect(reply_, &newHost, &newPort, &hasPort);
    if (redirect == Redirect::kIncomplete) continue;
    if (redirect == Redirect::kRefused) break;
    CloseSocket(fd);
    std::memcpy(host, newHost.c_str(), newHost.size() + 1);
    if (hasPort && port) *port = newPort;
    return position;
  }
  CloseSocket(fd);
  // Without a redirect the server has not said where the device is; the
  // host text would still be the name that led here.
  if (position == 0) return IPCAM_HTTP_NO_REPLY_ER;
  if (StatusCode(std::string_view(reply_, static_cast<size_t>(position))) == 401) return IPCAM_HTTP_UNAUTHORIZED_ER;
  return IPCAM_HTTP_NOT_OK_ER;
}
