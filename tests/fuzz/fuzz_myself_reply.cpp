// Feeds the GetMyself.cgi family's reply readers (the key/value tables, the
// status block and what codes 3, 7 and 9 make of it, the user list, the
// stream authorization, the version, PTZ, DVR, CCD and output readers)
// arbitrary replies from a real socket, through the command set as a caller
// reaches them.
//
// Input: the command code (2 bytes, little-endian), a flags byte (bits 0-2
// how the reply is split, bit 3 asks the user list for privileges, bits 5-6
// the DVR type), then the device's reply, which answers every request the
// command makes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "camera/IPCamContext.h"
#include "camera/commands/MyselfCommandSet.h"
#include "tests/fuzz/LoopbackPeer.h"

namespace {

const MyselfCommandRow* FindRow(int32_t code) {
  for (auto rows : {MyselfCgiCommands(), MyselfSettingsCommands(), MyselfPtzDvrCommands()})
    for (const MyselfCommandRow& row : rows)
      if (row.code == code) return &row;
  return nullptr;
}

void CheckUserList(IPCamMyselfUserList* list) {
  if (list->count > static_cast<uint32_t>(kMyselfUserCount)) __builtin_trap();
  for (uint32_t i = 0; i < list->count; ++i) {
    if (!list->names[i] || !list->privileges[i]) __builtin_trap();
    if (strnlen(list->names[i], kMyselfUserNameSize) >= kMyselfUserNameSize) __builtin_trap();
    if (strnlen(list->privileges[i], kMyselfPrivilegeSize) >= kMyselfPrivilegeSize) __builtin_trap();
  }
  ReleaseMyselfUserList(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t code = data[0] | (data[1] << 8);
  const uint8_t flags = data[2];
  const MyselfCommandRow* row = FindRow(code);
  if (!row) return 0;

  const uint16_t port = fuzz::ServeReply(data + 3, size - 3, flags);
  static IPCamContext* context = [port] {
    auto* made = new IPCamContext("127.0.0.1", port, "admin", "secret", 0, IPCAM_PROTOCOL_MYSELF);
    made->SetCameraIp("127.0.0.1");
    return made;
  }();
  static constexpr int32_t kDvrTypes[] = {0, 4, 8, 16};
  context->dvrKind.store(kDvrTypes[(flags >> 5) & 3]);
  MyselfCommandSet set;
  set.dvrType.store(kDvrTypes[(flags >> 5) & 3]);

  // Exactly the record's size, so that a write beyond it shows.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[row->recordSize]());
  auto* record = reinterpret_cast<IPCamCommandRecord*>(bytes.get());
  record->code = code;
  if (code == IPCAM_MYSELF_GET_USER) {
    auto* list = reinterpret_cast<IPCamMyselfUserList*>(bytes.get());
    list->showPrivilege = (flags & 0x08) ? 1 : (flags & 0x10) ? 2 : 0;
  }
  set.Execute(context, record, 0);
  if (code == IPCAM_MYSELF_GET_USER) CheckUserList(reinterpret_cast<IPCamMyselfUserList*>(bytes.get()));
  return 0;
}
