/*
 * Turns compressed payloads into a current picture with libavcodec, and that picture into packed
 * RGB rows with libswscale. Decode moves each finished frame into the picture that Convert later
 * reads, so a payload that yields nothing leaves the last picture available. ApplyStreamInfo picks
 * the codec from a stream record and reopens the decoder, which also discards the current picture.
 * It takes PictureLock itself, while the class's own methods count on the caller holding it.
 */
#include "viewer/FrameDecoder.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/Clock.h"
#include "viewer/PictureState.h"

namespace {

// A decoder that keeps refusing a payload because it still holds output is
// drained and offered the payload again, at most this often.
constexpr int kMaxSendAttempts = 3;

// Both texts are used for Motion-JPEG as well, and the second also when an allocation fails.
const char kCannotFind[] = "Can not find MPEG4 codec";
const char kCannotOpen[] = "Can not open MPEG4 codec";

// An id outside the two becomes AV_CODEC_ID_NONE, which Open treats as a codec that was not found.
AVCodecID ToAvCodecId(int codecId) {
  switch (codecId) {
    case CODEC_ID_MPEG4: return AV_CODEC_ID_MPEG4;
    case CODEC_ID_MJPEG: return AV_CODEC_ID_MJPEG;
    default: return AV_CODEC_ID_NONE;
  }
}

// The deprecated full-range formats that Motion-JPEG decodes to, as the
// plain format and a full-range flag for libswscale.
AVPixelFormat PlainFormat(AVPixelFormat format, bool* fullRange) {
  // A format not listed leaves the flag alone, so the value the caller took from the frame's color
  // range stands.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: *fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

}  // namespace

int DecoderCodecId(int32_t streamCodec) {
  switch (streamCodec) {
    case 0: return CODEC_ID_MJPEG;
    case 4: return CODEC_ID_MPEG4;
    default: return -1;
  }
}

// If Open throws here the destructor does not run; nothing leaks because Open closes what it had
// allocated before throwing.
FrameDecoder::FrameDecoder() { Open(CODEC_ID_MPEG4); }

FrameDecoder::~FrameDecoder() { Close(); }

void FrameDecoder::Open(int codecId) {
  // Releases an earlier decoder first, so opening twice does not leak, and an unknown codec leaves
  // the decoder closed.
  Close();
  const AVCodecID id = ToAvCodecId(codecId);
  const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!codec) throw std::runtime_error(kCannotFind);
  codecContext = avcodec_alloc_context3(codec);
  picture = av_frame_alloc();
  incoming = av_frame_alloc();
  packet = av_packet_alloc();
  // One test covers all four allocations; Close copes with a partly filled set because the free
  // functions accept null.
  if (!codecContext || !picture || !incoming || !packet) {
    Close();
    throw std::runtime_error(kCannotOpen);
  }
  // One thread: a picture comes out of the payload that carries it.
  codecContext->thread_count = 1;
  if (avcodec_open2(codecContext, codec, nullptr) < 0) {
    Close();
    throw std::runtime_error(kCannotOpen);
  }
}

// The libav free functions set their pointers to null, but sws_freeContext does not, hence the
// assignment after it. A null scaler makes the next Convert build a new one, whatever the
// remembered sizes say.
void FrameDecoder::Close() {
  av_frame_free(&picture);
  av_frame_free(&incoming);
  av_frame_free(&converted);
  av_packet_free(&packet);
  avcodec_free_context(&codecContext);
  sws_freeContext(scaler);
  scaler = nullptr;
  hasPicture = false;
}

void FrameDecoder::Reopen(int codecId) {
  Close();
  Open(codecId);
}

int FrameDecoder::Decode(const uint8_t* payload, int length) {
  if (!codecContext || !payload || length <= 0) return 0;
  // The decoder may read a little past the end: a padded copy (zeroed padding).
  if (av_new_packet(packet, length) < 0) return 0;
  std::memcpy(packet->data, payload, static_cast<size_t>(length));
  int got = 0;
  // When the decoder answers EAGAIN, the inner loop empties it and the same packet is sent again:
  // a first send may be refused, its waiting pictures taken, and the second send accepted. The
  // packet stays ours throughout, since sending only takes a reference.
  for (int attempt = 0; attempt < kMaxSendAttempts; ++attempt) {
    const int sent = avcodec_send_packet(codecContext, packet);
    platform::SleepMs(1);
    // Take every picture that is ready; the last one becomes current. A
    // failed receive leaves the current picture as it was.
    while (avcodec_receive_frame(codecContext, incoming) >= 0) {
      // av_frame_move_ref overwrites its target without releasing it, so the old picture must be
      // unreferenced first. It also leaves incoming blank for the next receive.
      av_frame_unref(picture);
      av_frame_move_ref(picture, incoming);
      hasPicture = true;
      got = 1;
    }
    if (sent != AVERROR(EAGAIN)) break;  // taken, or refused as damaged
  }
  av_packet_unref(packet);
  return got;
}

void FrameDecoder::Convert(uint8_t* destination, int* width, int* height, int pixelFormat) {
  // Width and height carry the limits in and the size out, so the limits are saved before being
  // overwritten.
  const int limitWidth = *width, limitHeight = *height;
  const int w = hasPicture ? picture->width : 0;
  const int h = hasPicture ? picture->height : 0;
  *width = w;
  *height = h;
  // A picture above the limits still reports its size: with limits of 1280 x 1024, a 1600 x 1200
  // picture gives 1600 x 1200 and writes nothing. The caller must compare the size before using
  // the buffer.
  if (!hasPicture || !destination || w <= 0 || h <= 0 || w > limitWidth || h > limitHeight) return;

  AVPixelFormat target;
  int bytesPerPixel;
  if (pixelFormat == PIX_FMT_RGB565) {
    target = AV_PIX_FMT_RGB565;
    bytesPerPixel = 2;
  } else if (pixelFormat == PIX_FMT_BGR24) {
    target = AV_PIX_FMT_BGR24;
    bytesPerPixel = 3;
  } else {
    return;
  }
  bool fullRange = picture->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat source = PlainFormat(static_cast<AVPixelFormat>(picture->format), &fullRange);

  // The scaler is kept between pictures and rebuilt only when a size, a format or the range
  // differs.
  if (!scaler || scalerWidth != w || scalerHeight != h || scalerSource != source || scalerTarget != target ||
      scalerFullRange != fullRange) {
    sws_freeContext(scaler);
    scaler = sws_getContext(w, h, source, w, h, target, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
      // A layout that cannot be converted: report no picture rather than a
      // buffer that was never written.
      *width = 0;
      *height = 0;
      return;
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // Sets the source range from the picture and the RGB side to full range; brightness 0 and 1 <<
    // 16, which is 1.0 in 16.16 fixed point, leave contrast and saturation unchanged.
    sws_setColorspaceDetails(scaler, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    scalerWidth = w;
    scalerHeight = h;
    scalerSource = source;
    scalerTarget = target;
    scalerFullRange = fullRange;
  }
  if (!converted || converted->width != w || converted->height != h || converted->format != target) {
    av_frame_free(&converted);
    converted = av_frame_alloc();
    if (converted) {
      converted->width = w;
      converted->height = h;
      converted->format = target;
      // av_frame_free sets converted to null, so the test below catches both a missing frame and a
      // missing buffer.
      if (av_frame_get_buffer(converted, 0) < 0) av_frame_free(&converted);
    }
    if (!converted) {
      *width = 0;
      *height = 0;
      return;
    }
  }
  sws_scale(scaler, picture->data, picture->linesize, 0, h, converted->data, converted->linesize);
  // Drops the row padding: a 352-pixel row of 3-byte pixels copies 1056 bytes, however long the
  // source row is.
  av_image_copy_plane(destination, w * bytesPerPixel, converted->data[0], converted->linesize[0], w * bytesPerPixel,
                      h);
}

StreamChange ApplyStreamInfo(FrameDecoder& decoder, IPCamStreamInfo& current, const IPCamStreamInfo& incoming) {
  // Compares the whole record, so a change outside the codec word also reopens the decoder.
  if (std::memcmp(&current, &incoming, sizeof(IPCamStreamInfo)) == 0) return StreamChange::kSame;
  current = incoming;
  const int codecId = DecoderCodecId(incoming.videoCodec);
  if (codecId < 0) {
    // The -1 makes current differ from the record just received, so a repeat with, say, codec word
    // 7 is reported as unsupported again, not as the same stream.
    current.videoCodec = -1;
    return StreamChange::kUnsupported;
  }
  PictureLock.Enter();
  LockGuard guard(&PictureLock);
  decoder.Reopen(codecId);
  // Reached only when Reopen did not throw, so the marker does not name a codec that failed to
  // open.
  CodecMarker.store(codecId == CODEC_ID_MPEG4 ? '4' : 'J');
  return StreamChange::kReopened;
}
