// Reads arbitrary bytes as an RTSP reply: its header as DESCRIBE and SETUP
// replies are read, then the body its Content-Length gives, as SDP.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "camera/IPCamContext.h"
#include "camera/RtspClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const size_t end = reply.find("\r\n\r\n");
  // The header as ReadHeader leaves it: at most 2,048 bytes, zero-terminated.
  const std::string header = reply.substr(0, std::min<size_t>(end == std::string::npos ? size : end + 4,
                                                              ipcam::kRtspReplyCapacity));
  char session[kRtspSessionSize];
  std::memset(session, 'x', sizeof session);
  if (ipcam::ParseSessionHeader(header.c_str(), session, sizeof session) &&
      strnlen(session, sizeof session) >= sizeof session) {
    __builtin_trap();
  }
  int32_t length = -1;
  const int found = ipcam::ParseContentLength(header.c_str(), &length);
  if (found == 1 && (length < 0 || length > ipcam::kMaxSdpLength)) __builtin_trap();
  if (found == 1 && end != std::string::npos) {
    const std::string body = reply.substr(end + 4, size_t(length));
    IPCamContext context("127.0.0.1", 80, "", "", 1, 5);
    ipcam::ApplySdp(&context, body.c_str());
  }
  return 0;
}
