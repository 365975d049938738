#include "camera/SocketHelpers.h"

#include <climits>
#include <mutex>

#include "camera/Configuration.h"
#include "camera/IPCamCgiClient.h"
#include "platform/Clock.h"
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

uint64_t Now() { return platform::CurrentClock().MonotonicMs(); }

// How long a read or send may wait: a fresh count of slices for every byte,
// chunk or send, or one deadline that they all share.
class WaitLimit {
 public:
  static WaitLimit PerStep(int32_t timeoutMs) { return WaitLimit(WaitSlices(timeoutMs), 0, false); }
  static WaitLimit Before(uint64_t deadlineMs) { return WaitLimit(0, deadlineMs, true); }
  bool HasDeadline() const { return hasDeadline_; }

  // For reading, a pending error or reset counts as ready so that the
  // receive reports it (or hands over the bytes still queued); for sending
  // it is a failure.
  Wait Await(int socket, bool forWriting) const {
    for (uint32_t slice = 0;; ++slice) {
      int ms = kSliceMs;
      if (hasDeadline_) {
        const uint64_t now = Now();
        if (now >= deadline_) return Wait::kTimedOut;
        if (deadline_ - now < static_cast<uint64_t>(kSliceMs)) ms = static_cast<int>(deadline_ - now);
      } else if (slice >= slices_) {
        return Wait::kTimedOut;
      }
      switch (forWriting ? platform::WaitWritable(socket, ms) : platform::WaitReadable(socket, ms)) {
        case platform::WaitResult::kReady:
          return Wait::kReady;
        case platform::WaitResult::kException:
          return forWriting ? Wait::kFailed : Wait::kReady;
        case platform::WaitResult::kError:
        case platform::WaitResult::kStopped:
          return Wait::kFailed;
        case platform::WaitResult::kTimeout:
          break;
      }
    }
  }

 private:
  WaitLimit(uint32_t slices, uint64_t deadline, bool hasDeadline)
      : slices_(slices), deadline_(deadline), hasDeadline_(hasDeadline) {}
  uint32_t slices_;
  uint64_t deadline_;
  bool hasDeadline_;
};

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

namespace {

int ReadHeaderWithin(int socket, char* buffer, uint32_t capacity, const WaitLimit& limit) {
  if (socket == platform::kNoSocket || !buffer) return -1;
  if (capacity == 0) return 0;
  if (capacity > INT_MAX) capacity = INT_MAX;
  uint32_t count = 0;
  // One byte at a time, so that nothing behind the header leaves the socket.
  while (true) {
    if (limit.Await(socket, false) != Wait::kReady) return -1;
    ssize_t r = platform::Receive(socket, buffer + count, 1);
    if (r <= 0) return static_cast<int>(r < 0 ? -1 : 0);
    ++count;
    if (HeaderComplete(buffer, count) || count == capacity) return static_cast<int>(count);
  }
}

int SendAllWithin(int socket, const void* data, uint32_t length, const WaitLimit& limit) {
  if (socket == platform::kNoSocket || !data || length > INT_MAX) return -1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sent = 0;
  do {
    switch (limit.Await(socket, true)) {
      case Wait::kReady:
        break;
      case Wait::kTimedOut:
        return IPCAM_HTTP_SEND_TIMEOUT_ER;
      case Wait::kFailed:
        return -1;
    }
    if (length == 0) break;
    // Against a deadline only what fits at once is handed over, so that a
    // blocking send cannot outlast it by the socket's own send time-out.
    ssize_t r = limit.HasDeadline() ? platform::SendNow(socket, bytes + sent, length - sent)
                                    : platform::Send(socket, bytes + sent, length - sent);
    // A send that takes nothing would leave the rest unsent; reporting the
    // part as a whole would let the caller go on with a cut request.
    if (r <= 0) return IPCAM_HTTP_SEND_ER;
    sent += static_cast<uint32_t>(r);
  } while (sent < length);
  return static_cast<int>(length);
}

}  // namespace

uint64_t DeadlineAfter(int32_t timeoutMs) {
  if (timeoutMs < 0) timeoutMs = kDefaultGetTimeout;
  return Now() + static_cast<uint64_t>(timeoutMs);
}

Wait WaitReadableBefore(int socket, uint64_t deadlineMs) {
  return WaitLimit::Before(deadlineMs).Await(socket, false);
}

int ReadHeader(int socket, char* buffer, uint32_t capacity, int32_t timeoutMs) {
  return ReadHeaderWithin(socket, buffer, capacity, WaitLimit::PerStep(timeoutMs));
}

int ReadHeaderBefore(int socket, char* buffer, uint32_t capacity, uint64_t deadlineMs) {
  return ReadHeaderWithin(socket, buffer, capacity, WaitLimit::Before(deadlineMs));
}

int ReadExact(int socket, void* buffer, int32_t n, int32_t timeoutMs) {
  if (socket == platform::kNoSocket || !buffer || n < 0) return -1;
  if (n == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t count = 0;
  const WaitLimit limit = WaitLimit::PerStep(timeoutMs);
  while (count < n) {
    // A time-out of 0 waits without a limit; callers use it for streams
    // that may be quiet for long, and a shutdown of the socket still ends it.
    Wait wait;
    do {
      wait = limit.Await(socket, false);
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
  return SendAllWithin(socket, data, length, WaitLimit::PerStep(timeoutMs));
}

int SendAllBefore(int socket, const void* data, uint32_t length, uint64_t deadlineMs) {
  return SendAllWithin(socket, data, length, WaitLimit::Before(deadlineMs));
}

}  // namespace ipcam
