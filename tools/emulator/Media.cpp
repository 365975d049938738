/*
 * Paints test pictures, encodes them with libavcodec as MPEG-4 or JPEG, and decodes such payloads
 * back to a few sampled colours. The encoding side opens a codec, paints and sends each picture in
 * turn, then sends a null frame to flush it; the decoding side feeds packets in order and keeps
 * the last picture it could sample. Both sides must agree on the colour range, full for JPEG and
 * studio for MPEG-4, or the sampled colours shift. The cached forms share one mutex and never drop
 * an entry, so the references they return outlive the lock.
 */
#include "tools/emulator/Media.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace emu {
namespace {

// The FFmpeg free functions take a pointer to the pointer, so each deleter passes the address of
// its own by-value copy.
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Rounding can leave the byte range: full-range blue (0, 0, 255) gives u = 128 + 128 = 256, which
// a bare cast would wrap to 0.
uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct Yuv {
  uint8_t y, u, v;
};

// BT.601; full range for JPEG, studio range for MPEG-4.
Yuv ToYuv(Rgb c, bool fullRange) {
  const int r = c.r, g = c.g, b = c.b;
  // The luma weights add up to 256 and each chroma row to 0, so a grey keeps its value as y and
  // gets 128 for u and v. The 128 inside the shift rounds to nearest.
  if (fullRange) {
    return {Clamp((77 * r + 150 * g + 29 * b + 128) >> 8),
            Clamp(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128),
            Clamp(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128)};
  }
  // Black gives y = 16 and white 219 + 16 = 235. The default red (200, 30, 30) becomes y 86, u
  // 103, v 202.
  return {Clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
          Clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
          Clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

// Inverse of ToYuv, exact only to within rounding: studio (86, 103, 202) comes back as (200, 31,
// 31), not (200, 30, 30).
Rgb ToRgb(int y, int u, int v, bool fullRange) {
  const int d = u - 128, e = v - 128;
  if (fullRange) {
    return {Clamp(y + ((359 * e + 128) >> 8)), Clamp(y - ((88 * d + 183 * e + 128) >> 8)),
            Clamp(y + ((454 * d + 128) >> 8))};
  }
  const int c = y - 16;
  return {Clamp((298 * c + 409 * e + 128) >> 8), Clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
          Clamp((298 * c + 516 * d + 128) >> 8)};
}

// Fills a 4:2:0 picture. The gradient runs from black at the left to white
// at the right, with a small white square moving along the top edge.
void Paint(AVFrame* frame, const PictureSpec& spec, int index, bool fullRange) {
  const int w = frame->width, h = frame->height;
  const Yuv solid = ToYuv(spec.colour, fullRange);
  const int low = fullRange ? 0 : 16, span = fullRange ? 255 : 219;
  for (int y = 0; y < h; ++y) {
    // Rows are linesize bytes apart, which may exceed the width because of alignment padding.
    uint8_t* row = frame->data[0] + y * frame->linesize[0];
    for (int x = 0; x < w; ++x) {
      if (spec.kind == PictureSpec::Kind::kSolid) {
        row[x] = solid.y;
      } else {
        // At width 320 in studio range, x = 0 gives 16 and x = 319 gives 16 + 219 = 235. The width
        // test avoids dividing by zero on a one-pixel row.
        row[x] = static_cast<uint8_t>(low + (w > 1 ? x * span / (w - 1) : 0));
      }
    }
  }
  // The width test keeps the modulus positive and the square inside the row. The height test keeps
  // its rows 0 to 15 above the middle row, where Describe samples. At width 320 the square is back
  // at the left edge on index 76, as 304 % 304 = 0.
  if (spec.kind == PictureSpec::Kind::kGradient && w > 16 && h > 32) {
    const int x0 = (index * 4) % (w - 16);
    for (int y = 0; y < 16; ++y) {
      std::fill_n(frame->data[0] + y * frame->linesize[0] + x0, 16, static_cast<uint8_t>(low + span));
    }
  }
  const uint8_t u = spec.kind == PictureSpec::Kind::kSolid ? solid.u : 128;
  const uint8_t v = spec.kind == PictureSpec::Kind::kSolid ? solid.v : 128;
  // Chroma planes are half size rounded up, so an odd last row or column still has its sample.
  for (int y = 0; y < (h + 1) / 2; ++y) {
    std::fill_n(frame->data[1] + y * frame->linesize[1], (w + 1) / 2, u);
    std::fill_n(frame->data[2] + y * frame->linesize[2], (w + 1) / 2, v);
  }
}

CodecContextPtr OpenEncoder(AVCodecID id, const PictureSpec& spec, AVPixelFormat format, int frameRate,
                            int gopSize, int qscale) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec || spec.width <= 0 || spec.height <= 0) return nullptr;
  CodecContextPtr c(avcodec_alloc_context3(codec));
  if (!c) return nullptr;
  c->width = spec.width;
  c->height = spec.height;
  c->pix_fmt = format;
  c->time_base = AVRational{1, frameRate > 0 ? frameRate : 25};
  c->framerate = AVRational{frameRate > 0 ? frameRate : 25, 1};
  c->gop_size = gopSize;
  // Without B frames, packets leave the encoder in picture order.
  c->max_b_frames = 0;
  // Selects a fixed quantiser instead of a bit rate; global_quality is in lambda units, hence the
  // factor.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  c->global_quality = FF_QP2LAMBDA * qscale;
  c->thread_count = 1;
  if (format == AV_PIX_FMT_YUVJ420P) c->color_range = AVCOL_RANGE_JPEG;
  // Key frames only where asked for.
  av_opt_set_int(c->priv_data, "sc_threshold", 1000000000, 0);
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
  return c;
}

FramePtr NewPicture(const AVCodecContext* c) {
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  // Format and size must be set first, because av_frame_get_buffer works out the planes from them.
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

// Sends one picture (or the flush when frame is null) and collects packets.
bool Encode(AVCodecContext* c, AVFrame* frame, std::vector<EncodedFrame>* out) {
  if (avcodec_send_frame(c, frame) < 0) return false;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  // One picture may yield no packet or several. EAGAIN means the encoder wants more input and EOF
  // that the flush is complete; both end the loop normally.
  for (;;) {
    const int r = avcodec_receive_packet(c, packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    EncodedFrame encoded;
    encoded.data.assign(packet->data, packet->data + packet->size);
    encoded.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    out->push_back(std::move(encoded));
    av_packet_unref(packet.get());
  }
}

// Samples three pixels. RGB formats are turned away because planes 1 and 2 are read as chroma.
std::optional<DecodedPicture> Describe(const AVFrame* f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  if (!d || f->width <= 0 || f->height <= 0 || (d->flags & AV_PIX_FMT_FLAG_RGB)) return std::nullopt;
  const bool fullRange = f->color_range == AVCOL_RANGE_JPEG || f->format == AV_PIX_FMT_YUVJ420P ||
                         f->format == AV_PIX_FMT_YUVJ422P || f->format == AV_PIX_FMT_YUVJ444P;
  auto at = [&](int x, int y) {
    // On pictures under three pixels wide the left and right sample points fall outside and are
    // pulled back to the edge.
    x = std::clamp(x, 0, f->width - 1);
    y = std::clamp(y, 0, f->height - 1);
    const int cx = x >> d->log2_chroma_w, cy = y >> d->log2_chroma_h;
    return ToRgb(f->data[0][y * f->linesize[0] + x], f->data[1][cy * f->linesize[1] + cx],
                 f->data[2][cy * f->linesize[2] + cx], fullRange);
  };
  DecodedPicture p;
  p.width = f->width;
  p.height = f->height;
  p.centre = at(f->width / 2, f->height / 2);
  p.left = at(2, f->height / 2);
  p.right = at(f->width - 3, f->height / 2);
  return p;
}

std::optional<DecodedPicture> Decode(AVCodecID id, const std::vector<std::pair<const uint8_t*, size_t>>& units) {
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return std::nullopt;
  CodecContextPtr c(avcodec_alloc_context3(codec));
  if (!c) return std::nullopt;
  c->thread_count = 1;
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return std::nullopt;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return std::nullopt;
  std::optional<DecodedPicture> last;
  auto drain = [&] {
    while (avcodec_receive_frame(c.get(), frame.get()) >= 0) {
      if (auto p = Describe(frame.get())) last = p;
      av_frame_unref(frame.get());
    }
  };
  for (const auto& [data, size] : units) {
    // The decoder may read past the end of its input: hand it padded copies.
    if (av_new_packet(packet.get(), static_cast<int>(size)) < 0) return std::nullopt;
    std::copy_n(data, size, packet->data);
    // A unit the decoder rejects is passed over, and the following ones are still tried.
    if (avcodec_send_packet(c.get(), packet.get()) >= 0) drain();
    av_packet_unref(packet.get());
  }
  // The null packet makes the decoder release pictures it was still holding back.
  if (avcodec_send_packet(c.get(), nullptr) >= 0) drain();
  return last;
}

}  // namespace

std::vector<EncodedFrame> MakeMpeg4Frames(const PictureSpec& spec, int count, int gop, int frameRate) {
  std::vector<EncodedFrame> out;
  // With gop 0 the encoder's own interval is longer than the run, 11 for 10 frames, so it adds no
  // key frame.
  const int gopSize = gop > 0 ? gop : std::max(count, 1) + 1;
  CodecContextPtr c = OpenEncoder(AV_CODEC_ID_MPEG4, spec, AV_PIX_FMT_YUV420P, frameRate, gopSize, 4);
  if (!c) return out;
  for (int i = 0; i < count; ++i) {
    FramePtr picture = NewPicture(c.get());
    if (!picture) return {};
    Paint(picture.get(), spec, i, false);
    picture->pts = i;
    // With gop 5 and count 12, frames 0, 5 and 10 are key frames.
    const bool key = i == 0 || (gop > 0 && i % gop == 0);
    picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
    picture->quality = c->global_quality;
    if (!Encode(c.get(), picture.get(), &out)) return {};
  }
  if (!Encode(c.get(), nullptr, &out)) return {};
  return out;
}

// quality is a quantiser scale: 1 is the finest and 31 the coarsest.
std::vector<uint8_t> MakeJpeg(const PictureSpec& spec, int quality) {
  CodecContextPtr c = OpenEncoder(AV_CODEC_ID_MJPEG, spec, AV_PIX_FMT_YUVJ420P, 25, 1,
                                  std::clamp(quality, 1, 31));
  if (!c) return {};
  FramePtr picture = NewPicture(c.get());
  if (!picture) return {};
  Paint(picture.get(), spec, 0, true);
  picture->pts = 0;
  picture->quality = c->global_quality;
  std::vector<EncodedFrame> out;
  if (!Encode(c.get(), picture.get(), &out) || !Encode(c.get(), nullptr, &out) || out.empty()) return {};
  return std::move(out.front().data);
}

namespace {
using SpecKey = std::tuple<int, int, int, uint8_t, uint8_t, uint8_t>;
// Every field that changes the picture must be part of the key, or two different specs would share
// one cached result.
SpecKey KeyOf(const PictureSpec& s) {
  return {s.width, s.height, static_cast<int>(s.kind), s.colour.r, s.colour.g, s.colour.b};
}
std::mutex cacheMutex;
}  // namespace

// Encoding happens under the lock, so a second caller waits instead of encoding the same frames
// again. Map nodes do not move on insertion, which keeps earlier references valid. An empty result
// is cached like any other.
const std::vector<EncodedFrame>& CachedMpeg4Frames(const PictureSpec& spec, int count, int gop) {
  static std::map<std::tuple<SpecKey, int, int>, std::vector<EncodedFrame>> cache;
  std::lock_guard<std::mutex> lock(cacheMutex);
  auto key = std::make_tuple(KeyOf(spec), count, gop);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, MakeMpeg4Frames(spec, count, gop)).first;
  return it->second;
}

const std::vector<uint8_t>& CachedJpeg(const PictureSpec& spec) {
  static std::map<SpecKey, std::vector<uint8_t>> cache;
  std::lock_guard<std::mutex> lock(cacheMutex);
  auto it = cache.find(KeyOf(spec));
  if (it == cache.end()) it = cache.emplace(KeyOf(spec), MakeJpeg(spec)).first;
  return it->second;
}

std::optional<DecodedPicture> DecodeMpeg4(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<std::pair<const uint8_t*, size_t>> units;
  // The units only point into frames, which outlives the Decode call.
  for (const auto& f : frames) units.emplace_back(f.data(), f.size());
  return Decode(AV_CODEC_ID_MPEG4, units);
}

std::optional<DecodedPicture> DecodeJpeg(const uint8_t* data, size_t size) {
  return Decode(AV_CODEC_ID_MJPEG, {{data, size}});
}

// Channels are compared one by one: at tolerance 24, 200 matches 224 but not 225.
bool NearColour(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

}  // namespace emu
