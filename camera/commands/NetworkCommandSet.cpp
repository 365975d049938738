/*
 * Builds the command map of one device family and runs commands through it. The constructor
 * registers the rows of the four family files beside a few reserved codes, and Execute looks up a
 * record's code, publishes the channel and camera model for the handlers, then dispatches. The
 * handlers send their requests through the client and pick values out of the reply text with
 * FindTagValue.
 */
#include "camera/commands/NetworkCommandSet.h"

#include <cstring>

#include "camera/IPCamContext.h"
#include "camera/commands/QueryText.h"

namespace {

int32_t DoNothing(IPCamCommandSet*, IPCamCgiClient*, IPCamCommandRecord*) { return 0; }
int32_t DoNothingFailed(IPCamCommandSet*, IPCamCgiClient*, IPCamCommandRecord*) { return -1; }

constexpr NetworkCommandRow kReservedCommands[] = {
    {IPCAM_CMD_RESERVED_1, &DoNothing, sizeof(IPCamCommandRecord)},
    {IPCAM_CMD_RESERVED_2, &DoNothing, sizeof(IPCamCommandRecord)},
    {IPCAM_CMD_RESERVED_257, &DoNothingFailed, sizeof(IPCamCommandRecord)},
    {IPCAM_CMD_RESERVED_258, &DoNothingFailed, sizeof(IPCamCommandRecord)},
};

}  // namespace

NetworkCommandSet::NetworkCommandSet() {
  for (auto rows : {std::span<const NetworkCommandRow>(kReservedCommands), NetworkVideoCommands(),
                    NetworkSettingsCommands(), NetworkPtzDvrCommands(), NetworkCgiCommands()}) {
    for (const NetworkCommandRow& row : rows) Register(row.code, row.handler, row.recordSize);
  }
}

NetworkCommandSet::~NetworkCommandSet() {
  // The commands still running use this object's fields through their
  // handlers: end them before the fields go.
  StopPendingCommands();
}

int32_t NetworkCommandSet::Execute(IPCamContext* context, IPCamCommandRecord* record, int32_t async) {
  if (!context || !record) return IPCAM_CMD_PARAM_ER;
  const IPCamCommandEntry* entry = Find(record->code);
  if (!entry) return IPCAM_CMD_UNKNOWN_ER;
  // Both stores come before Dispatch because the handlers read these fields instead of the
  // context. The mask keeps the low byte: a cameraType of 0x150 gives model 0x50, which is 80.
  channel.store(context->videoStream.load());
  cameraModel.store(context->cameraType.load() & 0xFF);
  return Dispatch(context, record, async, *entry, /*withFirmwareVersion=*/true);
}

std::string_view ReplyText(const IPCamCgiClient& client) {
  // The length is capped at the buffer's capacity, so a reply that fills it without a terminator
  // is still read within bounds.
  return std::string_view(client.Reply(), strnlen(client.Reply(), IPCamCgiClient::kReplyCapacity));
}

int32_t FindTagValue(std::string_view reply, std::string_view key, char* destination, size_t width) {
  if (!destination || width == 0) return IPCAM_CMD_NULL_BUF_ER;
  // An item "key=" is preferred to an earlier bare occurrence of the key, so
  // that "http_user1" does not read the value of "http_user10".
  size_t at = std::string_view::npos;
  for (size_t from = reply.find(key); from != std::string_view::npos; from = reply.find(key, from + 1)) {
    if (at == std::string_view::npos) at = from;
    if (from + key.size() < reply.size() && reply[from + key.size()] == '=') {
      at = from;
      break;
    }
  }
  // With no "key=" item, the first "=" after the bare key is used, whatever stands between them.
  size_t equals = at == std::string_view::npos ? at : reply.find('=', at);
  if (equals == std::string_view::npos) {
    destination[0] = '\0';
    return IPCAM_CMD_NO_VALUE_ER;
  }
  std::string_view value = reply.substr(equals + 1);
  // "Audio=1<br>" yields "1"; without a "<" find returns npos and the rest of the text is taken.
  value = value.substr(0, value.find('<'));
  ipcam::SetField(destination, width, value);
  return 1;
}

int32_t FindTagValue(const IPCamCgiClient& client, std::string_view key, char* destination,
                     size_t width) {
  return FindTagValue(ReplyText(client), key, destination, width);
}
