#include "camera/commands/MyselfCommandSet.h"

#include "camera/IPCamContext.h"

namespace {

int32_t Succeed(IPCamCommandSet*, IPCamCgiClient*, IPCamCommandRecord*) { return 0; }
int32_t Refuse(IPCamCommandSet*, IPCamCgiClient*, IPCamCommandRecord*) { return -1; }

// Codes that do nothing in this family; the two audio codes have their
// record's size so that an asynchronous copy covers it.
constexpr MyselfCommandRow kFixedAnswers[] = {
    {IPCAM_CMD_RESERVED_1, Succeed, sizeof(IPCamCommandRecord)},
    {IPCAM_CMD_RESERVED_2, Succeed, sizeof(IPCamCommandRecord)},
    {IPCAM_CMD_GET_AUDIO, Succeed, sizeof(IPCamAudioParams)},
    {IPCAM_CMD_SET_AUDIO, Succeed, sizeof(IPCamAudioParams)},
    {IPCAM_CMD_RESERVED_257, Refuse, sizeof(IPCamCommandRecord)},
    {IPCAM_CMD_RESERVED_258, Refuse, sizeof(IPCamCommandRecord)},
};

}  // namespace

MyselfCommandSet::MyselfCommandSet() {
  for (auto rows : {std::span<const MyselfCommandRow>(kFixedAnswers), MyselfSettingsCommands(),
                    MyselfPtzDvrCommands(), MyselfCgiCommands()}) {
    for (const MyselfCommandRow& row : rows) Register(row.code, row.handler, row.recordSize);
  }
}

MyselfCommandSet::~MyselfCommandSet() { StopPendingCommands(); }

int32_t MyselfCommandSet::Execute(IPCamContext* context, IPCamCommandRecord* record, int32_t async) {
  // The same answer as the other family's.
  if (!context || !record) return IPCAM_CMD_PARAM_ER;
  const IPCamCommandEntry* entry = Find(record->code);
  if (!entry) return IPCAM_CMD_UNKNOWN_ER;
  // This family gives the client no firmware version.
  return Dispatch(context, record, async, *entry, false);
}
