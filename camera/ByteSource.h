#pragma once
// Where a stream reader gets its bytes: a socket in the product, memory in
// unit tests and fuzz targets. The results follow ReadExact and ReadHeader
// of the socket helpers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ipcam {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // n on success; the count read when the source ended after some bytes;
  // 0 on time-out; -1 on error or when it ended before any byte. Bytes taken
  // before a time-out are not given back, so any result other than n means
  // the stream has lost its place: drop the connection, do not read on.
  virtual int ReadExact(void* buffer, int32_t n, int32_t timeoutMs) = 0;
  // Reads up to and including CR LF CR LF (or LF LF), at most capacity
  // bytes; 0 when the source ended, -1 on time-out or error.
  virtual int ReadHeader(char* buffer, uint32_t capacity, int32_t timeoutMs) = 0;
  // Up to n bytes of whatever is there (at least one unless it ends):
  // the count; 0 when the source ended; -1 on time-out or error.
  virtual int ReadSome(void* buffer, int32_t n, int32_t timeoutMs) = 0;
};

class SocketByteSource : public ByteSource {
 public:
  explicit SocketByteSource(const std::atomic<int>* socket) : socket_(socket) {}
  int ReadExact(void* buffer, int32_t n, int32_t timeoutMs) override;
  int ReadHeader(char* buffer, uint32_t capacity, int32_t timeoutMs) override;
  int ReadSome(void* buffer, int32_t n, int32_t timeoutMs) override;

 private:
  const std::atomic<int>* socket_;
};

// Serves a fixed byte string; its end acts as the peer closing. With
// chunk > 0 no read returns more than chunk bytes at once (ReadExact then
// still gathers n), so tests can split the input at every boundary.
class MemoryByteSource : public ByteSource {
 public:
  MemoryByteSource(const uint8_t* data, size_t size, size_t chunk = 0)
      : data_(data), size_(size), chunk_(chunk) {}
  int ReadExact(void* buffer, int32_t n, int32_t timeoutMs) override;
  int ReadHeader(char* buffer, uint32_t capacity, int32_t timeoutMs) override;
  int ReadSome(void* buffer, int32_t n, int32_t timeoutMs) override;
  size_t Remaining() const { return size_ - position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t chunk_;
  size_t position_ = 0;
};

}  // namespace ipcam
