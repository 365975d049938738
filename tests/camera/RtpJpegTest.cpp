/*
 * Tests how a JPEG header is rebuilt from an RTP/JPEG payload, first on its own and then through
 * the whole reader. The first tests hand-build payloads and look at return values, lengths and
 * single bytes of the header. The later ones encode a picture, cut it into packets, feed them as
 * interleaved frames to ReadInterleavedFrame and decode what the recording camera received.
 * Comparing decoded pixels proves that tables, sampling, size and scan data fit together, which
 * byte checks alone would not.
 */
#include "camera/RtpJpeg.h"

#include <gtest/gtest.h>

#include "camera/RtpReader.h"
#include "tests/camera/RtspTestSupport.h"

namespace {

using ipcam::rtpJpegHeaderBuilder;
using rtsptest::RecordingCamera;

// Builds the 8-byte main header and puts `rest` behind it. The fragment offset takes three bytes,
// high byte first: 1400 becomes 00 05 78. Width and height are in units of 8 pixels, so 80 and 60
// mean 640 by 480.
std::vector<uint8_t> Payload(uint32_t fragmentOffset, uint8_t type, uint8_t q, uint8_t w, uint8_t h,
                             std::vector<uint8_t> rest = {}) {
  const uint8_t head[8] = {0, uint8_t(fragmentOffset >> 16), uint8_t(fragmentOffset >> 8),
                           uint8_t(fragmentOffset), type, q, w, h};
  std::vector<uint8_t> p(head, head + 8);
  p.resize(8 + rest.size());
  std::copy(rest.begin(), rest.end(), p.begin() + 8);
  return p;
}

// The length field and the number of data bytes are separate arguments, so a case can announce 128
// bytes and supply 127. The data runs from 1 to 200 and so holds no zero.
std::vector<uint8_t> TableHeader(uint8_t mbz, uint8_t precision, uint16_t length, size_t dataBytes) {
  std::vector<uint8_t> t = {mbz, precision, uint8_t(length >> 8), uint8_t(length)};
  for (size_t i = 0; i < dataBytes; ++i) t.push_back(uint8_t(1 + i % 200));
  return t;
}

// One payload with the expected outcome. `capacity` goes in through the same variable that returns
// the header length, which is why failing cases expect the capacity back unchanged.
struct RebuildCase {
  const char* name;
  std::vector<uint8_t> payload;
  uint32_t capacity;
  int result;
  uint32_t headerLength;
  uint32_t dataOffset;
};

TEST(RtpJpegRebuild, HeaderLengthAndDataOffset) {
  // A restart interval of 8 in the first two bytes. Types 64 and up, such as 65, carry this 4-byte
  // header after the main one.
  const std::vector<uint8_t> restart = {0x00, 0x08, 0xFF, 0xFF};
  std::vector<uint8_t> restartAndTables = restart;
  const auto tables = TableHeader(0, 0, 128, 128);
  restartAndTables.insert(restartAndTables.end(), tables.begin(), tables.end());
  // The length 623 is SOI 2, APP0 18, two DQT of 69, SOF0 19, four Huffman segments of 33, 33, 183
  // and 183, and SOS 14. A restart interval adds a 6-byte DRI: 629. A 16-bit luminance table takes
  // 128 bytes instead of 64, so the table data is 192 and not 128: 495 + 192 = 687. Data offsets
  // add up the headers skipped, as in 8 + 4 + 4 + 128 = 144 for restart and tables. A later
  // fragment needs no JPEG header, hence length 0.
  const std::vector<RebuildCase> cases = {
      {"later fragment", Payload(1400, 1, 50, 40, 30, {1, 2, 3}), 1024, 1, 0, 8},
      {"later fragment with restart header", Payload(1400, 65, 50, 40, 30, restart), 1024, 1, 0, 12},
      {"computed tables", Payload(0, 1, 50, 80, 60), 1024, 1, 623, 8},
      {"restart interval", Payload(0, 65, 50, 80, 60, restart), 1024, 1, 629, 12},
      {"in-band tables", Payload(0, 1, 255, 80, 60, TableHeader(0, 0, 128, 128)), 1024, 1, 623, 140},
      {"in-band tables and restart", Payload(0, 65, 255, 80, 60, restartAndTables), 1024, 1, 629, 144},
      {"16-bit luminance table", Payload(0, 1, 255, 80, 60, TableHeader(0, 1, 192, 192)), 1024, 1,
       495 + 192, 8 + 4 + 192},
      {"table header not zero: computed", Payload(0, 1, 255, 80, 60, TableHeader(1, 0, 128, 128)),
       1024, 1, 623, 8},
      {"table length 0: computed", Payload(0, 1, 200, 80, 60, TableHeader(0, 0, 0, 0)), 1024, 1, 623,
       12},
      {"seven bytes", {0, 0, 0, 0, 1, 50, 80}, 1024, 0, 1024, 0},
      {"restart header cut", Payload(0, 65, 50, 80, 60, {0, 8}), 1024, 0, 1024, 8},
      {"table header cut", Payload(0, 1, 255, 80, 60, {0, 0, 0}), 1024, 0, 1024, 8},
      {"table data cut", Payload(0, 1, 255, 80, 60, TableHeader(0, 0, 128, 127)), 1024, 0, 1024, 12},
      {"one table only", Payload(0, 1, 255, 80, 60, TableHeader(0, 0, 64, 64)), 1024, 0, 1024, 12},
      {"odd table length", Payload(0, 1, 255, 80, 60, TableHeader(0, 0, 129, 129)), 1024, 0, 1024, 12},
      {"precision and length disagree", Payload(0, 1, 255, 80, 60, TableHeader(0, 3, 128, 128)), 1024, 0,
       1024, 12},
      {"capacity too small", Payload(0, 1, 50, 80, 60), 622, 0, 622, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler shows afterwards which bytes were touched.
    std::vector<uint8_t> header(1024, 0xEE);
    uint32_t headerLength = c.capacity;
    // A value that no case expects, so the offset must have been written even where the call
    // fails.
    uint32_t dataOffset = 99;
    EXPECT_EQ(rtpJpegHeaderBuilder.Rebuild(c.payload.data(), uint32_t(c.payload.size()), header.data(),
                                           &headerLength, &dataOffset),
              c.result);
    EXPECT_EQ(headerLength, c.headerLength);
    EXPECT_EQ(dataOffset, c.dataOffset);
    if (c.result == 1 && c.headerLength > 0) {
      // Exactly the reported bytes were written, ending with the scan header.
      EXPECT_EQ(header[c.headerLength - 14], 0xFF);
      // The scan header for three components is 14 bytes long: the marker FF DA, then a segment of
      // 12.
      EXPECT_EQ(header[c.headerLength - 13], 0xDA);
      // The byte just past the reported length must still be filler.
      EXPECT_EQ(header[c.headerLength], 0xEE);
    }
    if (c.result == 0) {
      EXPECT_EQ(header[0], 0xEE);
    }
  }
}

TEST(RtpJpegRebuild, TablesFromQuality) {
  struct Case {
    int q;
    uint8_t first;
    bool all255;
  };
  // Quality 50 gives the base value 16. Quality 80 scales it by 200 - 2 * 80 = 40 percent: (16 *
  // 40 + 50) / 100 = 6. Quality 99 scales by 2 percent, which rounds to 0 and is raised to 1, and
  // at quality 1 the entries hit the ceiling of 255. Out-of-range 0 and 128 are expected to match
  // 1 and 99.
  for (const Case& c : {Case{50, 16, false}, Case{0, 255, true}, Case{1, 255, true}, Case{99, 1, false},
                        Case{80, 6, false}, Case{128, 1, false}}) {
    SCOPED_TRACE(c.q);
    uint8_t tables[128];
    rtpJpegHeaderBuilder.ComputeTables(c.q, tables);
    EXPECT_EQ(tables[0], c.first);
    if (c.all255) {
      for (uint8_t v : tables) EXPECT_EQ(v, 255);
    }
  }
  uint8_t tables[128];
  rtpJpegHeaderBuilder.ComputeTables(50, tables);
  // The luminance table fills entries 0 to 63, the chrominance table 64 to 127.
  EXPECT_EQ(tables[64], 17);  // chrominance starts at 17
  EXPECT_EQ(tables[127], 99);
}

TEST(RtpJpegRebuild, FrameHeaderCarriesSizeAndSampling) {
  struct Case {
    uint8_t type, w, h;
    int width, height;
    uint8_t sampling;
  };
  // Type 1 is 4:2:0, sampling 0x22; type 0 is 4:2:2, sampling 0x21. A size byte of 0 comes out as
  // 2048, since no real size could be 0.
  for (const Case& c : {Case{1, 80, 60, 640, 480, 0x22}, Case{0, 40, 30, 320, 240, 0x21},
                        Case{0, 0, 0, 2048, 2048, 0x21}}) {
    const auto payload = Payload(0, c.type, 50, c.w, c.h);
    uint8_t header[1024];
    uint32_t length = sizeof header;
    uint32_t offset = 0;
    ASSERT_EQ(rtpJpegHeaderBuilder.Rebuild(payload.data(), uint32_t(payload.size()), header, &length, &offset), 1);
    // SOF0 follows SOI, APP0 and the two DQT segments.
    const uint8_t* sof = header + 2 + 18 + 69 + 69;
    ASSERT_EQ(sof[0], 0xFF);
    ASSERT_EQ(sof[1], 0xC0);
    // Within SOF0 the marker, length and precision take five bytes, then come height and width,
    // high byte first. The component count is at 9, and the first component's id and sampling are
    // at 10 and 11.
    EXPECT_EQ(sof[5] << 8 | sof[6], c.height);
    EXPECT_EQ(sof[7] << 8 | sof[8], c.width);
    EXPECT_EQ(sof[11], c.sampling);
  }
  // A restart interval goes right after APP0.
  const auto payload = Payload(0, 65, 50, 80, 60, {0x00, 0x08, 0xFF, 0xFF});
  uint8_t header[1024];
  uint32_t length = sizeof header;
  uint32_t offset = 0;
  ASSERT_EQ(rtpJpegHeaderBuilder.Rebuild(payload.data(), uint32_t(payload.size()), header, &length, &offset), 1);
  // Marker FF DD, segment length 4, interval 8. It sits at 20, behind the 2 bytes of SOI and 18 of
  // APP0.
  const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x08};
  EXPECT_EQ(std::memcmp(header + 20, dri, 6), 0);
}

// The Huffman tables match the ones libjpeg writes when it does not optimise.
TEST(RtpJpegRebuild, HuffmanTablesAreTheStandardOnes) {
  const auto jpeg = rtsptest::EncodeJpeg({});
  const auto payload = Payload(0, 1, 50, 20, 15);
  uint8_t header[1024];
  uint32_t length = sizeof header;
  uint32_t offset = 0;
  ASSERT_EQ(rtpJpegHeaderBuilder.Rebuild(payload.data(), uint32_t(payload.size()), header, &length, &offset), 1);
  // Collects the Huffman segments (FF C4), marker and length included. The walk starts at 2 to
  // skip SOI, which has no length, and stops at the scan header, because entropy-coded data
  // follows it. A segment length counts its own two bytes but not the marker, hence the step of 2
  // + n.
  auto segments = [](const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 2; i + 4 <= size && data[i] == 0xFF && data[i + 1] != 0xDA;) {
      const size_t n = size_t(data[i + 2]) << 8 | data[i + 3];
      if (data[i + 1] == 0xC4) out.emplace_back(data + i, data + i + 2 + n);
      i += 2 + n;
    }
    return out;
  };
  auto ours = segments(header, length);
  auto theirs = segments(jpeg.data(), jpeg.size());
  ASSERT_EQ(ours.size(), 4u);
  // The order of the tables in a file is free, so both sides are sorted before comparing.
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
}

// A picture sent as RTP/JPEG comes out of the reader as a JPEG that decodes
// to the very pixels of the original.
struct RoundTrip {
  const char* name;
  rtsptest::JpegOptions jpeg;
  rtsptest::RtpJpegOptions rtp;
};

TEST(RtpJpegRebuild, RebuiltPicturesDecodeLikeTheOriginal) {
  // The two option sets of a case must agree, since the receiver works out tables and sampling
  // from the type and Q alone. With Q 255 the tables travel in the stream, so the encoder's
  // quality may be another number, here 75.
  const std::vector<RoundTrip> cases = {
      {"4:2:0 at Q 50", {160, 120, 50, true, 0}, {1, 50, false, 0, 1000}},
      {"4:2:2 at Q 80", {160, 120, 80, false, 0}, {0, 80, false, 0, 700}},
      // The tables of Q 6 and Q 18 hold FF D8 and FF D9.
      {"Q 6", {160, 120, 6, true, 0}, {1, 6, false, 0, 1000}},
      {"Q 18", {160, 120, 18, true, 0}, {1, 18, false, 0, 1000}},
      {"in-band tables", {320, 240, 75, true, 0}, {1, 255, true, 0, 1400}},
      {"restart interval", {160, 120, 60, true, 4}, {65, 60, false, 4, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto original = rtsptest::EncodeJpeg(c.jpeg);
    // JPEG loses detail, so the reference is the decoded original and not the picture that was
    // encoded.
    const auto expected = rtsptest::DecodeJpeg(original);
    ASSERT_TRUE(expected.ok);
    const auto parts = rtsptest::SplitJpeg(original);
    const auto packets = rtsptest::PacketiseJpeg(parts, c.jpeg.width, c.jpeg.height, c.rtp);
    // Two pictures in a row, each cut on its own.
    std::vector<uint8_t> wire = rtsptest::InterleaveAll(0, 26, 100, packets);
    // The sequence numbers run on from the first picture, so the reader sees no gap between the
    // two.
    rtsptest::Append(wire, rtsptest::InterleaveAll(0, 26, uint16_t(100 + packets.size()), packets));

    RecordingCamera camera(IPCAM_CODEC_JPEG);
    ipcam::MemoryByteSource source(wire.data(), wire.size());
    while (source.Remaining() > 0) {
      // ASSERT also ends the loop on an error; a failing call that consumed nothing would
      // otherwise repeat forever.
      ASSERT_EQ(ipcam::ReadInterleavedFrame(camera.context.get(), source, nullptr), 0);
    }
    const auto pictures = camera.OfType(IPCAM_FRAME_I);
    ASSERT_EQ(pictures.size(), 2u);
    // An info frame comes ahead of the first picture.
    EXPECT_EQ(camera.frames[0].type, uint32_t(IPCAM_FRAME_INFO));
    for (const auto& picture : pictures) {
      const auto decoded = rtsptest::DecodeJpeg(picture.payload);
      ASSERT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.width, c.jpeg.width);
      EXPECT_EQ(decoded.height, c.jpeg.height);
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pixel arrays.
      EXPECT_TRUE(decoded.rgb == expected.rgb);
    }
  }
}

// RTP/JPEG carries 0 for a size above 2,040; the session's x-dimensions
// then give it, and the picture decodes as sent.
TEST(RtpJpegRebuild, WidePicturesTakeTheSessionsSize) {
  struct Case {
    const char* name;
    int width, height;
    bool sessionSize;
    int decodedWidth, decodedHeight;
  };
  // Without the session's size, a width of 2560 is sent as 0 and becomes 2048, while 1440 still
  // fits its byte as 180. That case checks the size only, as the pixels can't match.
  for (const Case& c : {Case{"wide, with x-dimensions", 2560, 1440, true, 2560, 1440},
                        Case{"tall, with x-dimensions", 1000, 2100, true, 1000, 2100},
                        Case{"wide, without", 2560, 1440, false, 2048, 1440}}) {
    SCOPED_TRACE(c.name);
    const auto original = rtsptest::EncodeJpeg({.width = c.width, .height = c.height});
    const auto expected = rtsptest::DecodeJpeg(original);
    ASSERT_TRUE(expected.ok);
    const auto parts = rtsptest::SplitJpeg(original);
    // A byte of 8-pixel units reaches 255 * 8 = 2040, and anything larger is sent as 0.
    const int byteWidth = c.width > 2040 ? 0 : c.width;
    const int byteHeight = c.height > 2040 ? 0 : c.height;
    const auto packets = rtsptest::PacketiseJpeg(parts, byteWidth, byteHeight, {.fragment = 1400});
    RecordingCamera camera(IPCAM_CODEC_JPEG);
    if (c.sessionSize) {
      // Stands in for what ApplySdp stores from x-dimensions, so it has to be set before the first
      // frame is read.
      camera.context->videoDimensions[0] = uint16_t(c.width);
      camera.context->videoDimensions[1] = uint16_t(c.height);
    }
    const auto wire = rtsptest::InterleaveAll(0, 26, 1, packets);
    ipcam::MemoryByteSource source(wire.data(), wire.size());
    while (source.Remaining() > 0) ASSERT_EQ(ipcam::ReadInterleavedFrame(camera.context.get(), source, nullptr), 0);
    const auto pictures = camera.OfType(IPCAM_FRAME_I);
    ASSERT_EQ(pictures.size(), 1u);
    const auto decoded = rtsptest::DecodeJpeg(pictures[0].payload);
    EXPECT_EQ(decoded.width, c.decodedWidth);
    EXPECT_EQ(decoded.height, c.decodedHeight);
    if (c.sessionSize) {
      EXPECT_TRUE(decoded.ok);
      EXPECT_TRUE(decoded.rgb == expected.rgb);
    }
  }
}

}  // namespace
