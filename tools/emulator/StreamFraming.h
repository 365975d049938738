#pragma once
// Wire forms of the GetNetwork.cgi family's own framings ("KOVA" video,
// "KVAD" audio, "3297" packets) and of the GetMyself.cgi family's picture
// stream, for the emulated devices and for tests that feed readers by hand.

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* out, const Bytes& more);
void Append(Bytes* out, const std::string& text);

struct KovaVideo {
  int width = 352;
  int height = 288;
  int kind = 0;       // 0 key frame, 1 and 2 other MPEG-4 frames
  int media = 1;      // 1 MPEG-4, 2 JPEG
  int frameRate = 25;
  uint32_t seconds = 1700000000;
  uint32_t milliseconds = 0;
  int timeZoneMinutes = 0;
  uint8_t motion = 0;  // 0 to 7
  uint8_t input = 0;   // 0 to 3
  bool negativeWidth = false;
  bool negativeHeight = false;
  int signCount = -1;   // bits 0-5 of byte 21; -1: the number of sign bits set
  bool badCheck = false;  // a check value that does not match
  int64_t lengthField = -1;  // written instead of the payload's length when >= 0
};

// The 24-byte header, with the check value of the payload.
Bytes KovaVideoHeader(const KovaVideo& v, const Bytes& payload);
// "KOVA", the header and the payload.
Bytes KovaFrame(const KovaVideo& v, const Bytes& payload);
// "KOVA" and a header whose length is 0.
Bytes KovaKeepAlive();

struct KvadAudio {
  uint32_t seconds = 1700000000;
  uint32_t milliseconds = 0;
  int codecIndex = 0;    // 0 to 15
  int channelIndex = 0;  // 0 to 3
  int bitsPerSample = 16;
  int sampleRate = 8000;
  int64_t lengthField = -1;
};
Bytes KvadBlock(const KvadAudio& a, const Bytes& payload);

struct PacketHead {
  uint8_t type = 1;
  uint32_t seconds = 1700000000;
  uint32_t milliseconds = 0;
  uint8_t headerLength = 20;  // bytes from the magic to the payload
  int64_t lengthField = -1;
  int clearMarker = -1;  // 0 to 6: leave out that marker bit
};
// "3297", the header, any extension (zero bytes) and the payload.
Bytes Packet(const PacketHead& p, const Bytes& payload);

struct PacketInfo {
  int videoMedia = 1;  // 0 to 15
  int timeZoneMinutes = 0;
  int maxUsers = 10;
  int width = 352;
  int height = 288;
  int frameRate = 25;
  bool negativeWidth = false;
  bool negativeHeight = false;
  int audioCodecIndex = 0;
  int channelIndex = 0;
  int bitsPerSample = 16;
  int sampleRateIndex = 0;  // 0 8,000 Hz ... 5 48,000 Hz
};
Bytes InfoSubHeader(const PacketInfo& i);  // 21 bytes
Bytes MotionSubHeader(uint16_t value);      // 6 bytes
Bytes InputSubHeader(uint16_t input, uint16_t level);
Bytes VideoLossSubHeader(uint16_t mask);    // 3 bytes
Bytes UsersSubHeader(uint8_t count);        // 2 bytes

// One JPEG picture followed by gap bytes and its "plai" trailer.
Bytes PictureWithTrailer(const Bytes& jpeg, char resolution, const uint8_t status[6],
                         const Bytes& gap = {});

}  // namespace emu
