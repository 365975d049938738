#pragma once
// The check value that a device's own firmware puts into byte 19 of the
// "KOVA" header of every key frame and JPEG picture, by which the stream
// shows that it comes from that firmware.

#include <cstdint>

namespace ipcam {

inline constexpr uint32_t kKovaHeaderSize = 24;

// Covers header bytes 0 to 17 (size, frame kind, time, time zone, media type
// and frame rate, payload length) and the first 64 bytes of the payload (all
// of a shorter one), so that a frame whose size, time or start was altered
// no longer matches. The value is the 8-bit sum of those bytes plus 0xA5, so
// that a header whose byte 19 was simply left at zero fails on most frames.
uint8_t StreamCheckValue(const uint8_t* header, const uint8_t* payload, uint32_t length);

// Firmware from 1.06 on carries the check value.
bool FirmwareSignsStream(double firmwareVersion);

}  // namespace ipcam
