#pragma once
// The command set of the devices that answer GetMyself.cgi. Its CGI-level
// handlers (codes 0x2001 to 0x2033) each send one of the device's requests
// and read "key = value" lines (or the GetStatus.cgi block) back into a
// record of text fields; the API-level handlers (codes 1 to 18, 257, 258)
// translate the typed records to and from those.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "camera/commands/IPCamCommandSet.h"
#include "camera/commands/MyselfCommandRecords.h"

class MyselfCommandSet : public IPCamCommandSet {
 public:
  MyselfCommandSet();
  ~MyselfCommandSet() override;

  int32_t Execute(IPCamContext* context, IPCamCommandRecord* record, int32_t async) override;

  // 0 no DVR known, 4 quad DVR, 8 or 16 channels. Written by code 13 (the
  // session thread), read by codes 12 and 14 (the viewer).
  std::atomic<int32_t> dvrType{0};
};

// Offsets within the GetStatus.cgi status block.
namespace myself_status {
inline constexpr size_t kBrightness = 15;  // three digits, the value times 8
inline constexpr size_t kContrast = 18;
inline constexpr size_t kResType = 21;  // one digit
inline constexpr size_t kRatio = 22;    // one digit
inline constexpr size_t kRectLeft = 40;  // four digits each, 0 to 9999
inline constexpr size_t kRectTop = 44;
inline constexpr size_t kRectRight = 48;
inline constexpr size_t kRectBottom = 52;
inline constexpr size_t kSaturation = 57;
inline constexpr size_t kHue = 66;
inline constexpr size_t kAudio = 81;  // "1": audio on
// The block begins this far behind the first byte of "Expires".
inline constexpr size_t kBlockBehindExpires = 37;
// Byte of the whole reply that is "1" when the picture stream asks for
// credentials.
inline constexpr size_t kStreamAuthByte = 294;
}  // namespace myself_status


// ---- Shared by the handlers ---------------------------------------------

// The family's reply reader over the client's reply text. Finds the line
// that the key begins (else its first occurrence anywhere); the value
// begins behind the first "=" from there and the blank after it, and ends
// before the next line feed (or at the end of the text). Copies it cut to
// width less one. 0 found;
// IPCAM_CMD_NO_VALUE_ER (destination unchanged) when the key, or an "="
// behind it, is missing; IPCAM_CMD_NULL_BUF_ER without a destination.
int32_t FindLineValue(std::string_view reply, std::string_view key, char* destination, size_t width);
int32_t FindLineValue(const IPCamCgiClient& client, std::string_view key, char* destination,
                      size_t width);
// The reply text of the client's last request, bounded by its buffer.
std::string_view MyselfReplyText(const IPCamCgiClient& client);
// Where the bytes behind the first "Expires" begin (37 behind its first
// byte, possibly beyond the end); npos without "Expires".
size_t MyselfBlockStart(std::string_view reply);

// Runs the CGI-level handler of record->code directly, as the API-level
// handlers do; IPCAM_CMD_UNKNOWN_ER for a code that is not CGI-level.
int32_t RunMyselfCgi(MyselfCommandSet& commandSet, IPCamCgiClient& client, IPCamCommandRecord* record);
template <typename Record>
int32_t RunMyselfCgi(MyselfCommandSet& commandSet, IPCamCgiClient& client, int32_t code,
                     Record& record) {
  record.code = code;
  return RunMyselfCgi(commandSet, client, AsCommandRecord(&record));
}

// Appends "key=value" for every pair whose value is not empty, in the order
// given (the wire order), joined by "&"; values are percent-encoded. Keys
// end in "=". 0, or IPCAM_CMD_PARAM_ER (query unchanged) for a refused byte
// or a query beyond the limit.
using MyselfQueryPair = std::pair<std::string_view, std::string_view>;
int32_t BuildQuery(std::string* query, std::span<const MyselfQueryPair> pairs);

// Sets the SetIO.cgi code and empties its four fields.
void InitSetIoRecord(IPCamMyselfSetIo* record);
// Frees the texts a user-list request allocated and sets the count to 0.
void ReleaseMyselfUserList(IPCamMyselfUserList* record);

inline MyselfCommandSet& AsMyself(IPCamCommandSet* commandSet) {
  return *static_cast<MyselfCommandSet*>(commandSet);
}

// One row of a source file's part of the command map.
struct MyselfCommandRow {
  int32_t code;
  IPCamCommandHandler handler;
  size_t recordSize;
};
std::span<const MyselfCommandRow> MyselfCgiCommands();       // 0x2001 to 0x2033
std::span<const MyselfCommandRow> MyselfSettingsCommands();  // 3, 4, 7 to 10, 15 to 18
std::span<const MyselfCommandRow> MyselfPtzDvrCommands();    // 11 to 14
