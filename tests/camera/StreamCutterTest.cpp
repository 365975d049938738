/*
 * Builds MPEG-4 and JPEG byte streams, by hand or with an encoder, puts them into a camera's ring
 * buffer, runs the cutting functions and compares the collected records with the expected ones.
 * Small builders make the input: a bit writer produces the layer header, and helpers put a start
 * code before a body and join the parts. The cutter tests compare record types and payloads, and
 * several also count the bytes left in the ring, because an unfinished picture has to wait there
 * for the next call. The last test repeats the cutting for many arrival patterns and wrap
 * positions.
 */
#include "camera/StreamCutter.h"

#include <gtest/gtest.h>

#include "camera/RtpReader.h"
#include "tests/camera/RtspTestSupport.h"
#include "tools/emulator/Media.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rtsptest::RecordingCamera;

// Writes the fields of a video object layer header bit by bit.
class BitWriter {
 public:
  // Writes the low bits of value, highest first. A zero byte is added whenever count_ reaches a
  // multiple of 8, so unwritten bits at the end stay zero. Put(0, 1) followed by Put(1, 8) gives
  // nine bits and the bytes 0x00 0x80.
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  Bytes Take() const { return bytes_; }

 private:
  Bytes bytes_;
  uint32_t count_ = 0;
};

// The defaults describe a rectangular 352x288 layer without optional fields. Each flag adds fields
// in front of the size and so shifts it, which makes a parser that misjudges one of them read a
// wrong width and height.
struct Vol {
  bool layerIdentifier = false;
  uint32_t aspectRatio = 1;
  bool controlParameters = false;
  bool vbv = false;
  uint32_t shape = 0;
  uint32_t resolution = 25;
  bool fixedRate = false;
  uint32_t increment = 1;
  uint32_t width = 352;
  uint32_t height = 288;
};

// Returns the smallest width, at least one bit, that can hold the values 0 to resolution - 1: 25
// gives 5 because 32 is the first power of two to reach it, 30000 gives 15, and 2 gives 1.
uint32_t IncrementBits(uint32_t resolution) {
  uint32_t bits = 1;
  while ((1u << bits) < resolution) ++bits;
  return bits;
}

// Writes the fields in stream order behind the start code 00 00 01 20. The order and widths must
// match what ParseVolSize skips, since nothing in the header names its fields.
Bytes VolHeader(const Vol& v) {
  BitWriter w;
  w.Put(0, 1);  // random_accessible_vol
  w.Put(1, 8);  // video_object_type_indication
  w.Put(v.layerIdentifier, 1);
  if (v.layerIdentifier) {
    w.Put(2, 4);  // verid
    w.Put(1, 3);  // priority
  }
  w.Put(v.aspectRatio, 4);
  // The aspect value 15 means that an explicit pixel width and height follow, one byte each.
  if (v.aspectRatio == 15) w.Put(0xABCD, 16);
  w.Put(v.controlParameters, 1);
  if (v.controlParameters) {
    w.Put(1, 2);  // chroma_format
    w.Put(1, 1);  // low_delay
    w.Put(v.vbv, 1);
    if (v.vbv) {
      w.Put(0x7FFF, 15), w.Put(1, 1), w.Put(0x1234, 15), w.Put(1, 1), w.Put(0x2222, 15), w.Put(1, 1);
      w.Put(5, 3), w.Put(0x3FF, 11), w.Put(1, 1), w.Put(0x1111, 15), w.Put(1, 1);
    }
  }
  w.Put(v.shape, 2);
  w.Put(1, 1);
  w.Put(v.resolution, 16);
  w.Put(1, 1);
  w.Put(v.fixedRate, 1);
  // The increment has no fixed width; it takes as many bits as the resolution calls for, so a
  // parser must keep the resolution to find the size behind it.
  if (v.fixedRate) w.Put(v.increment, int(IncrementBits(v.resolution)));
  if (v.shape == 0) {
    // The single one bits are markers around the two 13-bit sizes. Put would drop the higher bits
    // of a size above 8191.
    w.Put(1, 1), w.Put(v.width, 13), w.Put(1, 1), w.Put(v.height, 13), w.Put(1, 1);
  }
  // With the default Vol this brings the header to 81 bits, which fill 11 bytes, or 15 with the
  // start code.
  w.Put(0, 16);  // interlaced and what follows
  Bytes out = {0, 0, 1, 0x20};
  rtsptest::Append(out, w.Take());
  return out;
}

TEST(ParseVolSize, ReadsTheLayerHeader) {
  struct Case {
    const char* name;
    Vol vol;
    int result;
    int width, height;
  };
  // Each case starts from a default Vol and changes only the fields it is about.
  auto with = [](auto change) {
    Vol v;
    change(v);
    return v;
  };
  const std::vector<Case> cases = {
      {"plain", Vol{}, 1, 352, 288},
      {"layer identifier", with([](Vol& v) { v.layerIdentifier = true; }), 1, 352, 288},
      {"extended pixel aspect", with([](Vol& v) { v.aspectRatio = 15; }), 1, 352, 288},
      {"control parameters without VBV", with([](Vol& v) { v.controlParameters = true; }), 1, 352, 288},
      {"control parameters with VBV", with([](Vol& v) { v.controlParameters = v.vbv = true; }), 1, 352, 288},
      {"fixed rate, one-bit increment", with([](Vol& v) { v.fixedRate = true, v.resolution = 2; }), 1, 352, 288},
      {"fixed rate, increment 1001 of 30000",
       with([](Vol& v) { v.fixedRate = true, v.resolution = 30000, v.increment = 1001, v.width = 640, v.height = 480; }),
       1, 640, 480},
      {"fixed rate, increment 1 of 25",
       with([](Vol& v) { v.fixedRate = true, v.increment = 1, v.width = 176, v.height = 144; }), 1, 176, 144},
      {"fixed rate, increment 24 of 25", with([](Vol& v) { v.fixedRate = true, v.increment = 24; }), 1, 352, 288},
      {"not rectangular", with([](Vol& v) { v.shape = 1; }), 0, -5, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes frame = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0};  // VOS and VO first
    rtsptest::Append(frame, VolHeader(c.vol));
    // The value -5 cannot come out of a header, so finding it afterwards shows that a failed parse
    // left both outputs untouched.
    int32_t width = -5, height = -5;
    EXPECT_EQ(ipcam::ParseVolSize(frame.data(), uint32_t(frame.size()), &width, &height), c.result);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

TEST(ParseVolSize, NeverReadsPastTheFrame) {
  const Bytes vol = VolHeader(Vol{.controlParameters = true, .vbv = true});
  // The header is 25 bytes long here and its height ends in the 23rd. The longest cut has 22
  // bytes, so each cut lacks at least the last bits of the height.
  for (size_t n = 0; n < vol.size() - 2; ++n) {
    // Each cut is copied into a buffer of its own size, so that the
    // address sanitizer sees a read past it.
    std::unique_ptr<uint8_t[]> cut(new uint8_t[n + 1]);
    std::copy(vol.begin(), vol.begin() + long(n), cut.get());
    int32_t width = -5, height = -5;
    const int result = ipcam::ParseVolSize(cut.get(), uint32_t(n), &width, &height);
    if (result == 0) {
      EXPECT_EQ(width, -5);
    }
  }
  int32_t width = 0, height = 0;
  // A frame that holds only a picture start code has no layer header and yields 0.
  EXPECT_EQ(ipcam::ParseVolSize(Bytes{0, 0, 1, 0xB6, 1, 2}.data(), 6, &width, &height), 0);
}

// The default body makes a unit of six bytes, which is where the 6 in the expected leftovers below
// comes from; a one-byte body makes five.
Bytes Code(uint8_t code, Bytes body = {0x55, 0x66}) {
  Bytes out = {0, 0, 1, code};
  rtsptest::Append(out, body);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) rtsptest::Append(out, p);
  return out;
}

// Allocates the ring on the first call only, so later calls append to what is held. A failed
// ASSERT leaves just this helper, not the test that called it.
void Hold(RecordingCamera& camera, const Bytes& bytes) {
  auto& ring = camera.context->ringBuffer;
  if (!ring.HasStorage()) ring.Allocate(ipcam::kRtspRingCapacity);
  ASSERT_EQ(ring.Write(bytes.data(), uint32_t(bytes.size())), 1);
}

TEST(CutMpeg4Frames, CutsAtStartCodes) {
  const Bytes vol = VolHeader(Vol{});
  // Configuration, layer header, group header and first picture together form one key frame
  // record.
  const Bytes key = Join({Code(0xB0), Code(0x00), vol, Code(0xB3), Code(0xB6, {1, 2, 3})});
  struct Case {
    const char* name;
    bool connectionStart;
    Bytes held;
    std::vector<std::pair<uint32_t, Bytes>> expected;  // type, payload (INFO payload not compared)
    uint32_t left;
  };
  // A picture's end is known only once the start code of the next picture is held, so the last
  // picture stays in the ring. In the garbage case the bytes 9 9 0 0 are dropped, including the
  // two zeros that touch the real prefix, and the five bytes of the picture remain. An incomplete
  // prefix is kept too: 5 + 3 = 8.
  const std::vector<Case> cases = {
      {"key frame runs through its first picture", false, Join({key, Code(0xB6)}),
       {{IPCAM_FRAME_INFO, {}}, {IPCAM_FRAME_I, key}}, 6},
      {"group header stays with the picture before it", false,
       Join({Code(0xB6, {7}), Code(0xB3), Code(0xB6, {8}), Code(0xB6, {9})}),
       {{IPCAM_FRAME_P, Join({Code(0xB6, {7}), Code(0xB3)})}, {IPCAM_FRAME_P, Code(0xB6, {8})}}, 5},
      {"garbage before the first start code", false, Join({Bytes{9, 9, 0, 0}, Code(0xB6, {7})}), {}, 5},
      {"pictures before a key frame after a connect", true,
       Join({Code(0xB6, {7}), Code(0xB6, {8}), key, Code(0xB6)}),
       {{IPCAM_FRAME_INFO, {}}, {IPCAM_FRAME_I, key}}, 6},
      {"a prefix without its code byte waits", false, Join({Code(0xB6, {7}), Bytes{0, 0, 1}}), {}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCamera camera;
    // When this is set, pictures ahead of the first key frame are dropped; when it is clear,
    // predicted pictures are delivered at once, without an information record.
    camera.context->connectionStart = c.connectionStart;
    Hold(camera, c.held);
    EXPECT_EQ(ipcam::CutMpeg4Frames(camera.context.get()), 0);
    ASSERT_EQ(camera.frames.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(camera.frames[i].type, c.expected[i].first);
      if (c.expected[i].first != IPCAM_FRAME_INFO) {
        EXPECT_EQ(camera.frames[i].payload, c.expected[i].second);
      }
    }
    EXPECT_EQ(camera.context->ringBuffer.Count(), c.left);
  }
}

TEST(CutMpeg4Frames, KeyFrameAnnouncesTheLayerSize) {
  // Shape 1 has no size in its header, so the key frame is still delivered but its information
  // record announces 0 by 0.
  for (uint32_t shape : {0u, 1u}) {
    RecordingCamera camera;
    Hold(camera, Join({Code(0xB0), VolHeader(Vol{.shape = shape}), Code(0xB6), Code(0xB6)}));
    ASSERT_EQ(ipcam::CutMpeg4Frames(camera.context.get()), 0);
    const auto info = camera.OfType(IPCAM_FRAME_INFO);
    ASSERT_EQ(info.size(), 1u);
    IPCamStreamInfo announced;
    std::memcpy(&announced, info[0].payload.data(), sizeof announced);
    EXPECT_EQ(announced.width, shape == 0 ? 352 : 0);
    EXPECT_EQ(announced.height, shape == 0 ? 288 : 0);
    EXPECT_EQ(camera.context->connectionStart, 0);
    // No restart record on this path.
    EXPECT_TRUE(camera.OfType(IPCAM_FRAME_RESTART).empty());
  }
}

// A stream whose configuration is only in the SDP: intra pictures get it in
// front and are key frames; without it they wait like any picture.
TEST(CutMpeg4Frames, SdpConfigurationCompletesIntraPictures) {
  const Bytes config = Join({Code(0xB0), Code(0x00), VolHeader(Vol{.width = 176, .height = 144})});
  const Bytes intra = Code(0xB6, {0x10, 1});
  // The top two bits of the byte after the picture start code give the coding type: 0x10 starts
  // with 00 and is intra, 0x50 starts with 01 and is predicted.
  const Bytes predicted = Code(0xB6, {0x50, 2});
  // The first predicted picture has no key frame before it and is dropped, and the closing intra
  // picture only marks the end of the one before it. That leaves I, P, I, and the second key frame
  // brings no further information record.
  const Bytes held = Join({predicted, intra, predicted, Code(0xB3), intra, Code(0xB6, {0x10})});
  for (bool withConfig : {true, false}) {
    SCOPED_TRACE(withConfig);
    RecordingCamera camera;
    if (withConfig) camera.context->videoConfig = config;
    Hold(camera, held);
    ASSERT_EQ(ipcam::CutMpeg4Frames(camera.context.get()), 0);
    if (!withConfig) {
      EXPECT_TRUE(camera.frames.empty());
      continue;
    }
    ASSERT_EQ(camera.Types(), (std::vector<uint32_t>{IPCAM_FRAME_INFO, IPCAM_FRAME_I, IPCAM_FRAME_P, IPCAM_FRAME_I}));
    IPCamStreamInfo info;
    std::memcpy(&info, camera.frames[0].payload.data(), sizeof info);
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(info.height, 144);
    EXPECT_EQ(camera.frames[1].payload, Join({config, intra}));
    EXPECT_EQ(camera.frames[2].payload, Join({predicted, Code(0xB3)}));
    EXPECT_EQ(camera.frames[3].payload, Join({config, intra}));
  }
}

TEST(CutMpeg4Frames, StopsWhenTheCameraStops) {
  RecordingCamera camera;
  // Without this the two pictures would be held back for want of a key frame, and the test could
  // not tell that from stopping.
  camera.context->connectionStart = 0;
  Hold(camera, Join({Code(0xB6), Code(0xB6)}));
  camera.context->sessionRunning = 0;
  EXPECT_EQ(ipcam::CutMpeg4Frames(camera.context.get()), IPCAM_IS_OVER);
  EXPECT_EQ(camera.context->status, IPCAM_IS_OVER);
}

// Real frames from libavcodec, split into RTP packets: each comes out whole,
// with key frames marked, and decodes.
TEST(CutMpeg4Frames, RealFramesComeOutWhole) {
  const auto frames = emu::MakeMpeg4Frames({320, 240, emu::PictureSpec::Kind::kGradient}, 10, 5);
  ASSERT_EQ(frames.size(), 10u);
  std::vector<Bytes> payloads;
  for (const auto& frame : frames) {
    // Packets of 600 bytes split the frames at places unrelated to their start codes, so the
    // cutter has to join them again.
    for (size_t at = 0; at < frame.data.size(); at += 600) {
      payloads.emplace_back(frame.data.begin() + long(at),
                            frame.data.begin() + long(std::min(at + 600, frame.data.size())));
    }
  }
  const Bytes wire = rtsptest::InterleaveAll(0, 96, 65500, payloads);  // the sequence wraps
  RecordingCamera camera;
  ipcam::MemoryByteSource source(wire.data(), wire.size());
  while (source.Remaining() > 0) ASSERT_EQ(ipcam::ReadInterleavedFrame(camera.context.get(), source, nullptr), 0);

  std::vector<uint32_t> expectedTypes = {IPCAM_FRAME_INFO};
  // The last frame is left out because no start code follows it to close it.
  for (size_t i = 0; i + 1 < frames.size(); ++i) expectedTypes.push_back(frames[i].key ? IPCAM_FRAME_I : IPCAM_FRAME_P);
  EXPECT_EQ(camera.Types(), expectedTypes);
  std::vector<Bytes> delivered;
  for (const auto& f : camera.frames) {
    if (f.type == IPCAM_FRAME_INFO) continue;
    // The size of delivered before the push is the index of the next expected frame.
    EXPECT_EQ(f.payload, frames[delivered.size()].data);
    delivered.push_back(f.payload);
  }
  const auto picture = emu::DecodeMpeg4(delivered);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 240);
  IPCamStreamInfo info;
  std::memcpy(&info, camera.frames[0].payload.data(), sizeof info);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
}

TEST(CutJpegPictures, CutsAtEachEndOfPicture) {
  const Bytes a = {0xFF, 0xD8, 1, 2, 0xFF, 0xD9};
  // FF 00 inside the scan is a stuffed data byte, not a marker, and must not disturb the search
  // for FF D9.
  const Bytes b = {0xFF, 0xD8, 3, 0xFF, 0x00, 4, 0xFF, 0xD9};
  struct Case {
    const char* name;
    Bytes held;
    std::vector<Bytes> pictures;
    uint32_t left;
  };
  // Segments in the header are skipped by their length: 00 06 covers itself and the four bytes FF
  // D9 FF D8, so the picture ends at the second FF D9. Inside the scan lengths do not count;
  // otherwise FF C4 40 00 would swallow 16384 bytes and the next picture with them. In the last
  // case the length is 16 but only four of those bytes are held, so FF D9 is still table data and
  // all eight bytes wait.
  const std::vector<Case> cases = {
      {"one picture", a, {a}, 0},
      {"two pictures held at once", Join({a, b}), {a, b}, 0},
      {"unfinished picture before a new start", Join({Bytes{0xFF, 0xD8, 7, 7}, b}), {b}, 0},
      {"garbage and a stray end marker first", Join({Bytes{1, 2, 0xFF, 0xD9, 5}, a}), {a}, 0},
      {"end marker after a fill byte", {0xFF, 0xD8, 1, 0xFF, 0xFF, 0xD9}, {{0xFF, 0xD8, 1, 0xFF, 0xFF, 0xD9}}, 0},
      {"table bytes that look like markers",
       {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9},
       {{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9}}, 0},
      {"stray marker with a length inside the scan",
       Join({Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x03, 0x01, 5, 0xFF, 0xC4, 0x40, 0x00, 6, 0xFF, 0xD9}, a}),
       {{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x03, 0x01, 5, 0xFF, 0xC4, 0x40, 0x00, 6, 0xFF, 0xD9}, a}, 0},
      {"picture still arriving", {0xFF, 0xD8, 1, 2}, {}, 4},
      {"segment length still arriving", {0xFF, 0xD8, 0xFF, 0xDB, 0x00}, {}, 5},
      {"segment still arriving", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x10, 0xFF, 0xD9}, {}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCamera camera(IPCAM_CODEC_JPEG);
    Hold(camera, c.held);
    EXPECT_EQ(ipcam::CutJpegPictures(camera.context.get()), 0);
    const auto pictures = camera.OfType(IPCAM_FRAME_I);
    ASSERT_EQ(pictures.size(), c.pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].payload, c.pictures[i]);
    EXPECT_EQ(camera.context->ringBuffer.Count(), c.left);
    // Information only before the first picture after a connect.
    if (!c.pictures.empty()) {
      EXPECT_EQ(camera.frames[0].type, uint32_t(IPCAM_FRAME_INFO));
      EXPECT_EQ(camera.OfType(IPCAM_FRAME_INFO).size(), 1u);
    }
  }
}

// The cutters go on where their last call stopped. However the bytes
// arrive, one at a time or in two pieces split at any byte, and wherever
// the ring buffer wraps, the records are those of the bytes cut at once.
struct CutRun {
  std::vector<rtsptest::Delivered> frames;
  uint32_t left = 0;
};

// Runs the cutter after each piece. The splits must ascend, because from follows each end and a
// smaller one would send bytes twice. A wrapAt of 1 leaves room for one stream byte before the
// buffer's physical end.
CutRun CutInPieces(int32_t codec, const Bytes& stream, const std::vector<size_t>& splits, uint32_t wrapAt) {
  RecordingCamera camera(codec);
  auto& ring = camera.context->ringBuffer;
  ring.Allocate(uint32_t(stream.size()) + 13);
  // Move the empty buffer's positions so that the stream wraps at wrapAt.
  const Bytes filler(ring.Capacity() - wrapAt, 0xEE);
  ring.Write(filler.data(), uint32_t(filler.size()));
  ring.Discard(uint32_t(filler.size()));
  size_t from = 0;
  std::vector<size_t> ends = splits;
  ends.push_back(stream.size());
  for (size_t end : ends) {
    if (end > from) ring.Write(stream.data() + from, uint32_t(end - from));
    from = end;
    const int r = codec == IPCAM_CODEC_MPEG4 ? ipcam::CutMpeg4Frames(camera.context.get())
                                             : ipcam::CutJpegPictures(camera.context.get());
    // ASSERT cannot be used in a function that returns a value, so a failure here is recorded and
    // the run goes on.
    EXPECT_EQ(r, 0);
  }
  return {camera.frames, ring.Count()};
}

void ExpectSameRecords(const CutRun& run, const CutRun& whole) {
  // Equal counts are required before the loop, which indexes both lists.
  ASSERT_EQ(run.frames.size(), whole.frames.size());
  for (size_t i = 0; i < run.frames.size(); ++i) {
    EXPECT_EQ(run.frames[i].type, whole.frames[i].type) << i;
    EXPECT_EQ(run.frames[i].payload, whole.frames[i].payload) << i;
  }
  EXPECT_EQ(run.left, whole.left);
}

TEST(StreamCutters, SameRecordsWhereverThePacketsSplit) {
  const auto mpeg4 = emu::MakeMpeg4Frames({64, 48, emu::PictureSpec::Kind::kGradient}, 4, 2);
  ASSERT_EQ(mpeg4.size(), 4u);
  Bytes mpeg4Stream = {9, 0, 0, 9, 0, 0};
  rtsptest::Append(mpeg4Stream, Code(0xB6, {1, 0, 0}));  // a picture before the first key frame
  for (const auto& frame : mpeg4) {
    rtsptest::Append(mpeg4Stream, frame.data);
    // The body's two zeros and the next prefix form a run of four zeros before the 01; only the
    // last two belong to the start code.
    rtsptest::Append(mpeg4Stream, Code(0xB3, {5, 0, 0}));  // a group header, zeros before the next prefix
  }
  rtsptest::Append(mpeg4Stream, Code(0xB6, {7}));

  const Bytes jpeg = rtsptest::EncodeJpeg({.width = 48, .height = 32, .restartInterval = 2});
  // The closing FF stands directly before the FF D8 of the picture and acts as a fill byte.
  Bytes jpegStream = {1, 0xFF, 0xD9, 5, 0xFF};
  rtsptest::Append(jpegStream, jpeg);
  rtsptest::Append(jpegStream, {0xFF, 0xD8, 7, 0xFF, 0xFF, 0xD0, 7});  // unfinished
  rtsptest::Append(jpegStream, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD9});
  rtsptest::Append(jpegStream, jpeg);
  rtsptest::Append(jpegStream, {0xFF, 0xD8, 0xFF, 0xC4, 0x00});  // a segment length still arriving

  for (const auto& [codec, stream] : {std::pair{IPCAM_CODEC_MPEG4, mpeg4Stream}, std::pair{IPCAM_CODEC_JPEG, jpegStream}}) {
    SCOPED_TRACE(codec);
    const uint32_t size = uint32_t(stream.size());
    const CutRun whole = CutInPieces(codec, stream, {}, size / 2);

    // Guards against comparing runs that all found nothing. Five is the information record and
    // four frames; four is the information record and three complete pictures.
    ASSERT_GE(whole.frames.size(), codec == IPCAM_CODEC_MPEG4 ? 5u : 4u);

    std::vector<size_t> everyByte;
    for (size_t k = 1; k < stream.size(); ++k) everyByte.push_back(k);
    for (uint32_t wrapAt : {1u, size / 3, size - 1}) {
      SCOPED_TRACE(wrapAt);
      ExpectSameRecords(CutInPieces(codec, stream, everyByte, wrapAt), whole);
    }
    for (size_t k = 1; k < stream.size(); ++k) {
      SCOPED_TRACE(k);
      // The wrap position moves with the split, so the two meet in many combinations; the result
      // lies between 1 and size.
      ExpectSameRecords(CutInPieces(codec, stream, {k}, uint32_t(k * 7 % size) + 1), whole);
      // One bad split usually means many, so the first failure ends the test.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
