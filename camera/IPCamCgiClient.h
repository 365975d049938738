#pragma once
// One HTTP/1.1 GET to a device's CGI at a time; the reply text is kept for
// the caller to parse. Each request opens and closes its own connection.

#include <cstdint>
#include <string>

// Results (they share numbers with the camera status codes but mean other
// things here). 1 success, 0 sent without waiting for a reply.
enum : int32_t {
  IPCAM_HTTP_OK = 1,
  IPCAM_HTTP_SENT = 0,
  IPCAM_HTTP_CONNECT_ER = -6,
  IPCAM_HTTP_NULL_PATH_ER = -7,
  IPCAM_HTTP_SELECT_ER = -8,
  IPCAM_HTTP_SEND_TIMEOUT_ER = -9,
  IPCAM_HTTP_RECV_TIMEOUT_ER = -10,
  IPCAM_HTTP_SEND_ER = -11,
  IPCAM_HTTP_NO_REPLY_ER = -12,
  IPCAM_HTTP_NOT_OK_ER = -14,
  IPCAM_HTTP_UNAUTHORIZED_ER = -15,
  IPCAM_HTTP_NOT_FOUND_ER = -16,
  IPCAM_HTTP_NULL_USER_ER = -19,
};

namespace ipcam {

// The value of the Host line of every request to a device: the address,
// followed by ":port" unless the port is HTTP's own 80 (what browsers send,
// so that a proxy or device matching the line sees the usual text).
std::string HostField(const char* address, int32_t port);

}  // namespace ipcam

class IPCamCgiClient {
 public:
  static constexpr int kReplyCapacity = 8192;
  static constexpr int kRequestCapacity = 2048;
  static constexpr int kLookupReplyLimit = 2048;
  static constexpr int kAddressSize = 20;

  IPCamCgiClient();
  virtual ~IPCamCgiClient();

  void SetAddress(const char* address, int32_t port);
  int SetCredentials(const char* userName, const char* password);
  void SetFirmwareVersion(double version) { firmwareVersion_ = version; }
  double FirmwareVersion() const { return firmwareVersion_; }
  const char* Reply() const { return reply_; }
  const char* Address() const { return address_; }
  int32_t Port() const { return port_; }
  bool HasCredentials() const { return !token_.empty(); }

  // A reply is judged by its status line: 200 success, 401 and 404 their
  // codes, anything else (or no status line) IPCAM_HTTP_NOT_OK_ER. It is
  // complete when the device closes or the body its Content-Length
  // announced has come; a 200 reply closed before that body is all there
  // is IPCAM_HTTP_RECV_TIMEOUT_ER, like one that stalls, or one that has
  // not ended when the receive time-out has passed since its wait began
  // (the time-out is for the whole reply). A buffer filled before the head
  // ended is IPCAM_HTTP_NOT_OK_ER. A stop of the calling worker ends any
  // wait as IPCAM_HTTP_SELECT_ER (a connect as IPCAM_HTTP_CONNECT_ER). A request that
  // would not fit the request buffer, or whose path or query holds a line
  // break, is not sent: IPCAM_HTTP_NULL_PATH_ER. An address that is not
  // dotted IPv4, or a port outside 1 to 65535: IPCAM_HTTP_CONNECT_ER.
  int Get(const char* path);
  int GetWithQuery(const char* path, const char* query);
  // Positive only when the reply redirects with a "Location: http://host[:port]/"
  // line; host (128 bytes) and port are then rewritten.
  int LookupDynamicDns(char* host, int32_t* port);

 private:
  int Connect(int* socket);
  int SendRequest(int socket, const char* text, int length);
  int ReceiveReply(int socket);
  int Exchange(const char* request, int length, bool expectReply);

  std::string token_;  // Base64 of the whole credentials text; empty: none sent
  char address_[kAddressSize] = {};
  int32_t port_ = 0;
  double firmwareVersion_ = 0.0;
  char reply_[kReplyCapacity] = {};
};
