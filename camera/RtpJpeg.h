#pragma once
// Rebuilding JPEG headers for RTP/JPEG payloads: the packets carry only the
// scan data and a small payload header (type, quality factor, size, and
// optionally tables and a restart interval), from which the receiver writes
// a complete baseline JPEG header in front of the first fragment.

#include <cstddef>
#include <cstdint>

namespace ipcam {

class RtpJpegHeaderBuilder {
 public:
  // Payload header (8 bytes), restart marker header (4), table header (4).
  static constexpr uint32_t kMainHeaderSize = 8;
  static constexpr uint32_t kRestartHeaderSize = 4;
  static constexpr uint32_t kTableHeaderSize = 4;
  // Header bytes besides the quantisation tables' values (two DQT segments).
  static constexpr uint32_t kHeaderSizeWithoutTables = 495;
  static constexpr uint32_t kRestartSegmentSize = 6;

  // Reads the payload header of one packet. For a packet that starts a
  // picture, writes the JPEG header into header (capacity *headerLength)
  // and sets *headerLength to the bytes written; for a later fragment sets
  // it to 0. *dataOffset is where the scan data begins in the payload; it
  // is written even on failure. 1 success, 0 failure (short payload or
  // table data, table sizes the format does not define, a header larger
  // than the capacity). A width or height byte of 0 (a size above 2,040)
  // takes wideWidth or wideHeight, the size the session description gives,
  // or 2,048 when that is 0 too.
  int Rebuild(const uint8_t* payload, uint32_t length, uint8_t* header, uint32_t* headerLength,
              uint32_t* dataOffset, uint16_t wideWidth = 0, uint16_t wideHeight = 0) const;

  // Writes the header for two quantisation tables: tables holds table 0
  // then table 1, each 64 values (8-bit) or 128 bytes (16-bit, big-endian)
  // as precision bit 0 / bit 1 say. Returns the bytes written:
  // kHeaderSizeWithoutTables + the tables' size (+ kRestartSegmentSize
  // when restartInterval is not 0).
  size_t WriteHeader(uint8_t* out, int samplingBit, int width, int height, const uint8_t* tables,
                     uint32_t tableLength, uint16_t restartInterval, uint8_t precision = 0) const;

  // Writes one DHT segment and returns the position after it.
  uint8_t* WriteHuffmanTable(uint8_t* out, const uint8_t counts[16], const uint8_t* values,
                             int valueCount, int tableId, int tableClass) const;

  // The two 64-value tables for quality factor q (computed as 99 for q of
  // 100 or more).
  void ComputeTables(int q, uint8_t tables[128]) const;
};

// The library's one instance; it has no state, so any thread may use it.
extern const RtpJpegHeaderBuilder rtpJpegHeaderBuilder;

}  // namespace ipcam
