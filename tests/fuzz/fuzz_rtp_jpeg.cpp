// Rebuilds JPEG headers from arbitrary RTP/JPEG payloads. The first byte
// picks the header buffer's capacity.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "camera/RtpJpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t capacity = data[0] < 128 ? 1024 : 400 + uint32_t(data[0]) * 3;
  // Exactly the capacity, so that the sanitizer sees any write past it.
  std::unique_ptr<uint8_t[]> header(new uint8_t[capacity]);
  std::unique_ptr<uint8_t[]> payload(new uint8_t[size - 1]);
  for (size_t i = 1; i < size; ++i) payload[i - 1] = data[i];
  uint32_t headerLength = capacity;
  uint32_t offset = 0;
  if (ipcam::rtpJpegHeaderBuilder.Rebuild(payload.get(), uint32_t(size - 1), header.get(), &headerLength,
                                          &offset) == 1) {
    if (headerLength > capacity || offset > size - 1) __builtin_trap();
    if (headerLength > 0 && (header[0] != 0xFF || header[1] != 0xD8)) __builtin_trap();
  }
  return 0;
}
