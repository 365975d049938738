#pragma once
// Command records: a signed 32-bit code followed by the code's payload.
// Packed, little-endian, text fields NUL-terminated in fixed widths.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct IPCamCommandRecord {
  int32_t code;
  // The payload follows the code directly.
  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this) + sizeof(int32_t); }
  const uint8_t* Payload() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(int32_t); }
};
#pragma pack(pop)
static_assert(sizeof(IPCamCommandRecord) == 4);
