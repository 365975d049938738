#pragma once
// The viewer's video decoder: MPEG-4 Part 2 or Motion-JPEG through
// libavcodec, one frame record's payload at a time, and conversion of the
// current picture to RGB 5:6:5 or to blue, green, red bytes through
// libswscale. No lock of its own: every call is made holding PictureLock.

#include <cstdint>

#include "camera/IPCam.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Codec ids and pixel formats as the viewer names them.
inline constexpr int CODEC_ID_MJPEG = 11;
inline constexpr int CODEC_ID_MPEG4 = 15;
inline constexpr int PIX_FMT_BGR24 = 3;   // 3 bytes a pixel: blue, green, red
inline constexpr int PIX_FMT_RGB565 = 9;  // 16-bit native words: red in the top 5 bits

// The decoder for a stream's codec word: 0 Motion-JPEG, 4 MPEG-4; -1 for a
// codec that the viewer does not decode.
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
  AVCodecContext* codecContext = nullptr;
  AVFrame* picture = nullptr;  // the current picture
  AVFrame* incoming = nullptr; // receives the next one, so a failed receive keeps the current
  // The converted picture in libavutil's own padded rows: libswscale may
  // write a little past the end of a row, so it never writes into the
  // caller's packed buffer directly.
  AVFrame* converted = nullptr;
  AVPacket* packet = nullptr;
  bool hasPicture = false;
  // The conversion set up for the last picture's size and formats.
  SwsContext* scaler = nullptr;
  int scalerWidth = 0;
  int scalerHeight = 0;
  int scalerSource = -1;
  int scalerTarget = -1;
  bool scalerFullRange = false;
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
