// Reads arbitrary text as a GetNetwork.cgi family reply: every key that the
// family's handlers look up, into fields of the widths they use, and the
// numbers read from them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "camera/commands/NetworkCommandSet.h"
#include "camera/commands/QueryText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  static constexpr std::string_view kKeys[] = {"Name", ">Mode", ">Format", "PName00", "http_user1", "dvr_channel",
                                               "Version", "", "=", "<"};
  for (std::string_view key : kKeys) {
    for (size_t width : {size_t{1}, size_t{4}, size_t{40}}) {
      char field[41];
      std::memset(field, 'x', sizeof(field));
      field[width] = '#';
      int32_t result = FindTagValue(reply, key, field, width);
      if (field[width] != '#' || strnlen(field, width) >= width) __builtin_trap();
      if (result != 1 && result != IPCAM_CMD_NO_VALUE_ER) __builtin_trap();
      (void)ipcam::ParseLeadingInt(ipcam::FieldText(field, width));
      (void)ipcam::ParseDigits(ipcam::FieldText(field, width));
    }
  }
  std::string query;
  (void)ipcam::AppendQueryValue(query, reply);
  return 0;
}
