#pragma once
// Real payloads for the emulated devices: MPEG-4 Part 2 frames and JPEG
// pictures made with FFmpeg's encoders at run time, showing a picture that a
// test can recognise after decoding (a solid colour, or a horizontal grey
// ramp), and a decoder probe to check what came out of a stream.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emu {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
};

struct PictureSpec {
  enum class Kind { kSolid, kGradient };
  int width = 320;
  int height = 240;
  Kind kind = Kind::kSolid;
  Rgb colour{200, 30, 30};  // for kSolid
};

struct EncodedFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

// count MPEG-4 Part 2 frames at the given rate: frame 0 is a key frame that
// begins with its VOS and VOL headers (00 00 01 B0 ...), every gop-th frame
// after it another such key frame (gop 0: only the first), the rest P frames.
// For kGradient the ramp moves a little each frame so P frames carry change.
// Empty on an encoder failure.
std::vector<EncodedFrame> MakeMpeg4Frames(const PictureSpec& spec, int count, int gop = 0,
                                          int frameRate = 25);

// One baseline JPEG picture (FF D8 ... FF D9). Empty on an encoder failure.
std::vector<uint8_t> MakeJpeg(const PictureSpec& spec, int quality = 5);

// Cached forms of the above for servers that stream the same frames over and
// over; the cache is safe to use from several threads.
const std::vector<EncodedFrame>& CachedMpeg4Frames(const PictureSpec& spec, int count, int gop = 0);
const std::vector<uint8_t>& CachedJpeg(const PictureSpec& spec);

// What a decoder made of a payload.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  Rgb centre;  // colour of the middle pixel, converted from YUV
  Rgb left;    // colour at (2, height / 2)
  Rgb right;   // colour at (width - 3, height / 2)
};

// Decodes one MPEG-4 Part 2 frame sequence (fed in order; the last decoded
// picture is returned) or one JPEG picture. Nothing when no picture came out.
std::optional<DecodedPicture> DecodeMpeg4(const std::vector<std::vector<uint8_t>>& frames);
std::optional<DecodedPicture> DecodeJpeg(const uint8_t* data, size_t size);

// True when two colours differ by at most tolerance in every channel (lossy
// coding moves colours a little).
bool NearColour(Rgb a, Rgb b, int tolerance = 24);

}  // namespace emu
