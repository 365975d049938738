/*
 * Encodes small synthetic pictures as MPEG-4 or JPEG, feeds them to a FrameDecoder and checks what
 * Convert writes as packed BGR24 or RGB565. Data runs from the emu encoders or EncodeNoise through
 * Decode into a caller's buffer, where single pixels are read back and compared within a
 * tolerance, because the coding is lossy. Reopen picks the codec and drops the current picture, so
 * it has to come before payloads of the other codec. The last tests pass stream records to
 * ApplyStreamInfo and follow the decoder, the remembered record and CodecMarker together. Two
 * pieces of state outlive a test unless put back: libavutil's log level and CodecMarker.
 */
#include "viewer/FrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tools/emulator/Media.h"
#include "viewer/PictureState.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace {

// The decoders' complaints about damaged input are expected here.
class QuietDecoders {
 public:
  // The log level belongs to the whole process, so the old one is saved here and put back by the
  // destructor. Hold the object as a named local: a temporary would restore the level before any
  // decoding starts.
  QuietDecoders() : level_(av_log_get_level()) { av_log_set_level(AV_LOG_QUIET); }
  ~QuietDecoders() { av_log_set_level(level_); }

 private:
  int level_;
};

using emu::PictureSpec;
using emu::Rgb;

// Takes rows as packed, w pixels each with no padding, so w must be the picture's own width. With
// w = 176, pixel (88, 72) starts at byte (72 * 176 + 88) * 3 = 38280. The bytes lie blue, green,
// red, hence the reversed order in the result. Nothing checks the range of x and y.
Rgb BgrAt(const std::vector<uint8_t>& buffer, int w, int x, int y) {
  const uint8_t* p = &buffer[(static_cast<size_t>(y) * w + x) * 3];
  return {p[2], p[1], p[0]};
}

Rgb Rgb565At(const std::vector<uint8_t>& buffer, int w, int x, int y) {
  uint16_t v;
  // Copying the two bytes avoids reading a byte buffer through a uint16_t pointer; the value is in
  // the host's byte order.
  std::memcpy(&v, &buffer[(static_cast<size_t>(y) * w + x) * 2], 2);
  // Widen each field back to 8 bits.
  const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  // The top bits are repeated in the freed low bits so that the full range is reached: red 31
  // becomes 248 | 7 = 255 and 0 stays 0, where a plain shift would stop white at 248. A middle
  // value of 16 becomes 128 | 4 = 132.
  return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
          static_cast<uint8_t>(b << 3 | b >> 2)};
}

// Decode's results are added up: 1 for a payload that gave a picture, 0 for one that gave none.
// The frames must go in stream order, as a later MPEG-4 frame may be predicted from an earlier
// one.
int DecodeAll(FrameDecoder& decoder, const std::vector<emu::EncodedFrame>& frames) {
  int pictures = 0;
  for (const auto& f : frames) pictures += decoder.Decode(f.data.data(), static_cast<int>(f.data.size()));
  return pictures;
}

int DecodeJpeg(FrameDecoder& decoder, const std::vector<uint8_t>& jpeg) {
  return decoder.Decode(jpeg.data(), static_cast<int>(jpeg.size()));
}

// Converts into a buffer of exactly the picture's size (an overrun shows
// under AddressSanitizer) and checks the size reported.
std::vector<uint8_t> Converted(FrameDecoder& decoder, int w, int h, int format) {
  // For 176 x 144 this is 76032 bytes in BGR24 and 50688 in RGB565.
  std::vector<uint8_t> buffer(static_cast<size_t>(w) * h * (format == PIX_FMT_RGB565 ? 2 : 3));
  // Both go in as the limits of the buffer and come back as the size of the picture. Here the
  // limits equal the expected size, so there is no spare row.
  int width = w, height = h;
  decoder.Convert(buffer.data(), &width, &height, format);
  EXPECT_EQ(width, w);
  EXPECT_EQ(height, h);
  return buffer;
}

// A decoder fresh from its constructor takes MPEG-4 without a call to Open or Reopen. The same
// object then changes to JPEG and to a larger picture, so a size or colour converter kept from the
// first half would show in the second.
TEST(FrameDecoderTest, DecodesMpeg4AndMotionJpegIntoTrueColours) {
  const Rgb colours[] = {{200, 30, 30}, {30, 180, 60}, {40, 50, 210}};
  for (const Rgb colour : colours) {
    SCOPED_TRACE(testing::Message() << int(colour.r) << "," << int(colour.g) << "," << int(colour.b));
    const PictureSpec spec{176, 144, PictureSpec::Kind::kSolid, colour};
    FrameDecoder decoder;
    const auto frames = emu::MakeMpeg4Frames(spec, 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(DecodeAll(decoder, frames), 3);
    auto bgr = Converted(decoder, 176, 144, PIX_FMT_BGR24);
    EXPECT_TRUE(emu::NearColour(BgrAt(bgr, 176, 88, 72), colour));
    auto rgb565 = Converted(decoder, 176, 144, PIX_FMT_RGB565);
    EXPECT_TRUE(emu::NearColour(Rgb565At(rgb565, 176, 88, 72), colour));

    decoder.Reopen(CODEC_ID_MJPEG);
    const auto jpeg = emu::MakeJpeg({320, 240, PictureSpec::Kind::kSolid, colour});
    EXPECT_EQ(DecodeJpeg(decoder, jpeg), 1);
    bgr = Converted(decoder, 320, 240, PIX_FMT_BGR24);
    EXPECT_TRUE(emu::NearColour(BgrAt(bgr, 320, 160, 120), colour));
    rgb565 = Converted(decoder, 320, 240, PIX_FMT_RGB565);
    EXPECT_TRUE(emu::NearColour(Rgb565At(rgb565, 320, 5, 5), colour));
  }
}

// The ramp runs from black on the left to white on the right, with a white
// square in the top left corner of the first frame: rows come out top row
// first and pixels left to right.
TEST(FrameDecoderTest, ConvertedRowsArePackedTopRowFirst) {
  const PictureSpec spec{160, 120, PictureSpec::Kind::kGradient, {}};
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  struct Source {
    const char* what;
    int codec;
    std::vector<std::vector<uint8_t>> payloads;
  };
  std::vector<Source> sources;
  sources.push_back({"MPEG-4", CODEC_ID_MPEG4, {emu::MakeMpeg4Frames(spec, 1).at(0).data}});
  sources.push_back({"JPEG", CODEC_ID_MJPEG, {emu::MakeJpeg(spec, 2)}});
  for (const Source& source : sources) {
    SCOPED_TRACE(source.what);
    FrameDecoder decoder;
    decoder.Reopen(source.codec);
    ASSERT_EQ(decoder.Decode(source.payloads[0].data(), static_cast<int>(source.payloads[0].size())), 1);
    for (int format : {PIX_FMT_BGR24, PIX_FMT_RGB565}) {
      SCOPED_TRACE(format);
      const auto buffer = Converted(decoder, 160, 120, format);
      auto at = [&](int x, int y) { return format == PIX_FMT_BGR24 ? BgrAt(buffer, 160, x, y) : Rgb565At(buffer, 160, x, y); };
      // The four points tell the possible mix-ups apart. (8, 8) lies in the white square above the
      // dark end of the ramp, so it would swap with (2, 110) if rows came bottom first; (2, 110)
      // and (157, 110) would swap if rows were mirrored. The middle must be about 128, which a
      // picture of only black and white would miss.
      EXPECT_TRUE(emu::NearColour(at(8, 8), white, 40));
      EXPECT_TRUE(emu::NearColour(at(2, 110), black, 40));
      EXPECT_TRUE(emu::NearColour(at(157, 110), white, 40));
      const Rgb middle = at(80, 60);
      EXPECT_TRUE(emu::NearColour(middle, {128, 128, 128}, 40));
    }
  }
}

// libswscale is not instrumented, so a write past the end of the caller's
// buffer is looked for in guard bytes behind it. Widths that are not a
// multiple of 16 are where its row writers overshoot. The buffer holds what
// the limits say: exactly the picture, or the picture and a few rows more.
TEST(FrameDecoderTest, ConvertStaysInsideAPackedBufferOfAnyWidth) {
  const Rgb colour{200, 30, 30};
  constexpr uint8_t kGuard = 0x5A;
  // 33 and 17 leave one pixel over a multiple of 16 and 1278 leaves 14, while 160 and 1280 are
  // exact multiples for comparison. The odd sizes also make the halved chroma planes round up.
  for (const auto& [w, h] :
       {std::pair{33, 41}, std::pair{17, 9}, std::pair{1278, 16}, std::pair{160, 40}, std::pair{1280, 48}}) {
    for (int codec : {CODEC_ID_MPEG4, CODEC_ID_MJPEG}) {
      const PictureSpec spec{w, h, PictureSpec::Kind::kSolid, colour};
      FrameDecoder decoder;
      decoder.Reopen(codec);
      const std::vector<uint8_t> payload =
          codec == CODEC_ID_MPEG4 ? emu::MakeMpeg4Frames(spec, 1).at(0).data : emu::MakeJpeg(spec);
      ASSERT_EQ(decoder.Decode(payload.data(), static_cast<int>(payload.size())), 1);
      for (int format : {PIX_FMT_BGR24, PIX_FMT_RGB565}) {
        const int bytesPerPixel = format == PIX_FMT_RGB565 ? 2 : 3;
        // The spare rows come to more than 256 bytes at every width. For w = 33 in BGR24 a row is
        // 99 bytes, so 256 / 99 + 1 = 3 rows give 297; for w = 1280 the division gives 0 and one
        // row of 3840 is enough.
        for (int extraRows : {0, 256 / (w * bytesPerPixel) + 1}) {
          SCOPED_TRACE(testing::Message() << w << "x" << h << " codec " << codec << " format " << format << " rows "
                                          << h + extraRows);
          const size_t size = static_cast<size_t>(w) * (h + extraRows) * bytesPerPixel;
          std::vector<uint8_t> buffer(size + 256, kGuard);
          // The spare rows are announced through the height limit, but Convert must still report
          // h, the height of the picture.
          int width = w, height = h + extraRows;
          decoder.Convert(buffer.data(), &width, &height, format);
          ASSERT_EQ(width, w);
          ASSERT_EQ(height, h);
          // Only the bytes behind the announced limits have to be intact. The spare rows are
          // inside them, so Convert may write there.
          EXPECT_EQ(std::count(buffer.begin() + static_cast<long>(size), buffer.end(), kGuard), 256);
          buffer.resize(size);
          auto at = [&](int x, int y) {
            return format == PIX_FMT_BGR24 ? BgrAt(buffer, w, x, y) : Rgb565At(buffer, w, x, y);
          };
          // The far column and the last row are sampled because a converter that avoids
          // overshooting could leave just these pixels unwritten.
          EXPECT_TRUE(emu::NearColour(at(w - 1, 0), colour));
          EXPECT_TRUE(emu::NearColour(at(0, h - 1), colour));
          EXPECT_TRUE(emu::NearColour(at(w - 1, h - 1), colour));
        }
      }
    }
  }
}

// A picture of noise, so that every row's colours and dither differ from
// its neighbours'.
std::vector<uint8_t> EncodeNoise(AVPixelFormat format, int w, int h) {
  // The pixel format also picks the codec: YUV420P goes to MPEG-4, the others to JPEG. Every
  // failure below ends in the same clean-up, which accepts null pointers, and the caller gets an
  // empty vector.
  const bool jpeg = format != AV_PIX_FMT_YUV420P;
  const AVCodec* codec = avcodec_find_encoder(jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
  AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::vector<uint8_t> out;
  if (c && frame && packet) {
    c->width = w;
    c->height = h;
    c->pix_fmt = format;
    c->time_base = {1, 25};
    // With this flag the encoder keeps a fixed quantiser taken from the quality, here 2 in
    // FFmpeg's lambda units. So fine a step keeps much of the noise in the decoded picture.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 2;
    frame->width = w;
    frame->height = h;
    frame->format = c->pix_fmt;
    frame->quality = c->global_quality;
    uint32_t seed = 99;
    if (avcodec_open2(c, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0) {
      for (int plane = 0; plane < 3; ++plane) {
        // Plane 0 is luma and has h rows. Chroma has as many in 4:4:4 but half, rounded up, in
        // 4:2:0: for h = 40 that is 40 against 20.
        const int rows = plane == 0 || format == AV_PIX_FMT_YUVJ444P ? h : (h + 1) / 2;
        for (int y = 0; y < rows; ++y) {
          // Runs over the whole line size, which may be wider than the picture, so the padding is
          // initialised too.
          for (int x = 0; x < frame->linesize[plane]; ++x) {
            // The fixed seed gives the same noise on every run, and unsigned arithmetic wraps
            // without undefined behaviour. Bits 16 to 23 are used because the low bits of such a
            // generator repeat after a few steps.
            seed = seed * 1103515245 + 12345;
            frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(seed >> 16);
          }
        }
      }
      // The null frame flushes the encoder, so the one packet comes out even if the encoder would
      // hold the picture back for more input.
      if (avcodec_send_frame(c, frame) >= 0 && avcodec_send_frame(c, nullptr) >= 0 &&
          avcodec_receive_packet(c, packet) >= 0) {
        // The bytes are copied because the packet is freed below.
        out.assign(packet->data, packet->data + packet->size);
      }
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return out;
}

// Where the buffer ends with the picture, its last rows are converted apart
// from the rest: the seam must not show, to the last bit. 4:4:4 pictures
// take libswscale's general path instead of its converter for 4:2:0.
TEST(FrameDecoderTest, ABufferThatEndsWithThePictureGetsTheSameBytesAsARoomyOne) {
  QuietDecoders quiet;
  for (const auto& [w, h] : {std::pair{160, 120}, std::pair{33, 40}, std::pair{1280, 48}}) {
    for (AVPixelFormat encoded : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ444P}) {
      const int codec = encoded == AV_PIX_FMT_YUV420P ? CODEC_ID_MPEG4 : CODEC_ID_MJPEG;
      const std::vector<uint8_t> payload = EncodeNoise(encoded, w, h);
      ASSERT_FALSE(payload.empty());
      FrameDecoder decoder;
      decoder.Reopen(codec);
      ASSERT_EQ(decoder.Decode(payload.data(), static_cast<int>(payload.size())), 1);
      for (int format : {PIX_FMT_BGR24, PIX_FMT_RGB565}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " encoded " << encoded << " format " << format);
        const size_t size = static_cast<size_t>(w) * h * (format == PIX_FMT_RGB565 ? 2 : 3);
        std::vector<uint8_t> exact(size), roomy(2 * size + 1024);
        int width = w, height = h;
        decoder.Convert(exact.data(), &width, &height, format);
        ASSERT_EQ(width, w);
        width = 2 * w;
        height = 2 * h;
        decoder.Convert(roomy.data(), &width, &height, format);
        ASSERT_EQ(width, w);
        // The two can be compared byte for byte because rows are packed at the picture's width,
        // whatever wider limit was passed.
        roomy.resize(size);
        EXPECT_TRUE(exact == roomy);
      }
    }
  }
}

// The two refusals report differently: without a picture the size comes back as 0 x 0, while a
// picture above the limits reports its real size, from which a caller can tell what buffer it
// needs. The fill is counted once at the end and so covers both calls.
TEST(FrameDecoderTest, ConvertWritesNothingWithoutAPictureOrBeyondTheLimits) {
  FrameDecoder decoder;
  std::vector<uint8_t> buffer(720 * 576 * 3, 0x5A);
  int width = 720, height = 576;
  decoder.Convert(buffer.data(), &width, &height, PIX_FMT_BGR24);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);

  const auto frames = emu::MakeMpeg4Frames({1280, 1024, PictureSpec::Kind::kSolid, {10, 200, 10}}, 1);
  ASSERT_EQ(DecodeAll(decoder, frames), 1);
  width = 720;
  height = 576;
  decoder.Convert(buffer.data(), &width, &height, PIX_FMT_RGB565);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 1024);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), static_cast<long>(buffer.size()));
}

TEST(FrameDecoderTest, SwitchingCodecsBackAndForthLeavesAWorkingDecoder) {
  const PictureSpec spec{176, 144, PictureSpec::Kind::kSolid, {220, 200, 20}};
  const auto frames = emu::MakeMpeg4Frames(spec, 2);
  const auto jpeg = emu::MakeJpeg(spec);
  FrameDecoder decoder;
  // From the second round on, the first Reopen meets a decoder that still holds an MPEG-4 picture
  // of the same size, so a picture left over would show as width 176 instead of 0.
  for (int round = 0; round < 3; ++round) {
    decoder.Reopen(CODEC_ID_MJPEG);
    int width = 176, height = 144;
    std::vector<uint8_t> buffer(176 * 144 * 3);
    decoder.Convert(buffer.data(), &width, &height, PIX_FMT_BGR24);
    EXPECT_EQ(width, 0);  // a reopened decoder has no picture yet
    EXPECT_EQ(DecodeJpeg(decoder, jpeg), 1);
    decoder.Reopen(CODEC_ID_MPEG4);
    EXPECT_EQ(DecodeAll(decoder, frames), 2);
    EXPECT_TRUE(emu::NearColour(BgrAt(Converted(decoder, 176, 144, PIX_FMT_BGR24), 176, 20, 20), spec.colour));
  }
}

TEST(FrameDecoderTest, UnknownCodecThrowsAndLeavesItClosed) {
  QuietDecoders quiet;
  FrameDecoder decoder;
  try {
    decoder.Reopen(99);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    // The text is compared exactly and names MPEG4 although the id asked for was 99, so rewording
    // the message breaks this test.
    EXPECT_STREQ(e.what(), "Can not find MPEG4 codec");
  }
  EXPECT_FALSE(decoder.IsOpen());
  const uint8_t bytes[] = {0, 0, 1, 0xB6};
  // A closed decoder must answer 0 rather than throw, and the Open that follows shows that a
  // failed Reopen can be recovered from.
  EXPECT_EQ(decoder.Decode(bytes, sizeof(bytes)), 0);
  decoder.Open(CODEC_ID_MPEG4);
  EXPECT_TRUE(decoder.IsOpen());
}

TEST(FrameDecoderTest, DamagedPayloadsGiveNoPictureAndTheDecoderGoesOn) {
  QuietDecoders quiet;
  const PictureSpec spec{176, 144, PictureSpec::Kind::kSolid, {30, 30, 220}};
  const auto frames = emu::MakeMpeg4Frames(spec, 2);
  const auto jpeg = emu::MakeJpeg(spec);
  std::vector<uint8_t> noise(3000);
  uint32_t seed = 12345;
  for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);

  struct Damage {
    const char* what;
    int codec;
    std::vector<uint8_t> payload;
  };
  // The cuts need at least 12 bytes of MPEG-4 and 100 of JPEG, as the iterators are moved without
  // a check.
  std::vector<Damage> damages = {
      {"MPEG-4 noise", CODEC_ID_MPEG4, noise},
      {"MPEG-4 headers cut short", CODEC_ID_MPEG4, {frames[0].data.begin(), frames[0].data.begin() + 12}},
      {"JPEG noise", CODEC_ID_MJPEG, noise},
      {"JPEG cut inside its headers", CODEC_ID_MJPEG, {jpeg.begin(), jpeg.begin() + 100}},
      {"JPEG start marker only", CODEC_ID_MJPEG, {0xFF, 0xD8}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    FrameDecoder decoder;
    decoder.Reopen(d.codec);
    EXPECT_EQ(decoder.Decode(d.payload.data(), static_cast<int>(d.payload.size())), 0);
    // Length 0 with a valid pointer and a null pointer with a positive length are both plain "no
    // picture" cases.
    EXPECT_EQ(decoder.Decode(d.payload.data(), 0), 0);
    EXPECT_EQ(decoder.Decode(nullptr, 5), 0);
    if (d.codec == CODEC_ID_MPEG4) {
      // No Reopen comes in between: the decoder that has just refused the damaged payload must
      // take the whole frames itself.
      EXPECT_EQ(DecodeAll(decoder, frames), 2);
    } else {
      EXPECT_EQ(DecodeJpeg(decoder, jpeg), 1);
    }
    EXPECT_TRUE(emu::NearColour(BgrAt(Converted(decoder, 176, 144, PIX_FMT_BGR24), 176, 88, 72), spec.colour));
  }
}

// Frames cut at every length, or with a byte flipped, must never crash or
// read or write outside their buffers, whatever the decoder makes of them
// (a flipped header may well announce another picture size); a whole frame
// afterwards decodes normally.
TEST(FrameDecoderTest, CutAndFlippedFramesAreSafe) {
  QuietDecoders quiet;
  const PictureSpec spec{176, 144, PictureSpec::Kind::kSolid, {200, 120, 40}};
  const auto frames = emu::MakeMpeg4Frames(spec, 1);
  const auto jpeg = emu::MakeJpeg(spec);
  for (int codec : {CODEC_ID_MPEG4, CODEC_ID_MJPEG}) {
    SCOPED_TRACE(codec);
    const std::vector<uint8_t>& whole = codec == CODEC_ID_MPEG4 ? frames[0].data : jpeg;
    FrameDecoder decoder;
    decoder.Reopen(codec);
    std::vector<uint8_t> buffer(176 * 144 * 3);
    // The cut goes 1, 6, 11 and so on, so the part is never empty and never the whole frame. The
    // same number is the index of the byte that is altered.
    for (size_t cut = 1; cut < whole.size(); cut += 5) {
      std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
      decoder.Decode(part.data(), static_cast<int>(part.size()));
      std::vector<uint8_t> flipped = whole;
      // XOR with a non-zero value is sure to change the byte; this one turns four of its bits.
      flipped[cut] ^= 0x5A;
      decoder.Decode(flipped.data(), static_cast<int>(flipped.size()));
      // Set anew in each round, since Convert overwrites both. If a damaged header announced a
      // larger picture, these limits keep it out of the buffer.
      int width = 176, height = 144;
      decoder.Convert(buffer.data(), &width, &height, PIX_FMT_BGR24);
    }
    ASSERT_EQ(decoder.Decode(whole.data(), static_cast<int>(whole.size())), 1);
    EXPECT_TRUE(emu::NearColour(BgrAt(Converted(decoder, 176, 144, PIX_FMT_BGR24), 176, 88, 72), spec.colour));
  }
}

TEST(FrameDecoderTest, StreamCodecWordChoosesTheDecoder) {
  EXPECT_EQ(DecoderCodecId(0), CODEC_ID_MJPEG);
  EXPECT_EQ(DecoderCodecId(4), CODEC_ID_MPEG4);
  // The neighbours of 4 and a negative word must give -1 and not fall back to one of the two
  // codecs.
  for (int other : {-1, 3, 5, 15}) EXPECT_EQ(DecoderCodecId(other), -1);
}

}  // namespace

namespace {

// Everything but the three arguments is constant, so equal arguments give equal records, which the
// step expecting kSame relies on.
IPCamStreamInfo Info(int32_t codec, int32_t width, int32_t height) {
  IPCamStreamInfo info{};
  info.videoCodec = codec;
  info.width = width;
  info.height = height;
  info.frameRate = 25.0;
  info.audioCodec = -1;
  return info;
}

// Uses Convert as a probe: 0 means that the decoder holds no picture. The limits are well above
// the 176 x 144 pictures used with it.
int PictureWidth(FrameDecoder& decoder) {
  std::vector<uint8_t> buffer(1280 * 1024 * 3);
  int width = 1280, height = 1024;
  decoder.Convert(buffer.data(), &width, &height, PIX_FMT_BGR24);
  return width;
}

TEST(FrameDecoderTest, ChangedStreamInformationReopensTheDecoder) {
  const PictureSpec spec{176, 144, PictureSpec::Kind::kSolid, {90, 90, 200}};
  const auto frames = emu::MakeMpeg4Frames(spec, 1);
  const auto jpeg = emu::MakeJpeg(spec);
  FrameDecoder decoder;
  IPCamStreamInfo current{};
  current.videoCodec = -1;  // no stream yet
  // 0 is neither '4' nor 'J', so the first step passes only if ApplyStreamInfo sets the marker
  // itself. It is a global, hence the reset at the end as well.
  CodecMarker.store(0);

  struct Step {
    const char* what;
    IPCamStreamInfo record;
    StreamChange change;
    int32_t codecAfter;
    int16_t marker;
    bool pictureKept;
  };
  // The order matters, as each step starts from the record the one before left in current. Codec 5
  // is stored as -1 while its width is still taken over, so the same record sent again differs
  // from current and is kUnsupported once more, not kSame. The marker and the picture are left
  // alone in both of those steps.
  const Step steps[] = {
      {"first MPEG-4 stream", Info(4, 176, 144), StreamChange::kReopened, 4, '4', false},
      {"the same record again", Info(4, 176, 144), StreamChange::kSame, 4, '4', true},
      {"another size of the same codec", Info(4, 320, 240), StreamChange::kReopened, 4, '4', false},
      {"switch to JPEG", Info(0, 176, 144), StreamChange::kReopened, 0, 'J', false},
      {"a codec the viewer does not decode", Info(5, 176, 144), StreamChange::kUnsupported, -1, 'J', true},
      {"the same record is taken again", Info(5, 176, 144), StreamChange::kUnsupported, -1, 'J', true},
      {"back to MPEG-4", Info(4, 176, 144), StreamChange::kReopened, 4, '4', false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A picture of the current codec before the record.
    if (current.videoCodec == 4 || current.videoCodec == -1) {
      // Each step needs a picture to lose, otherwise a width of 0 afterwards would prove nothing.
      // This Reopen must not touch CodecMarker: the second unsupported step passes here and still
      // expects 'J'.
      decoder.Reopen(CODEC_ID_MPEG4);
      DecodeAll(decoder, frames);
    } else {
      decoder.Reopen(CODEC_ID_MJPEG);
      DecodeJpeg(decoder, jpeg);
    }
    ASSERT_EQ(PictureWidth(decoder), 176);
    EXPECT_EQ(ApplyStreamInfo(decoder, current, step.record), step.change);
    EXPECT_EQ(current.videoCodec, step.codecAfter);
    EXPECT_EQ(current.width, step.record.width);
    EXPECT_EQ(CodecMarker.load(), step.marker);
    EXPECT_EQ(PictureWidth(decoder), step.pictureKept ? 176 : 0);
    if (step.change == StreamChange::kReopened) {
      const bool jpegStream = step.record.videoCodec == 0;
      // The reopened decoder must work at once with the new codec. In the 320 x 240 step the
      // frames are still 176 x 144, so the size in the record must not stop them from decoding.
      EXPECT_EQ(jpegStream ? DecodeJpeg(decoder, jpeg) : DecodeAll(decoder, frames), 1);
    }
  }
  CodecMarker.store(0);
}

}  // namespace
