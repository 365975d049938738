// A ReadExact result other than n leaves the stream at an unknown place: a
// time-out may come after part of the bytes were taken, and those are not
// given back. Readers therefore drop the connection on any such result and
// never read on after it, which keeps every later header aligned.

#include "camera/ByteSource.h"

#include <algorithm>
#include <cstring>

#include "camera/SocketHelpers.h"
#include "platform/Socket.h"

namespace ipcam {

namespace {
int Descriptor(const std::atomic<int>* socket) { return socket ? socket->load() : platform::kNoSocket; }
}  // namespace

int SocketByteSource::ReadExact(void* buffer, int32_t n, int32_t timeoutMs) {
  return ipcam::ReadExact(Descriptor(socket_), buffer, n, timeoutMs);
}

int SocketByteSource::ReadHeader(char* buffer, uint32_t capacity, int32_t timeoutMs) {
  return ipcam::ReadHeader(Descriptor(socket_), buffer, capacity, timeoutMs);
}

int SocketByteSource::ReadSome(void* buffer, int32_t n, int32_t timeoutMs) {
  const int fd = Descriptor(socket_);
  if (fd == platform::kNoSocket || !buffer || n <= 0) return -1;
  const uint32_t slices = WaitSlices(timeoutMs);
  for (uint32_t i = 0; i < slices; ++i) {
    switch (platform::WaitReadable(fd, 100)) {
      case platform::WaitResult::kTimeout:
        continue;
      case platform::WaitResult::kError:
      case platform::WaitResult::kStopped:
        return -1;
      case platform::WaitResult::kReady:
      case platform::WaitResult::kException: {
        // A pending error or reset is reported by the receive itself.
        ssize_t r = platform::Receive(fd, buffer, size_t(n));
        return r < 0 ? -1 : static_cast<int>(r);
      }
    }
  }
  return -1;
}

int MemoryByteSource::ReadExact(void* buffer, int32_t n, int32_t /*timeoutMs*/) {
  if (!buffer || n < 0) return -1;
  if (n == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t count = 0;
  while (count < n) {
    int r = ReadSome(out + count, n - count, 0);
    if (r <= 0) return count ? count : -1;
    count += r;
  }
  return n;
}

int MemoryByteSource::ReadHeader(char* buffer, uint32_t capacity, int32_t /*timeoutMs*/) {
  if (!buffer) return -1;
  uint32_t count = 0;
  while (count < capacity) {
    if (Remaining() == 0) return 0;
    buffer[count++] = static_cast<char>(data_[position_++]);
    if (count >= 2 && buffer[count - 1] == '\n' && buffer[count - 2] == '\n') break;
    if (count >= 4 && std::memcmp(buffer + count - 4, "\r\n\r\n", 4) == 0) break;
  }
  return static_cast<int>(count);
}

int MemoryByteSource::ReadSome(void* buffer, int32_t n, int32_t /*timeoutMs*/) {
  if (!buffer || n <= 0) return -1;
  size_t take = std::min(Remaining(), size_t(n));
  if (chunk_ > 0) take = std::min(take, chunk_);
  if (take == 0) return 0;
  std::memcpy(buffer, data_ + position_, take);
  position_ += take;
  return static_cast<int>(take);
}

}  // namespace ipcam
