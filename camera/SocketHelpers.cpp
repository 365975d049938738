#include "camera/SocketHelpers.h"

#include <climits>
#include <mutex>

#include "camera/Configuration.h"
#include "camera/IPCamCgiClient.h"
#include "platform/Socket.h"

namespace ipcam {
namespace {

constexpr int kSliceMs = 100;
// Below this a socket option would be 0 (no limit at all) or too short for
// any device; the configured value is then taken as a slip.
constexpr int32_t kShortestOptionTimeout = 100;

int OptionTimeout(int32_t configured, int32_t fallback) {
  return configured < kShortestOptionTimeout ? fallback : configured;
}

enum class Wait { kReady, kTimedOut, kFailed };

// Waits in slices; a pending error or reset counts as ready for reading so
// that the receive reports it (or hands over the bytes still queued).
Wait WaitToRead(int socket, uint32_t slices) {
  for (uint32_t i = 0; i < slices; ++i) {
    switch (platform::WaitReadable(socket, kSliceMs)) {
      case platform::WaitResult::kReady:
      case platform::WaitResult::kException:
        return Wait::kReady;
      case platform::WaitResult::kError:
      case platform::WaitResult::kStopped:
        return Wait::kFailed;
      case platform::WaitResult::kTimeout:
        break;
    }
  }
  return Wait::kTimedOut;
}

bool HeaderComplete(const char* buffer, uint32_t count) {
  if (count >= 2 && buffer[count - 1] == '\n' && buffer[count - 2] == '\n') return true;
  return count >= 4 && buffer[count - 4] == '\r' && buffer[count - 3] == '\n' &&
         buffer[count - 2] == '\r' && buffer[count - 1] == '\n';
}

// Closing and shutting down from different threads: a descriptor is closed
// only after a shutdown that read its number has been made, so a shutdown
// can never land on a number that was closed and handed to a new socket.
std::mutex closeMutex;

}  // namespace

uint32_t WaitSlices(int32_t timeoutMs) {
  // A negative setting would count as an unsigned time-out of about 50 days.
  if (timeoutMs < 0) timeoutMs = kDefaultGetTimeout;
  return static_cast<uint32_t>(timeoutMs) / kSliceMs + 1;
}

int CloseSocket(std::atomic<int>* field) {
  if (!field) return -1;
  int fd;
  {
    std::lock_guard<std::mutex> guard(closeMutex);
    fd = field->exchange(platform::kNoSocket);
  }
  if (fd != platform::kNoSocket) {
    platform::ShutdownSocket(fd);
    platform::CloseSocketFd(fd);
  }
  return 0;
}

void ShutdownSocket(std::atomic<int>* field) {
  if (!field) return;
  std::lock_guard<std::mutex> guard(closeMutex);
  int fd = field->load();
  if (fd != platform::kNoSocket) platform::ShutdownSocket(fd);
}

int ConnectTcp(std::atomic<int>* field, const char* address, int32_t port) {
  if (!field) return 0;
  CloseSocket(field);
  if (!address || port < 1 || port > 65535) return 0;
  int fd = platform::OpenTcpSocket();
  if (fd == platform::kNoSocket) return 0;
  platform::SetSocketTimeouts(fd, OptionTimeout(Get_Timeout, kDefaultGetTimeout),
                              OptionTimeout(Set_Timeout, kDefaultSetTimeout));
  // In the field before connecting, so that a deletion can shut it down.
  field->store(fd);
  if (platform::ConnectIpv4(fd, address, port)) return 1;
  CloseSocket(field);
  return 0;
}

int ReadHeader(int socket, char* buffer, uint32_t capacity, int32_t timeoutMs) {
  if (socket == platform::kNoSocket || !buffer) return -1;
  if (capacity == 0) return 0;
  if (capacity > INT_MAX) capacity = INT_MAX;
  const uint32_t slices = WaitSlices(timeoutMs);
  uint32_t count = 0;
  // One byte at a time, so that nothing behind the header leaves the socket.
  while (true) {
    if (WaitToRead(socket, slices) != Wait::kReady) return -1;
    ssize_t r = platform::Receive(socket, buffer + count, 1);
    if (r <= 0) return static_cast<int>(r < 0 ? -1 : 0);
    ++count;
    if (HeaderComplete(buffer, count) || count == capacity) return static_cast<int>(count);
  }
}

int ReadExact(int socket, void* buffer, int32_t n, int32_t timeoutMs) {
  if (socket == platform::kNoSocket || !buffer || n < 0) return -1;
  if (n == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t count = 0;
  while (count < n) {
    // A time-out of 0 waits without a limit; callers use it for streams
    // that may be quiet for long, and a shutdown of the socket still ends it.
    Wait wait;
    do {
      wait = WaitToRead(socket, timeoutMs == 0 ? 1 : WaitSlices(timeoutMs));
    } while (timeoutMs == 0 && wait == Wait::kTimedOut);
    if (wait == Wait::kTimedOut) return 0;
    if (wait == Wait::kFailed) return -1;
    ssize_t r = platform::Receive(socket, bytes + count, size_t(n - count));
    if (r == 0) return count ? count : -1;
    if (r < 0) return -1;
    count += static_cast<int32_t>(r);
  }
  return n;
}

int SendAll(int socket, const void* data, uint32_t length, int32_t timeoutMs) {
  if (socket == platform::kNoSocket || !data || length > INT_MAX) return -1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint32_t slices = WaitSlices(timeoutMs);
  uint32_t sent = 0;
  do {
    bool writable = false;
    for (uint32_t i = 0; i < slices && !writable; ++i) {
      switch (platform::WaitWritable(socket, kSliceMs)) {
        case platform::WaitResult::kReady:
          writable = true;
          break;
        case platform::WaitResult::kTimeout:
          break;
        case platform::WaitResult::kError:
        case platform::WaitResult::kException:
        case platform::WaitResult::kStopped:
          return -1;
      }
    }
    if (!writable) return IPCAM_HTTP_SEND_TIMEOUT_ER;
    if (length == 0) break;
    ssize_t r = platform::Send(socket, bytes + sent, length - sent);
    // A send that takes nothing would leave the rest unsent; reporting the
    // part as a whole would let the caller go on with a cut request.
    if (r <= 0) return IPCAM_HTTP_SEND_ER;
    sent += static_cast<uint32_t>(r);
  } while (sent < length);
  return static_cast<int>(length);
}

}  // namespace ipcam
