#pragma once
// The command set of the devices that answer GetNetwork.cgi and
// GetCameraType.cgi. CGI-level handlers (codes 0x1001 to 0x1028) each send
// one request and copy the reply's values into a record of text fields; the
// API-level handlers (codes 1 to 18, 257, 258) translate the typed records
// to and from those and apply the device-model rules.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "camera/commands/IPCamCommandSet.h"

class NetworkCommandSet : public IPCamCommandSet {
 public:
  NetworkCommandSet();
  ~NetworkCommandSet() override;

  int32_t Execute(IPCamContext* context, IPCamCommandRecord* record, int32_t async) override;

  // Written by code 13 (session thread), read by code 14 (the viewer).
  std::atomic<int32_t> dvrChannelCount{0};
  // The "CH=%d" of this family's CGIs; the context's videoStream at the
  // latest Execute.
  std::atomic<int32_t> channel{0};
  // The low 8 bits of the context's cameraType at the latest Execute.
  std::atomic<int32_t> cameraModel{0};
};

// One row of a family file's part of the command map.
struct NetworkCommandRow {
  int32_t code;
  IPCamCommandHandler handler;
  size_t recordSize;
};
std::span<const NetworkCommandRow> NetworkCgiCommands();       // 0x1001 to 0x1028
std::span<const NetworkCommandRow> NetworkPtzDvrCommands();    // 11 to 14
std::span<const NetworkCommandRow> NetworkVideoCommands();     // 3, 4
std::span<const NetworkCommandRow> NetworkSettingsCommands();  // 5 to 10, 15 to 18

// ---- Camera-model sets ----------------------------------------------------
inline constexpr int32_t VgaModelSet[] = {60, 71, 77, 78, 79, 80, 84, 85, 86, 87, 88, 122, 124, 126};
inline constexpr int32_t CifModelSet[] = {61, 62, 63, 64, 67, 69, 72, 81, 83, 89, 123};
inline constexpr int32_t SxgaModelSet[] = {68, 73, 74, 75, 76, 121, 125};
inline constexpr int32_t Vga112ModelSet[] = {57, 58, 59};
inline constexpr int32_t D1OnlyModelSet[] = {90, 91};
inline constexpr int32_t DvrPtzModelSet[] = {93, 94, 95};
inline constexpr int32_t Mpeg4OnlyModelSet[] = {60, 64, 71, 90, 91};

template <size_t N>
constexpr bool InModelSet(const int32_t (&set)[N], int32_t model) {
  for (int32_t member : set)
    if (member == model) return true;
  return false;
}

// ---- Shared by the handlers ---------------------------------------------

// The family's reply reader: finds the key in the reply text (the first
// "key=" item, else the first occurrence anywhere); the value begins after
// the first "=" from there and ends before the next "<" (or at the end of
// the text). Copies it cut to width less one. 1 found; IPCAM_CMD_NO_VALUE_ER (destination emptied) when the
// key, or an "=" behind it, is missing; IPCAM_CMD_NULL_BUF_ER without a
// destination.
int32_t FindTagValue(std::string_view reply, std::string_view key, char* destination, size_t width);
int32_t FindTagValue(const IPCamCgiClient& client, std::string_view key, char* destination,
                     size_t width);
// The reply text of the client's last request, bounded by its buffer.
std::string_view ReplyText(const IPCamCgiClient& client);

// Runs the CGI-level handler of record->code (0x1001 to 0x1028) directly,
// as the API-level handlers do; IPCAM_CMD_UNKNOWN_ER for any other code.
int32_t RunNetworkCgi(NetworkCommandSet& commandSet, IPCamCgiClient& client,
                      IPCamCommandRecord* record);

// Typed form for the API-level handlers: sets the record's code first.
template <typename Record>
int32_t RunNetworkCgi(NetworkCommandSet& commandSet, IPCamCgiClient& client, int32_t code,
                      Record& record) {
  record.code = code;
  return RunNetworkCgi(commandSet, client, AsCommandRecord(&record));
}

// Empties a set record's fields and writes its code.
void InitSetMotionRecord(IPCamNetworkSetMotion* record);
void InitSetGpioRecord(IPCamNetworkSetGpio* record);

// The command set behind a handler's first argument.
inline NetworkCommandSet& AsNetwork(IPCamCommandSet* commandSet) {
  return *static_cast<NetworkCommandSet*>(commandSet);
}
