#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/StopEvent.h"

namespace platform {
namespace {

// Polls the socket and the thread's stop event together; a negative
// timeoutMs (kNoTimeLimit) waits without a limit.
WaitResult Poll(int fd, short events, int timeoutMs) {
  // poll skips a negative descriptor, so without this test the call would just wait out its time.
  if (fd < 0) return WaitResult::kError;
  if (StopSignaled()) return WaitResult::kStopped;
  pollfd entries[2] = {{fd, events, 0}, {CurrentStopFd(), POLLIN, 0}};
  const nfds_t count = entries[1].fd >= 0 ? 2 : 1;
  int result;
  do {
    result = poll(entries, count, timeoutMs);
  } while (result < 0 && errno == EINTR);
  if (result < 0) return WaitResult::kError;
  // A stop wins even when the socket is ready too.
  if (count == 2 && entries[1].revents != 0) return WaitResult::kStopped;
  if (result == 0) return WaitResult::kTimeout;
  const short revents = entries[0].revents;
  if (revents & POLLNVAL) return WaitResult::kError;
  // Tested before hang-up and error, so data that arrived before the peer closed can still be
  // read.
  if (revents & events) return WaitResult::kReady;
  // POLLHUP without POLLIN means the peer is gone; POLLERR an error pending.
  return WaitResult::kException;
}

// The send time-out option in ms; kNoTimeLimit when the socket has none.
int SendTimeoutMs(int fd) {
  timeval tv{};
  socklen_t length = sizeof tv;
  if (getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &length) != 0) return kNoTimeLimit;
  const int64_t ms = int64_t{tv.tv_sec} * 1000 + tv.tv_usec / 1000;
  if (ms <= 0) return kNoTimeLimit;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

std::atomic<Resolver> testResolver{nullptr};

bool SystemResolve(const char* name, std::string* dotted) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // One socket type keeps getaddrinfo from listing each address once per type; the first result is
  // used.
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

bool Resolve(const char* name, std::string* dotted) {
  Resolver resolver = testResolver.load();
  return resolver ? resolver(name, dotted) : SystemResolve(name, dotted);
}

// A look-up handed to a helper thread. Shared, so that whichever of the
// two ends last frees it; done is signalled when the answer is in.
struct LookUp {
  std::string name;
  std::string dotted;
  bool ok = false;
  StopEvent done;
};

// Zero or less gives a zero timeval, which the socket options take as no time-out; 1500 gives 1 s
// and 500000 us.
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
  // Started without blocking and waited for with poll, so that a stop ends
  // the wait; the socket is blocking again afterwards, as its users expect.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  bool connected = false;
  int result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  if (result == 0) {
    connected = true;
  } else if (errno == EINPROGRESS || errno == EINTR) {
    // The limit is the send time-out, so SetSocketTimeouts has to come before the connect; without
    // one the wait lasts until the kernel gives up or a stop arrives.
    if (Poll(fd, POLLOUT, SendTimeoutMs(fd)) == WaitResult::kReady) {
      int error = 0;
      socklen_t length = sizeof error;
      // A refused connection makes the socket writable as well; SO_ERROR tells the two apart.
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  fcntl(fd, F_SETFL, flags);
  return connected;
}

WaitResult WaitReadable(int fd, int timeoutMs) { return Poll(fd, POLLIN, timeoutMs); }
WaitResult WaitWritable(int fd, int timeoutMs) { return Poll(fd, POLLOUT, timeoutMs); }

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
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process. The result may be less than n.
    result = send(fd, data, n, MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  return result;
}

ssize_t SendNow(int fd, const void* data, size_t n) {
  ssize_t result;
  do {
    result = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (result < 0 && errno == EINTR);
  // A full send buffer is reported as 0 bytes, so that a negative result is left for real errors.
  if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return result;
}

void ShutdownSocket(int fd) {
  // Ends a receive blocked in another thread while the descriptor stays allocated, so its number
  // cannot be reused until it is closed.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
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
  if (CurrentStopFd() < 0) return Resolve(name, dotted);
  if (StopSignaled()) return false;
  // getaddrinfo cannot be woken, so a stoppable look-up runs beside the
  // thread; a stop leaves the helper to finish on its own.
  auto lookUp = std::make_shared<LookUp>();
  lookUp->name = name;
  if (lookUp->done.Fd() < 0) return Resolve(name, dotted);
  try {
    std::thread([lookUp] {
      lookUp->ok = Resolve(lookUp->name.c_str(), &lookUp->dotted);
      lookUp->done.Signal();
    }).detach();
  } catch (const std::system_error&) {
    return Resolve(name, dotted);
  }
  // Signaled() read after the wake orders the helper's answer before it.
  if (Poll(lookUp->done.Fd(), POLLIN, kNoTimeLimit) != WaitResult::kReady || !lookUp->done.Signaled() || !lookUp->ok)
    return false;
  *dotted = lookUp->dotted;
  return true;
}

void SetResolverForTesting(Resolver resolver) { testResolver.store(resolver); }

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
  // Port 0 lets the kernel choose, so the real port is read back.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (boundPort) *boundPort = ntohs(address.sin_port);
  return fd;
}

int AcceptConnection(int listenFd, int timeoutMs) {
  if (Poll(listenFd, POLLIN, timeoutMs) != WaitResult::kReady) return -1;
  int fd;
  do {
    fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace platform
