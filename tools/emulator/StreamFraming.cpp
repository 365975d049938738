/*
 * Builds the byte sequences the emulated streams send, each returned as a buffer of its own.
 * Numbers go out little-endian, and fields that share a word are masked to their width first, so
 * an oversized value loses its high bits instead of spilling into its neighbour. The frame
 * builders put a four-character magic, a header and the payload together, while the sub-header
 * builders make payloads for Packet(). Some fields can be set to contradict the payload, which
 * gives tests their faulty frames.
 */
#include "tools/emulator/StreamFraming.h"

#include "camera/StreamCheck.h"

namespace emu {
namespace {

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void Append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }
void Append(Bytes* out, const std::string& text) { out->insert(out->end(), text.begin(), text.end()); }

Bytes KovaVideoHeader(const KovaVideo& v, const Bytes& payload) {
  Bytes h(ipcam::kKovaHeaderSize, 0);
  Put16(&h[0], static_cast<uint32_t>(v.width) & 0x0FFF);
  // Height takes the low 12 bits and the kind the top 4: height 288 with kind 2 gives 0x2120.
  Put16(&h[2], (static_cast<uint32_t>(v.height) & 0x0FFF) | (static_cast<uint32_t>(v.kind & 0xF) << 12));
  Put32(&h[4], v.seconds);
  Put16(&h[8], v.milliseconds);
  // Negative offsets keep their low 12 bits in two's complement: -60 becomes 0xFC4.
  Put16(&h[10], static_cast<uint32_t>(v.timeZoneMinutes) & 0x0FFF);
  // Media in bits 0 to 2, frame rate above it: media 1 at 25 frames gives 0xC9.
  h[13] = static_cast<uint8_t>((v.media & 0x07) | ((v.frameRate & 0x1F) << 3));
  Put32(&h[14], v.lengthField >= 0 ? static_cast<uint32_t>(v.lengthField) : static_cast<uint32_t>(payload.size()));
  h[18] = static_cast<uint8_t>((v.motion & 0x07) | ((v.input & 0x03) << 3));
  const int signs = (v.negativeWidth ? 1 : 0) + (v.negativeHeight ? 1 : 0);
  // A negative width alone gives 0x81: its flag plus a count of one.
  h[21] = static_cast<uint8_t>((v.negativeWidth ? 0x80 : 0) | (v.negativeHeight ? 0x40 : 0) |
                               ((v.signCount >= 0 ? v.signCount : signs) & 0x3F));
  // Has to come after the other fields, since the header is part of the input; byte 19 itself is
  // still 0 at this point. The real payload size is used even when lengthField says otherwise.
  h[19] = ipcam::StreamCheckValue(h.data(), payload.data(), static_cast<uint32_t>(payload.size()));
  // XOR with a non-zero value makes the byte differ from the right one in every case.
  if (v.badCheck) h[19] ^= 0x5A;
  return h;
}

Bytes KovaFrame(const KovaVideo& v, const Bytes& payload) {
  Bytes out;
  Append(&out, std::string("KOVA"));
  Append(&out, KovaVideoHeader(v, payload));
  Append(&out, payload);
  return out;
}

Bytes KovaKeepAlive() {
  KovaVideo v;
  v.lengthField = 0;
  return KovaFrame(v, {});
}

Bytes KvadBlock(const KvadAudio& a, const Bytes& payload) {
  Bytes out;
  Append(&out, std::string("KVAD"));
  uint8_t h[16] = {};
  Put32(h, a.seconds);
  Put16(h + 4, (a.milliseconds & 0x0FFF) | (static_cast<uint32_t>(a.codecIndex & 0xF) << 12));
  // Channel index in the low 2 bits, sample size above: index 0 with 16 bits gives 0x40.
  h[6] = static_cast<uint8_t>((a.channelIndex & 0x03) | ((a.bitsPerSample & 0x3F) << 2));
  Put16(h + 7, static_cast<uint32_t>(a.sampleRate));
  Put32(h + 9, a.lengthField >= 0 ? static_cast<uint32_t>(a.lengthField) : static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), h, h + 16);
  Append(&out, payload);
  return out;
}

Bytes Packet(const PacketHead& p, const Bytes& payload) {
  Bytes out;
  Append(&out, std::string("3297"));
  uint8_t h[16] = {};
  h[0] = p.headerLength;
  h[1] = p.type;
  const uint32_t length = p.lengthField >= 0 ? static_cast<uint32_t>(p.lengthField) : static_cast<uint32_t>(payload.size());
  // Marker bits sit at 0, 14 and 31, with the milliseconds in bits 1 to 10 and the upper half of
  // the seconds in bits 15 to 30. The lower half follows in its own field: 1700000000 is
  // 0x6553F100 and splits into 0x6553 and 0xF100.
  uint32_t time = 1u | ((p.milliseconds & 0x3FF) << 1) | (1u << 14) | (((p.seconds >> 16) & 0xFFFF) << 15) | (1u << 31);
  uint32_t len = 1u | ((length & 0xFFFFFF) << 1) | (1u << 31);
  uint32_t m1 = 0x8000, m2 = 0x8000;
  // Clears one of the seven marker bits; the default of -1 leaves all of them set.
  switch (p.clearMarker) {
    case 0: time &= ~1u; break;
    case 1: time &= ~(1u << 14); break;
    case 2: time &= ~(1u << 31); break;
    case 3: len &= ~1u; break;
    case 4: len &= ~(1u << 31); break;
    case 5: m1 = 0; break;
    case 6: m2 = 0; break;
    default: break;
  }
  Put32(h + 2, time);
  Put16(h + 6, p.seconds & 0xFFFF);
  Put32(h + 8, len);
  Put16(h + 12, m1);
  Put16(h + 14, m2);
  out.insert(out.end(), h, h + 16);
  // Magic and header make 20 bytes, so a headerLength of 24 adds 4 zeros. A smaller value changes
  // only the length byte, not what is sent.
  if (p.headerLength > 20) out.insert(out.end(), p.headerLength - 20u, 0);
  Append(&out, payload);
  return out;
}

Bytes InfoSubHeader(const PacketInfo& i) {
  Bytes s(21, 0);
  s[6] = static_cast<uint8_t>(i.videoMedia & 0x0F);
  Put16(&s[7], static_cast<uint32_t>(static_cast<uint16_t>(i.timeZoneMinutes)));
  s[9] = static_cast<uint8_t>(i.maxUsers & 0x7F);
  Put16(&s[10], static_cast<uint32_t>(i.width));
  Put16(&s[12], static_cast<uint32_t>(i.height));
  // Frame rate in bits 9 to 16, with the sign flags for height and width just above.
  Put32(&s[14], ((static_cast<uint32_t>(i.frameRate) & 0xFF) << 9) | (i.negativeHeight ? 1u << 17 : 0) |
                    (i.negativeWidth ? 1u << 18 : 0));
  s[18] = static_cast<uint8_t>(i.audioCodecIndex);
  s[19] = static_cast<uint8_t>((i.channelIndex & 0x03) | ((i.bitsPerSample & 0x3F) << 2));
  s[20] = static_cast<uint8_t>(i.sampleRateIndex & 0x7F);
  return s;
}

Bytes MotionSubHeader(uint16_t value) {
  Bytes s(6, 0);
  Put16(&s[0], value);
  return s;
}

Bytes InputSubHeader(uint16_t input, uint16_t level) {
  Bytes s(6, 0);
  Put16(&s[0], input);
  Put16(&s[3], level);
  return s;
}

Bytes VideoLossSubHeader(uint16_t mask) {
  Bytes s(3, 0);
  Put16(&s[0], mask);
  return s;
}

Bytes UsersSubHeader(uint8_t count) { return Bytes{count, 0}; }

Bytes PictureWithTrailer(const Bytes& jpeg, char resolution, const uint8_t status[6], const Bytes& gap) {
  Bytes out = jpeg;
  Append(&out, gap);
  Append(&out, std::string("plai"));
  // These 5 zeros precede the 82-byte trailer, so counted from the "p" of the magic the resolution
  // is at offset 30 and the status bytes at 69 to 74.
  out.insert(out.end(), 5, 0);
  Bytes trailer(82, 0);
  trailer[21] = static_cast<uint8_t>(resolution);
  for (int i = 0; i < 6; ++i) trailer[60 + i] = status[i];
  Append(&out, trailer);
  return out;
}

}  // namespace emu
