#pragma once
// Pieces shared by the readers of the devices' own framings ("KOVA"/"KVAD",
// "3297" packets, the JPEG picture stream and PCM audio).

#include <cstdint>
#include <cstring>
#include <mutex>

#include "camera/ByteSource.h"
#include "camera/IPCam.h"
#include "platform/Clock.h"

namespace ipcam {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline bool IsMagic(const uint8_t* bytes, const char* magic) { return std::memcmp(bytes, magic, 4) == 0; }

// The start code that ends every video record of the device framings.
inline constexpr uint8_t kVideoEndCode[4] = {0x00, 0x00, 0x01, 0xF8};

enum class MagicRead {
  kArrived,  // four bytes are in the buffer
  kNothing,  // not a byte within the time-out; the stream is where it was
  kBroken,   // error, end of stream, or a time-out after part of the magic
};

// Reads a 4-byte magic where a time-out may leave the stream open. The first
// byte is read alone, so that a time-out either took nothing (kNothing) or
// is known to have cut into the magic (kBroken): the stream is never read on
// from a position it lost.
MagicRead ReadMagic(ByteSource& source, uint8_t* magic, int32_t timeoutMs);

// Serialises the session thread's and the audio worker's updates of a
// context's stream information (each reader changes its own words of the
// one record).
std::mutex& StreamInfoMutex(IPCamContext* context);

// The bit of a stream in a per-stream mask of 16 bits; 0 for an index
// outside 0 to 15, which names no stream.
inline uint32_t StreamMaskBit(int32_t streamIndex) {
  return streamIndex >= 0 && streamIndex <= 15 ? (1u << streamIndex) : 0u;
}

IPCamFrame* NewRecord(uint32_t type, uint32_t length, platform::FileTime time);
void FreeRecord(IPCamFrame* record);
// A record of the first n payload bytes of another (same type and time); the
// old record is freed. Null (and the old one freed) when out of memory.
IPCamFrame* CutRecord(IPCamFrame* record, uint32_t n);

}  // namespace ipcam
