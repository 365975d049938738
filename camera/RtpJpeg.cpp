/*
 * Turns the payload header of an RTP/JPEG packet into a JPEG header that can stand directly before
 * the scan data. Rebuild steps an offset past each optional part and, for a picture's first
 * fragment, takes the quantisation tables from the packet or has them computed from the quality
 * factor. It checks the output capacity once, then WriteHeader emits the segments in order through
 * copies that check no bounds. The constant tables are reordered and checked at compile time, and
 * no call changes shared state.
 */
#include "camera/RtpJpeg.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ipcam {

const RtpJpegHeaderBuilder rtpJpegHeaderBuilder;

namespace {

// Luminance and chrominance quantisation tables of the JPEG standard
// (Annex K.1 and K.2), in natural (row-major) order.
constexpr uint8_t kLuminanceNatural[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominanceNatural[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Natural position of the k-th coefficient in zigzag order.
constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// DQT segments carry their values in zigzag order.
constexpr std::array<uint8_t, 128> MakeBaseTables() {
  std::array<uint8_t, 128> t{};
  for (int k = 0; k < 64; ++k) {
    t[k] = kLuminanceNatural[kZigzag[k]];
    t[64 + k] = kChrominanceNatural[kZigzag[k]];
  }
  return t;
}
constexpr std::array<uint8_t, 128> kBaseTables = MakeBaseTables();
// The third value shows the reordering: zigzag position 2 maps to natural index 8, which holds 12,
// while natural index 2 holds 10.
static_assert(kBaseTables[0] == 16 && kBaseTables[1] == 11 && kBaseTables[2] == 12);

// Huffman tables of the JPEG standard (Annex K.3).
constexpr uint8_t kLumDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kLumDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kChromDcCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kChromDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kLumAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kLumAcValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChromAcCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kChromAcValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr int Sum(const uint8_t (&counts)[16]) {
  int s = 0;
  for (uint8_t c : counts) s += c;
  return s;
}
// WriteHeader passes 12 and 162 as literal value counts. With any other sum, a segment's length
// would disagree with its counts and the table could not be decoded.
static_assert(Sum(kLumDcCounts) == 12 && Sum(kChromDcCounts) == 12);
static_assert(Sum(kLumAcCounts) == 162 && Sum(kChromAcCounts) == 162);

constexpr uint8_t kApp0[18] = {0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                               0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
constexpr uint8_t kStartOfScan[14] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00,
                                      0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};

// Bit 0 of precision belongs to table 0 and bit 1 to table 1; a set bit means 64 values of two
// bytes. Precision 2 gives 64, then 128 bytes.
uint32_t TableSize(uint8_t precision, int table) { return (precision >> table) & 1 ? 128 : 64; }

uint8_t* Put(uint8_t* out, const uint8_t* bytes, size_t n) {
  std::memcpy(out, bytes, n);
  return out + n;
}

}  // namespace

void RtpJpegHeaderBuilder::ComputeTables(int q, uint8_t tables[128]) const {
  // Keeps the divisor above 0 for q 0 and caps q at 99, where the scale is 2; at 100 it would be
  // 0.
  const int factor = std::clamp(q, 1, 99);
  const int scale = q < 50 ? 5000 / factor : 200 - 2 * factor;
  for (int i = 0; i < 128; ++i) {
    // Adding 50 rounds to nearest: 16 at q 75 (scale 50) gives 850 / 100 = 8. At q 99 the same 16
    // gives 82 / 100 = 0, which the lower clamp lifts to 1, as a quantiser of 0 is unusable; the
    // upper clamp keeps the value in a byte.
    tables[i] = static_cast<uint8_t>(std::clamp((kBaseTables[i] * scale + 50) / 100, 1, 255));
  }
}

// The segment length counts its own two bytes, the class and id byte, the 16 counts and the
// values: 181 for 162 values. Its high byte is fixed at 0, so valueCount may be at most 236.
uint8_t* RtpJpegHeaderBuilder::WriteHuffmanTable(uint8_t* out, const uint8_t counts[16],
                                                 const uint8_t* values, int valueCount, int tableId,
                                                 int tableClass) const {
  *out++ = 0xFF;
  *out++ = 0xC4;
  *out++ = 0;
  *out++ = static_cast<uint8_t>(3 + 16 + valueCount);
  *out++ = static_cast<uint8_t>(tableClass * 16 + tableId);
  out = Put(out, counts, 16);
  return Put(out, values, static_cast<size_t>(valueCount));
}

// The fixed parts add up to kHeaderSizeWithoutTables: 2 + 18 + 2 * 5 + 19 + 2 * 33 + 2 * 183 + 14
// = 495. A segment added or resized here must change that constant too, or Rebuild's capacity
// check no longer holds.
size_t RtpJpegHeaderBuilder::WriteHeader(uint8_t* out, int samplingBit, int width, int height,
                                         const uint8_t* tables, uint32_t tableLength,
                                         uint16_t restartInterval, uint8_t precision) const {
  uint8_t* const start = out;
  *out++ = 0xFF;
  *out++ = 0xD8;
  out = Put(out, kApp0, sizeof(kApp0));
  if (restartInterval != 0) {
    const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(restartInterval >> 8),
                            static_cast<uint8_t>(restartInterval)};
    out = Put(out, dri, sizeof(dri));
  }
  // Two tables always: the caller has checked that tableLength is the sum
  // of their sizes.
  uint32_t used = 0;
  for (int t = 0; t < 2; ++t) {
    const uint32_t size = TableSize(precision, t);
    // The length covers itself and the last byte, so 64 gives 67 and 128 gives 131, both within
    // one byte. A 16-bit table 1 has 0x11 as its last byte.
    const uint8_t dqt[5] = {0xFF, 0xDB, 0x00, static_cast<uint8_t>(size + 3),
                            static_cast<uint8_t>(((precision >> t) & 1) << 4 | t)};
    out = Put(out, dqt, sizeof(dqt));
    out = Put(out, tables + used, size);
    used += size;
  }
  (void)tableLength;
  // Height goes before width, high byte first. samplingBit picks luminance sampling of 2 by 2
  // (0x22) or 2 across by 1 down (0x21).
  const uint8_t sof[19] = {0xFF, 0xC0, 0x00, 0x11, 0x08,
                           static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                           static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                           0x03, 0x01, static_cast<uint8_t>(samplingBit ? 0x22 : 0x21), 0x00,
                           0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
  out = Put(out, sof, sizeof(sof));
  out = WriteHuffmanTable(out, kLumDcCounts, kLumDcValues, 12, 0, 0);
  out = WriteHuffmanTable(out, kLumAcCounts, kLumAcValues, 162, 0, 1);
  out = WriteHuffmanTable(out, kChromDcCounts, kChromDcValues, 12, 1, 0);
  out = WriteHuffmanTable(out, kChromAcCounts, kChromAcValues, 162, 1, 1);
  // Must come last: the scan data is appended right behind it.
  out = Put(out, kStartOfScan, sizeof(kStartOfScan));
  return static_cast<size_t>(out - start);
}

// On failure *headerLength keeps its value, while *dataOffset shows the end of the last part
// accepted. The subtraction length - offset cannot wrap, because each step checks the length
// before moving offset.
int RtpJpegHeaderBuilder::Rebuild(const uint8_t* payload, uint32_t length, uint8_t* header,
                                  uint32_t* headerLength, uint32_t* dataOffset, uint16_t wideWidth,
                                  uint16_t wideHeight) const {
  *dataOffset = 0;
  if (!payload || length < kMainHeaderSize) return 0;
  uint32_t offset = kMainHeaderSize;
  *dataOffset = offset;
  const uint32_t fragmentOffset =
      uint32_t{payload[1]} << 16 | uint32_t{payload[2]} << 8 | payload[3];
  const uint8_t type = payload[4];
  const uint8_t q = payload[5];
  // 0 stands for any size above 2,040, which only the session knows.
  const int width = payload[6] ? payload[6] * 8 : wideWidth ? wideWidth : 2048;
  const int height = payload[7] ? payload[7] * 8 : wideHeight ? wideHeight : 2048;

  uint16_t restartInterval = 0;
  if (type >= 64) {
    if (length < kMainHeaderSize + kRestartHeaderSize) return 0;
    restartInterval = static_cast<uint16_t>(payload[8] << 8 | payload[9]);
    offset += kRestartHeaderSize;
    *dataOffset = offset;
  }

  // A later fragment carries no tables and needs no output room, so header may be null here.
  if (fragmentOffset != 0) {
    *headerLength = 0;
    return 1;
  }

  uint8_t computed[128];
  const uint8_t* tables = nullptr;
  uint32_t tableLength = 0;
  uint8_t precision = 0;
  if (q >= 128) {
    if (length - offset < kTableHeaderSize) return 0;
    if (payload[offset] == 0) {
      const uint8_t givenPrecision = payload[offset + 1];
      const uint32_t given = uint32_t{payload[offset + 2]} << 8 | payload[offset + 3];
      offset += kTableHeaderSize;
      *dataOffset = offset;
      if (length - offset < given) return 0;
      if (given != 0) {
        // Only two whole tables, 8 or 16 bits each, make a header that
        // decodes; any other size would leave a table short or undefined.
        if (given != TableSize(givenPrecision, 0) + TableSize(givenPrecision, 1)) return 0;
        tables = payload + offset;
        tableLength = given;
        precision = givenPrecision & 3;
        // With no restart header and two 8-bit tables, the scan data begins at 8 + 4 + 128 = 140.
        offset += given;
        *dataOffset = offset;
      }
    }
  }
  // Also reached when q is 128 or more but no tables were taken from the packet; ComputeTables
  // then works with 99.
  if (!tables) {
    ComputeTables(q, computed);
    tables = computed;
    tableLength = sizeof(computed);
  }

  const uint32_t needed = kHeaderSizeWithoutTables + tableLength +
                          (restartInterval != 0 ? kRestartSegmentSize : 0);
  // Computed tables need 495 + 128 = 623 bytes, or 629 with a restart interval; two 16-bit tables
  // need 751 without one. This must precede WriteHeader, which does not know the capacity.
  if (!header || needed > *headerLength) return 0;
  const size_t written = WriteHeader(header, type & 1, width, height, tables, tableLength,
                                     restartInterval, precision);
  *headerLength = static_cast<uint32_t>(written);
  return 1;
}

}  // namespace ipcam
