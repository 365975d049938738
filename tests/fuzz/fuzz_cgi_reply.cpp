// Feeds the HTTP CGI client's reply reader arbitrary bytes from a real
// socket: the first byte picks how the bytes are split and which request
// is made, the rest is the device's reply.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "camera/IPCamCgiClient.h"
#include "tests/fuzz/LoopbackPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IPCamCgiClient client;
  client.SetAddress("127.0.0.1", fuzz::ServeReply(data + 1, size - 1, data[0]));
  if (data[0] & 0x08) client.SetCredentials("admin", "secret");
  int result = (data[0] & 0x10) ? client.GetWithQuery("SetName.cgi", "CameraName=x") : client.Get("GetStatus.cgi");
  switch (result) {
    case IPCAM_HTTP_OK:
    case IPCAM_HTTP_SELECT_ER:
    case IPCAM_HTTP_RECV_TIMEOUT_ER:
    case IPCAM_HTTP_NO_REPLY_ER:
    case IPCAM_HTTP_NOT_OK_ER:
    case IPCAM_HTTP_UNAUTHORIZED_ER:
    case IPCAM_HTTP_NOT_FOUND_ER:
      break;
    default:
      __builtin_trap();
  }
  // The reply is always text the callers may search to its end.
  if (strnlen(client.Reply(), IPCamCgiClient::kReplyCapacity) >= size_t{IPCamCgiClient::kReplyCapacity})
    __builtin_trap();
  return 0;
}
