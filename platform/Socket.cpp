#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

WaitResult Wait(int fd, short events, int timeoutMs) {
  if (fd < 0) return WaitResult::kError;
  pollfd entry{fd, events, 0};
  int result;
  do {
    result = poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return WaitResult::kError;
  if (result == 0) return WaitResult::kTimeout;
  if (entry.revents & POLLNVAL) return WaitResult::kError;
  if (entry.revents & events) return WaitResult::kReady;
  // POLLHUP without POLLIN means the peer is gone; POLLERR an error pending.
  return WaitResult::kException;
}

timeval ToTimeval(int ms) {
  timeval tv{};
  if (ms > 0) {
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
  }
  return tv;
}

}  // namespace

int OpenTcpSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

void SetSocketTimeouts(int fd, int receiveMs, int sendMs) {
  timeval receive = ToTimeval(receiveMs);
  timeval send = ToTimeval(sendMs);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
}

bool ConnectIpv4(int fd, const char* dotted, int port) {
  if (fd < 0 || !dotted || port < 1 || port > 65535) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, dotted, &address.sin_addr) != 1) return false;
  int result;
  do {
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

WaitResult WaitReadable(int fd, int timeoutMs) { return Wait(fd, POLLIN, timeoutMs); }
WaitResult WaitWritable(int fd, int timeoutMs) { return Wait(fd, POLLOUT, timeoutMs); }

ssize_t Receive(int fd, void* buffer, size_t n) {
  ssize_t result;
  do {
    result = recv(fd, buffer, n, 0);
  } while (result < 0 && errno == EINTR);
  return result;
}

ssize_t Send(int fd, const void* data, size_t n) {
  ssize_t result;
  do {
    result = send(fd, data, n, MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  return result;
}

void ShutdownSocket(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void ShutdownSocketRead(int fd) {
  if (fd >= 0) shutdown(fd, SHUT_RD);
}

void CloseSocketFd(int fd) {
  if (fd >= 0) close(fd);
}

bool IsDottedIpv4(const char* text) {
  if (!text) return false;
  in_addr address{};
  return inet_pton(AF_INET, text, &address) == 1;
}

bool ResolveIpv4(const char* name, std::string* dotted) {
  if (!name || !*name || !dotted) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
  char text[INET_ADDRSTRLEN] = {};
  auto* address = reinterpret_cast<sockaddr_in*>(result->ai_addr);
  bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr;
  freeaddrinfo(result);
  if (ok) *dotted = text;
  return ok;
}

std::string LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

int ListenLoopback(uint16_t port, uint16_t* boundPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0) {
    int error = errno;  // the caller tells why (a port in use)
    close(fd);
    errno = error;
    return -1;
  }
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (boundPort) *boundPort = ntohs(address.sin_port);
  return fd;
}

int AcceptConnection(int listenFd, int timeoutMs) {
  if (Wait(listenFd, POLLIN, timeoutMs) != WaitResult::kReady) return -1;
  int fd;
  do {
    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace platform
