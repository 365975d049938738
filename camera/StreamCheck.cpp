/*
 * Adds a frame's leading bytes into a one-byte check value, and tells by firmware version whether
 * one is expected.
 */
#include "camera/StreamCheck.h"

namespace ipcam {

uint8_t StreamCheckValue(const uint8_t* header, const uint8_t* payload, uint32_t length) {
  constexpr uint32_t kHeaderBytes = 18;
  constexpr uint32_t kPayloadBytes = 64;
  uint32_t sum = 0xA5;
  for (uint32_t i = 0; i < kHeaderBytes; ++i) sum += header[i];
  const uint32_t n = length < kPayloadBytes ? length : kPayloadBytes;
  for (uint32_t i = 0; i < n; ++i) sum += payload[i];
  // The sum is at most 165 + 82 * 255 = 21075, so only this cast wraps it.
  return static_cast<uint8_t>(sum);
}

bool FirmwareSignsStream(double firmwareVersion) { return firmwareVersion >= 1.06; }

}  // namespace ipcam
