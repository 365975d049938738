// Reads arbitrary text as an SDP body: every media line it holds, and the
// whole body as a DESCRIBE reply's.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "camera/IPCamContext.h"
#include "camera/RtspClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = text.find("m="); at != std::string::npos; at = text.find("m=", at + 1)) {
    int32_t codec = 0, rate = 0, flag = 0;
    ipcam::ParseSdpMedia(text.c_str() + at, &codec, &rate, &flag);
    ipcam::ParseSdpMedia(text.c_str() + at, &codec, nullptr, nullptr);
  }
  IPCamContext context("127.0.0.1", 80, "", "", 1, 5);
  if (ipcam::ApplySdp(&context, text.c_str())) {
    if (strnlen(context.videoControl, sizeof context.videoControl) >= sizeof context.videoControl) __builtin_trap();
    if (strnlen(context.audioControl, sizeof context.audioControl) >= sizeof context.audioControl) __builtin_trap();
  }
  return 0;
}
