#pragma once
// The viewer's video decoder: MPEG-4 Part 2 or Motion-JPEG through
// libavcodec, one frame record's payload at a time, and conversion of the
// current picture to RGB 5:6:5 or to blue, green, red bytes through
// libswscale. No lock of its own: every call is made holding PictureLock.

#include <cstdint>

#include "camera/IPCam.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Codec ids and pixel formats as the viewer names them.
inline constexpr int CODEC_ID_MJPEG = 11;
inline constexpr int CODEC_ID_MPEG4 = 15;
inline constexpr int PIX_FMT_BGR24 = 3;   // 3 bytes a pixel: blue, green, red
inline constexpr int PIX_FMT_RGB565 = 9;  // 16-bit native words: red in the top 5 bits

// The stream codec words that the viewer acts on; kNoUsableStream is the
// viewer's own mark for any other codec (and for no stream yet).
inline constexpr int32_t kStreamCodecJpeg = 0;
inline constexpr int32_t kStreamCodecMpeg4 = 4;
inline constexpr int32_t kNoUsableStream = -1;

// The decoder for a stream's codec word; -1 for a codec that the viewer does
// not decode.
int DecoderCodecId(int32_t streamCodec);

class FrameDecoder {
 public:
  // Opens the MPEG-4 decoder; throws as Open does.
  FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;
  virtual ~FrameDecoder();

  // Throws std::runtime_error "Can not find MPEG4 codec" for an id without a
  // decoder and "Can not open MPEG4 codec" when the decoder will not open;
  // the decoder is closed after either.
  void Open(int codecId);
  void Close();  // safe when nothing is open
  void Reopen(int codecId);
  bool IsOpen() const { return codecContext != nullptr; }

  // Non-zero when a new picture came out of this payload. An empty or
  // undecodable payload gives 0 and leaves the decoder working.
  int Decode(const uint8_t* payload, int length);

  // In: the largest width and height that the destination takes. Out: the
  // current picture's size. Converts, rows packed top row first, only when
  // there is a picture and it fits; a size of 0 x 0 means no picture yet.
  void Convert(uint8_t* destination, int* width, int* height, int pixelFormat);

 private:
  // A conversion set up for one size and pair of formats.
  struct Scaler {
    SwsContext* context = nullptr;
    int width = 0;
    int height = 0;
    int source = -1;
    int target = -1;
    bool fullRange = false;
  };
  // The context for that size and those formats; null when libswscale
  // cannot convert them.
  static SwsContext* Prepare(Scaler& scaler, int width, int height, int source, int target, bool fullRange);
  static void Release(Scaler& scaler);

  AVCodecContext* codecContext = nullptr;
  AVFrame* picture = nullptr;  // the current picture
  AVFrame* incoming = nullptr; // receives the next one, so a failed receive keeps the current
  AVPacket* packet = nullptr;  // reused for every payload
  AVBufferRef* input = nullptr;  // the padded copy of the last payload
  bool hasPicture = false;
  // The picture in one pass, straight into the caller's buffer.
  Scaler whole;
  // When the caller's buffer ends with the picture, libswscale must not run
  // past its end: the rows but the last few go straight into the buffer
  // (head), the last ones into padded rows of libavutil's (tail, tailRows)
  // and are copied from there.
  Scaler head;
  Scaler tail;
  AVFrame* tailRows = nullptr;
};

enum class StreamChange {
  kSame,         // the record equals the stream being decoded: nothing done
  kReopened,     // the decoder was reopened for the new stream's codec
  kUnsupported,  // a codec that the viewer does not decode: current's codec word becomes -1
};

// Takes a stream-information record into current (the stream being decoded)
// and reopens the decoder, holding PictureLock, when the record differs; sets
// CodecMarker after a reopen. The decoder's exception passes to the caller,
// with the lock released.
StreamChange ApplyStreamInfo(FrameDecoder& decoder, IPCamStreamInfo& current, const IPCamStreamInfo& incoming);
