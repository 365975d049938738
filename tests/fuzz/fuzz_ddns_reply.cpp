// Feeds the dynamic-DNS look-up's reply reader arbitrary bytes from a real
// socket: the first byte picks how the bytes are split, the rest is the
// look-up server's reply.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "camera/IPCamCgiClient.h"
#include "tests/fuzz/LoopbackPeer.h"

namespace {
constexpr size_t kHostBuffer = 128;  // the look-up's host buffer
constexpr int32_t kUnchanged = 4321;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IPCamCgiClient client;
  client.SetAddress("127.0.0.1", fuzz::ServeReply(data + 1, size - 1, data[0]));
  // Exactly the buffer's size, so that a write beyond it shows.
  std::unique_ptr<char[]> host(new char[kHostBuffer]);
  std::memset(host.get(), 'h', kHostBuffer);
  std::strcpy(host.get(), "camera.example.net");
  int32_t port = kUnchanged;
  int result = client.LookupDynamicDns(host.get(), &port);
  if (strnlen(host.get(), kHostBuffer) >= kHostBuffer) __builtin_trap();
  if (result > 0) {
    if (port != kUnchanged && (port < 1 || port > 65535)) __builtin_trap();
    // A redirect names a host a connection can be made to.
    for (const char* c = host.get(); *c; ++c)
      if (static_cast<unsigned char>(*c) <= ' ') __builtin_trap();
    if (host[0] == '\0') __builtin_trap();
  } else {
    // A failed look-up leaves the camera where it was.
    if (port != kUnchanged || std::strcmp(host.get(), "camera.example.net") != 0) __builtin_trap();
  }
  return 0;
}
