#include "viewer/FrameDecoder.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/Clock.h"
#include "viewer/PictureState.h"

namespace {

// A decoder that keeps refusing a payload because it still holds output is
// drained and offered the payload again, at most this often.
constexpr int kMaxSendAttempts = 3;

// libswscale's row writers work in blocks of pixels and rely on the row step
// of FFmpeg's own frames, which leaves room behind every row: given packed
// rows whose width is not a whole number of blocks, they leave the last
// pixels out or write past the row. Such pictures are converted into padded
// rows and copied.
constexpr int kBlockPixels = 16;
// How far a row writer may run past the end of the picture's last row (the
// padding behind FFmpeg's own frames is less).
constexpr size_t kOvershootBytes = 256;
// Rows next to a seam between two conversions that may depend on the rows
// across it (the vertical chroma filter), and a multiple of the period of
// libswscale's ordered dithers (at most 8 rows): a seam at a multiple of
// this leaves every row as one conversion of the whole picture makes it.
constexpr int kSeamRows = 8;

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
    case kStreamCodecJpeg: return CODEC_ID_MJPEG;
    case kStreamCodecMpeg4: return CODEC_ID_MPEG4;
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

void FrameDecoder::Close() {
  av_frame_free(&picture);
  av_frame_free(&incoming);
  av_frame_free(&tailRows);
  av_packet_free(&packet);
  av_buffer_unref(&input);
  avcodec_free_context(&codecContext);
  Release(whole);
  Release(head);
  Release(tail);
  hasPicture = false;
}

void FrameDecoder::Reopen(int codecId) {
  Close();
  Open(codecId);
}

int FrameDecoder::Decode(const uint8_t* payload, int length) {
  if (!codecContext || !payload || length <= 0) return 0;
  // The decoder may read a little past the end: a copy with zeroed padding,
  // into one buffer kept from payload to payload. A new one is made when it
  // is too short, or while the decoder still holds the last payload.
  const size_t needed = static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (!input || input->size < needed || !av_buffer_is_writable(input)) {
    const size_t size = input && input->size >= needed ? input->size : needed + needed / 2;
    av_buffer_unref(&input);
    input = av_buffer_alloc(size);
    if (!input) return 0;
  }
  std::memcpy(input->data, payload, static_cast<size_t>(length));
  std::memset(input->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet->buf = av_buffer_ref(input);
  if (!packet->buf) return 0;
  packet->data = input->data;
  packet->size = length;
  int got = 0;
  for (int attempt = 0; attempt < kMaxSendAttempts; ++attempt) {
    const int sent = avcodec_send_packet(codecContext, packet);
    platform::SleepMs(1);
    // Take every picture that is ready; the last one becomes current. A
    // failed receive leaves the current picture as it was.
    while (avcodec_receive_frame(codecContext, incoming) >= 0) {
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

SwsContext* FrameDecoder::Prepare(Scaler& scaler, int width, int height, int source, int target, bool fullRange) {
  if (scaler.context && scaler.width == width && scaler.height == height && scaler.source == source &&
      scaler.target == target && scaler.fullRange == fullRange) {
    return scaler.context;
  }
  Release(scaler);
  scaler.context = sws_getContext(width, height, static_cast<AVPixelFormat>(source), width, height,
                                  static_cast<AVPixelFormat>(target), SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler.context) return nullptr;
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(scaler.context, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
  scaler.width = width;
  scaler.height = height;
  scaler.source = source;
  scaler.target = target;
  scaler.fullRange = fullRange;
  return scaler.context;
}

void FrameDecoder::Release(Scaler& scaler) {
  sws_freeContext(scaler.context);
  scaler = Scaler{};
}

void FrameDecoder::Convert(uint8_t* destination, int* width, int* height, int pixelFormat) {
  const int limitWidth = *width, limitHeight = *height;
  const int w = hasPicture ? picture->width : 0;
  const int h = hasPicture ? picture->height : 0;
  *width = w;
  *height = h;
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
  const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(source);
  // A layout that cannot be converted: report no picture rather than a
  // buffer that was never written.
  auto fail = [&] {
    *width = 0;
    *height = 0;
  };
  if (!layout) return fail();

  const int rowBytes = w * bytesPerPixel;
  const size_t pictureBytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(h);
  const size_t bufferBytes = static_cast<size_t>(limitWidth) * static_cast<size_t>(limitHeight) * bytesPerPixel;
  uint8_t* rows[4] = {destination, nullptr, nullptr, nullptr};
  int rowSteps[4] = {rowBytes, 0, 0, 0};
  const bool wholeBlocks = w % kBlockPixels == 0;
  if (wholeBlocks && bufferBytes - pictureBytes >= kOvershootBytes) {
    SwsContext* context = Prepare(whole, w, h, source, target, fullRange);
    if (!context) return fail();
    sws_scale(context, picture->data, picture->linesize, 0, h, rows, rowSteps);
    return;
  }

  // No room behind the picture, or rows that are not whole blocks: the last
  // rows (all of them for a picture not of whole blocks, or too small to
  // split) go through padded rows and are copied. The tail begins at a
  // multiple of kSeamRows, far enough from the end for two seams' rows and
  // an overshoot; the head goes one seam's rows past the first copied row,
  // which lies one seam's rows into the tail, so that neither conversion's
  // edge rows are kept.
  const int overshootRows = static_cast<int>((kOvershootBytes + rowBytes - 1) / rowBytes);
  const int room = h - 2 * kSeamRows - overshootRows;
  const int tailStart = wholeBlocks && room >= kSeamRows ? room / kSeamRows * kSeamRows : 0;
  const int copyStart = tailStart == 0 ? 0 : tailStart + kSeamRows;
  const int tailHeight = h - tailStart;
  const int headHeight = tailStart == 0 ? 0 : tailStart + 2 * kSeamRows;
  SwsContext* headContext = headHeight == 0 ? nullptr : Prepare(head, w, headHeight, source, target, fullRange);
  SwsContext* tailContext = Prepare(tail, w, tailHeight, source, target, fullRange);
  if ((headHeight != 0 && !headContext) || !tailContext) return fail();
  if (!tailRows || tailRows->width != w || tailRows->height != tailHeight || tailRows->format != target) {
    av_frame_free(&tailRows);
    tailRows = av_frame_alloc();
    if (tailRows) {
      tailRows->width = w;
      tailRows->height = tailHeight;
      tailRows->format = target;
      if (av_frame_get_buffer(tailRows, 0) < 0) av_frame_free(&tailRows);
    }
    if (!tailRows) return fail();
  }
  if (headContext) sws_scale(headContext, picture->data, picture->linesize, 0, headHeight, rows, rowSteps);
  // The source from the tail's first row: chroma planes step by their own
  // rows (tailStart is a multiple of every subsampling).
  const uint8_t* from[4] = {};
  for (int plane = 0; plane < 4 && picture->data[plane]; ++plane) {
    const bool palette = (layout->flags & AV_PIX_FMT_FLAG_PAL) && plane == 1;
    const int shift = plane == 1 || plane == 2 ? layout->log2_chroma_h : 0;
    const ptrdiff_t skip = palette ? 0 : static_cast<ptrdiff_t>(tailStart >> shift) * picture->linesize[plane];
    from[plane] = picture->data[plane] + skip;
  }
  sws_scale(tailContext, from, picture->linesize, 0, tailHeight, tailRows->data, tailRows->linesize);
  av_image_copy_plane(destination + static_cast<size_t>(copyStart) * rowBytes, rowBytes,
                      tailRows->data[0] + static_cast<ptrdiff_t>(copyStart - tailStart) * tailRows->linesize[0],
                      tailRows->linesize[0], rowBytes, h - copyStart);
}

StreamChange ApplyStreamInfo(FrameDecoder& decoder, IPCamStreamInfo& current, const IPCamStreamInfo& incoming) {
  if (std::memcmp(&current, &incoming, sizeof(IPCamStreamInfo)) == 0) return StreamChange::kSame;
  current = incoming;
  const int codecId = DecoderCodecId(incoming.videoCodec);
  if (codecId < 0) {
    current.videoCodec = kNoUsableStream;
    return StreamChange::kUnsupported;
  }
  LockGuard guard(&PictureLock, kEnterLock);
  decoder.Reopen(codecId);
  CodecMarker.store(codecId == CODEC_ID_MPEG4 ? kMpeg4CodecMarker : kJpegCodecMarker);
  return StreamChange::kReopened;
}
