#pragma once
// Working out which device family a camera belongs to, installing that
// family's handlers and command set, and the queries each connection needs.

#include <cstdint>

struct IPCamContext;

namespace ipcam {

// 0, or IPCAM_USER_OR_PASSWD_IS_ER, IPCAM_IS_UNCONNECTED,
// IPCAM_CANT_DETECT_TYPE_ER, IPCAM_UNSUPPORTED_MODEL_ER.
int DetectProtocol(IPCamContext* context);
// Asks GetCameraType.cgi: 0; the HTTP client's failure; IPCAM_TYPE_IS_ER
// when the reply names no type; IPCAM_UNSUPPORTED_MODEL_ER for model 92.
int QueryCameraType(IPCamContext* context);
// which 0: the session's queries; which 1: whether the device offers audio.
// 0 or IPCAM_GET_INFO_IS_ER.
int RunPostConnectQueries(IPCamContext* context, int32_t protocolType, int32_t which);
// After IPCAM_IS_FULL from a reader: IPCAM_USER_OR_PASSWD_IS_ER when the
// device refuses the account its user list, else IPCAM_IS_FULL.
int CheckFullOrRefused(IPCamContext* context);

// Stream count for a count code of the camera type (codes above 4: 16).
int32_t StreamCountForCode(int32_t code);

}  // namespace ipcam
