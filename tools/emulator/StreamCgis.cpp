// The emulated devices' streams: GetStream.cgi and the own video and audio
// ports of the GetNetwork.cgi family ("KOVA"/"KVAD" frames or "3297"
// packets), and GetData.cgi (JPEG pictures with "plai" trailers) and
// GetAudioData.cgi (16-bit PCM at 8,000 Hz) of the GetMyself.cgi family.
// What they send is chosen through the settings described in
// StreamOptions.h. Video payloads are real MPEG-4 Part 2 frames and JPEG
// pictures of a grey ramp (Media.h).
//
// Counters kept in the settings: "stream.blocksAccepted" and
// "stream.blocksRefused" (credentials blocks on the own video port).

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "tools/emulator/Device.h"
#include "tools/emulator/Media.h"
#include "tools/emulator/StreamFraming.h"
#include "tools/emulator/StreamOptions.h"

namespace emu {
namespace {

// Turns a device's stream settings into paced video and audio on its connections. GetStreamOptions
// rebuilds the options from the settings for a new stream, and the handlers pass them on to a loop
// that sends through a Writer, with a FrameSource supplying the pictures. In the loops the index i
// selects the payload and decides on time stamps, motion, keep-alives and the frame that gets the
// fault. A false from Writer or SendWithFault means that the stream is over, and the loop returns
// at once; a loop that runs out of frames keeps the connection open instead. The two CgiModule
// objects tie the handlers to their device families.
constexpr int kSliceMs = 10;
constexpr size_t kCredentialsBlock = 64;
// The token needs a zero byte within this part of the block, so it has at most 55 characters.
constexpr size_t kTokenField = 56;
// In bytes: 10,250 samples, or 1,281.25 ms at 8,000 Hz.
constexpr uint32_t kPlainAudioBlock = 20500;
constexpr size_t kAudioChunk = 320;  // 20 ms of 8,000 Hz 16-bit PCM
constexpr int kAudioIntervalMs = 20;
constexpr size_t kAudioReplySize = 256;
// Goes into the length field for the "length" fault, while the payload handed over with it keeps
// its real size.
constexpr uint32_t kOverLong = 2048001;

// An unset or empty setting gives the fallback, but text that is not a number gives 0 through
// atoi.
int IntSetting(const Device& d, const char* key, int fallback) {
  const std::string v = d.Setting(key);
  return v.empty() ? fallback : std::atoi(v.c_str());
}

// Gives no Content-Length, so the body runs until the connection closes.
std::string OkHeader(const char* type) {
  return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type + "\r\nConnection: close\r\n\r\n";
}

void Count(Device& d, const char* key) {
  d.SetSetting(key, std::to_string(IntSetting(d, key, 0) + 1));
}

// Sends and paces one stream; every step reports false once the client has
// gone or the device stops.
class Writer {
 public:
  // Keeps references, so the connection and the options have to outlive the Writer.
  Writer(Connection& c, const StreamOptions& o) : c_(c), o_(o) {}
  // An empty block counts as a failure and so ends the stream in the calling loop.
  bool Send(const Bytes& b) { return !b.empty() && c_.Send(b.data(), b.size()); }
  bool Send(const std::string& s) { return c_.Send(s); }
  bool Pause(int ms) {
    // Sleeps in slices so that a stopping device is noticed within about 10 ms. Times are rounded
    // up to whole slices: 25 ms takes three of them, 30 ms. With 0 there is no sleep, just the
    // check at the end.
    for (int waited = 0; waited < ms; waited += kSliceMs) {
      if (c_.Stopping()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
    return !c_.Stopping() && !c_.Closed();
  }
  // Keeps the connection open and sends nothing.
  void Hold() {
    // What the client sends meanwhile is read and thrown away.
    char sink[256];
    while (!c_.Stopping() && !c_.Closed()) c_.Receive(sink, sizeof sink, 100);
  }
  // A frame count of 0 means an endless stream; 3 lets i run through 0, 1 and 2.
  bool More(int i) const { return o_.frames == 0 || i < o_.frames; }
  // True for a single index, counted from 0: with faultAfter at 2 the third frame is hit and the
  // ones after it are normal again.
  bool FaultAt(int i, const char* name) const { return o_.fault == name && i == o_.faultAfter; }
  const StreamOptions& Options() const { return o_; }

 private:
  Connection& c_;
  const StreamOptions& o_;
};

struct FrameSource {
  // The size has to be in spec before the cached pictures are asked for. The source keeps pointers
  // to them and copies nothing. A gop of 0 or less is replaced by 10.
  explicit FrameSource(const StreamOptions& o) : jpeg(o.codec == "jpeg") {
    spec.width = o.width;
    spec.height = o.height;
    spec.kind = PictureSpec::Kind::kGradient;
    if (jpeg) {
      picture = &CachedJpeg(spec);
    } else {
      mpeg4 = &CachedMpeg4Frames(spec, o.gop > 0 ? o.gop : 10);
    }
  }
  // Has to be checked before Payload or Key is called: with an empty MPEG-4 list their modulo
  // would divide by zero.
  bool Ready() const { return jpeg ? !picture->empty() : !mpeg4->empty(); }
  // MPEG-4 frames repeat in a circle: with ten cached frames, index 23 gives frame 3. Key uses the
  // same index, so the flag and the data belong together.
  const Bytes& Payload(int i) const { return jpeg ? *picture : (*mpeg4)[static_cast<size_t>(i) % mpeg4->size()].data; }
  bool Key(int i) const { return jpeg || (*mpeg4)[static_cast<size_t>(i) % mpeg4->size()].key; }

  bool jpeg;
  PictureSpec spec;
  const Bytes* picture = nullptr;
  const std::vector<EncodedFrame>* mpeg4 = nullptr;
};

// Stamps come from the frame index and not from a clock, so a run can be repeated exactly and
// extra pauses do not show in them. At 40 ms per frame, frame 30 is at 1,200 ms: startSeconds + 1
// here and 200 from Millis.
uint32_t Seconds(const StreamOptions& o, int i) { return o.startSeconds + static_cast<uint32_t>(i * o.intervalMs / 1000); }
uint32_t Millis(const StreamOptions& o, int i) { return static_cast<uint32_t>((i * o.intervalMs) % 1000); }
// Motion starts switched on and changes every motionEvery frames: with 5, frames 0 to 4 have it, 5
// to 9 do not, 10 to 14 have it again. With 0 there is none.
bool MotionOn(const StreamOptions& o, int i) { return o.motionEvery > 0 && (i / o.motionEvery) % 2 == 0; }

// A frame with the stream's fault applied. Returns false when the stream
// is to end after sending it.
bool SendWithFault(Writer& w, int i, Bytes frame, size_t magicSize) {
  // The junk goes out in front of the frame, which then follows unchanged.
  if (w.FaultAt(i, "garbage")) {
    Bytes junk(13, 0xAB);
    if (!w.Send(junk)) return false;
  }
  // Flips the lowest bit of the last magic byte, turning "KOVA" into "KOV@" and "3297" into
  // "3296". The frame was passed by value, so cached pictures stay intact. It has to hold at least
  // magicSize bytes.
  if (w.FaultAt(i, "magic")) frame[magicSize - 1] ^= 0x01;
  // Half of the frame goes out, and false makes the caller return without its closing bytes and
  // without Hold.
  if (w.FaultAt(i, "cut")) {
    frame.resize(frame.size() / 2);
    w.Send(frame);
    return false;
  }
  // This frame is never sent. Hold returns once the client has gone or the device stops, so there
  // is nothing left to continue with.
  if (w.FaultAt(i, "silence")) {
    w.Hold();
    return false;
  }
  return w.Send(frame);
}

void StreamKovaVideo(Writer& w, const FrameSource& frames) {
  const StreamOptions& o = w.Options();
  for (int i = 0; w.More(i); ++i) {
    KovaVideo v;
    v.width = o.width;
    v.height = o.height;
    v.media = frames.jpeg ? 2 : 1;
    v.kind = frames.Key(i) ? 0 : 2;
    v.frameRate = o.frameRate;
    v.seconds = Seconds(o, i);
    v.milliseconds = Millis(o, i);
    v.timeZoneMinutes = o.timeZoneMinutes;
    v.motion = MotionOn(o, i) ? 1 : 0;
    // Two bits fit here, so an input of 5 becomes 1; packet framing reports eight.
    v.input = static_cast<uint8_t>(o.input & 0x03);
    // Unlike the faults tested with FaultAt, this one stays on for every frame from faultAfter
    // onwards.
    v.badCheck = o.fault == "check" && i >= o.faultAfter;
    if (w.FaultAt(i, "length")) v.lengthField = kOverLong;
    if (!SendWithFault(w, i, KovaFrame(v, frames.Payload(i)), 4)) return;
    // i + 1 counts the frames sent so far: with 5, a keep-alive follows frames 4 and 9, and none
    // comes before the first frame.
    if (o.keepAliveEvery > 0 && (i + 1) % o.keepAliveEvery == 0 && !w.Send(KovaKeepAlive())) return;
    if (!w.Pause(o.intervalMs)) return;
  }
  // The last frame is taken once its next magic is there.
  w.Send(std::string("KOVA"));
  // Closing at once would look like a lost stream to the client, so the end of the frames is a
  // silence.
  w.Hold();
}

// Opens both the packet video and the packet audio stream. The 16 bits per sample match what Tone
// produces.
PacketInfo InfoOf(const StreamOptions& o, bool jpeg) {
  PacketInfo info;
  info.videoMedia = jpeg ? 2 : 1;
  info.timeZoneMinutes = o.timeZoneMinutes;
  info.maxUsers = o.maxUsers;
  info.width = o.width;
  info.height = o.height;
  info.frameRate = o.frameRate;
  info.audioCodecIndex = 0;
  info.channelIndex = 0;
  info.bitsPerSample = 16;
  info.sampleRateIndex = 0;
  return info;
}

PacketHead HeadAt(const StreamOptions& o, uint8_t type, int i) {
  PacketHead p;
  p.type = type;
  p.seconds = Seconds(o, i);
  p.milliseconds = Millis(o, i);
  return p;
}

void StreamPacketVideo(Writer& w, const FrameSource& frames) {
  const StreamOptions& o = w.Options();
  // The description goes first, then the user count and the inputs that are on, so that the client
  // has the state before the first picture.
  if (!w.Send(Packet(HeadAt(o, 0, 0), InfoSubHeader(InfoOf(o, frames.jpeg))))) return;
  if (o.users > 0 && !w.Send(Packet(HeadAt(o, 9, 0), UsersSubHeader(static_cast<uint8_t>(o.users))))) return;
  for (int bit = 0; bit < 8; ++bit) {
    // One packet per set bit: an input of 5 sends inputs 0 and 2 with the value 1. Inputs that are
    // off are not mentioned.
    if ((o.input >> bit) & 1) {
      if (!w.Send(Packet(HeadAt(o, 7, 0), InputSubHeader(static_cast<uint16_t>(bit), 1)))) return;
    }
  }
  bool motion = false;
  for (int i = 0; w.More(i); ++i) {
    // Sent on a change alone, ahead of the frame it applies to. Since motion starts as false here,
    // a motionEvery of 5 sends a 1 before frame 0 and a 0 before frame 5.
    if (MotionOn(o, i) != motion) {
      motion = !motion;
      if (!w.Send(Packet(HeadAt(o, 6, i), MotionSubHeader(motion ? 1 : 0)))) return;
    }
    // Happens once. After the pause frame i itself still goes out, with the stamp it would have
    // had anyway.
    if (o.videoLossMask != 0 && i == o.lossAfter) {
      if (!w.Send(Packet(HeadAt(o, 8, i), VideoLossSubHeader(static_cast<uint16_t>(o.videoLossMask))))) return;
      if (!w.Pause(o.lossMs)) return;
    }
    PacketHead p = HeadAt(o, frames.jpeg ? 4 : (frames.Key(i) ? 1 : 2), i);
    if (w.FaultAt(i, "length")) p.lengthField = kOverLong;
    if (!SendWithFault(w, i, Packet(p, frames.Payload(i)), 4)) return;
    if (o.keepAliveEvery > 0 && (i + 1) % o.keepAliveEvery == 0) {
      // Has the type of an MPEG-4 key frame, also in a JPEG stream; the zero length is what tells
      // it apart.
      PacketHead keepAlive = HeadAt(o, 1, i);
      keepAlive.lengthField = 0;
      if (!w.Send(Packet(keepAlive, {}))) return;
    }
    if (!w.Pause(o.intervalMs)) return;
  }
  w.Send(std::string("3297"));
  w.Hold();
}

void StreamVideo(Connection& connection, const StreamOptions& o) {
  FrameSource frames(o);
  if (!frames.Ready()) return;
  Writer w(connection, o);
  // Any framing other than "packet" gets KOVA frames.
  if (o.framing == "packet") {
    StreamPacketVideo(w, frames);
  } else {
    StreamKovaVideo(w, frames);
  }
}

// A 440 Hz tone, little-endian 16-bit samples.
Bytes Tone(size_t bytes, size_t firstSample) {
  // firstSample continues the wave from block to block; starting each block at 0 would make the
  // tone jump. With an odd size the last byte stays 0.
  Bytes out(bytes);
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const double t = static_cast<double>(firstSample + i / 2) / 8000.0;
    const auto s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
    out[i] = static_cast<uint8_t>(s);
    // The cast to unsigned comes before the shift so that negative samples keep their bits: -2 is
    // 0xFFFE and is stored as FE FF.
    out[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
  }
  return out;
}

void StreamAudio(Connection& connection, const StreamOptions& o) {
  Writer w(connection, o);
  // Firmware below 1.04 sends bare samples, but packet framing takes precedence over that in every
  // test that follows.
  const bool plain = o.firmware < 1.04;
  const bool packets = o.framing == "packet";
  if (packets && !w.Send(Packet(HeadAt(o, 0, 0), InfoSubHeader(InfoOf(o, o.codec == "jpeg"))))) return;
  size_t sample = 0;
  for (int i = 0; w.More(i); ++i) {
    const size_t size = plain && !packets ? kPlainAudioBlock : kAudioChunk;
    const Bytes pcm = Tone(size, sample);
    sample += size / 2;
    // 8,000 Hz is 8 samples per millisecond. The block has already been added to sample, so the
    // stamp is that of its end: 160 samples give 20 ms for the first chunk.
    const int elapsedMs = static_cast<int>(sample / 8);
    Bytes block;
    if (packets) {
      PacketHead p;
      p.type = 5;
      p.seconds = o.startSeconds + static_cast<uint32_t>(elapsedMs / 1000);
      p.milliseconds = static_cast<uint32_t>(elapsedMs % 1000);
      block = Packet(p, pcm);
    } else if (plain) {
      block = pcm;
    } else {
      KvadAudio a;
      a.seconds = o.startSeconds + static_cast<uint32_t>(elapsedMs / 1000);
      a.milliseconds = static_cast<uint32_t>(elapsedMs % 1000);
      a.sampleRate = 8000;
      a.bitsPerSample = 16;
      block = KvadBlock(a, pcm);
    }
    // Bare samples have no magic, so for them the "magic" fault changes the first sample byte.
    if (!SendWithFault(w, i, block, plain && !packets ? 1 : 4)) return;
    if (!w.Pause(plain && !packets ? kAudioIntervalMs * 4 : kAudioIntervalMs)) return;
  }
  // As in the video streams, the next magic marks the last block as complete; bare samples have
  // none to send.
  if (!plain || packets) w.Send(std::string(packets ? "3297" : "KVAD"));
  w.Hold();
}

bool CredentialsBlockAccepted(Device& device, const uint8_t* block) {
  // Without a zero in the field strnlen returns 56 and the block is refused. Everything behind the
  // token has to be zero too: a token of 12 characters needs bytes 12 to 63 empty.
  const size_t n = strnlen(reinterpret_cast<const char*>(block), kTokenField);
  if (n == kTokenField) return false;
  for (size_t i = n; i < kCredentialsBlock; ++i) {
    if (block[i] != 0) return false;
  }
  Request request;
  // Dresses the token up as an Authorization header, so that this port applies the same check as
  // the CGIs.
  request.headers.emplace_back("Authorization", "Basic " + std::string(reinterpret_cast<const char*>(block), n));
  return device.Authorized(request);
}

void ServeOwnVideo(Device& device, Connection& connection) {
  uint8_t block[kCredentialsBlock];
  // The block is looked at only when all 64 bytes have come. A client that sends fewer counts as
  // refused as well.
  if (!connection.ReceiveExact(block, sizeof block, 5000) || !CredentialsBlockAccepted(device, block)) {
    Count(device, "stream.blocksRefused");
    return;
  }
  Count(device, "stream.blocksAccepted");
  // The temporary options live until StreamVideo returns, which the references in Writer depend
  // on.
  StreamVideo(connection, GetStreamOptions(device));
}

void ServeGetStream(Device& device, const Request& request, Connection& connection) {
  const bool video = request.HasParam("Video"), audio = request.HasParam("Audio");
  if (!video && !audio) {
    connection.Send(HttpReply(404, "<html><body>404 Not Found</body></html>"));
    return;
  }
  if (!connection.Send(OkHeader("application/octet-stream"))) return;
  const StreamOptions o = GetStreamOptions(device);
  // A request with both parameters gets video.
  if (video) {
    StreamVideo(connection, o);
  } else {
    StreamAudio(connection, o);
  }
}

// Refuses a GetMyself.cgi family stream that asks for credentials when the
// request lacks them.
bool Admitted(Device& device, const Request& request, Connection& connection) {
  // On a refusal the 401 has already gone out, so the callers just return.
  if (!GetStreamOptions(device).dataNeedsAuth || device.Authorized(request)) return true;
  connection.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"device\"\r\nConnection: close\r\n\r\n");
  return false;
}

char ResolutionCharacter(int width, int height) {
  static constexpr struct { int w, h; char c; } kSizes[] = {
      {176, 144, '0'}, {352, 288, '1'}, {320, 240, '2'}, {640, 480, '3'}, {160, 120, '5'}, {704, 576, '6'}};
  for (const auto& s : kSizes) {
    if (s.w == width && s.h == height) return s.c;
  }
  // Any size missing from the table, including one where only the width matches, is reported as
  // '4'.
  return '4';
}

void ServeGetData(Device& device, const Request& request, Connection& connection) {
  if (!Admitted(device, request, connection)) return;
  StreamOptions o = GetStreamOptions(device);
  // Has to come before the FrameSource, which picks its pictures by codec. The change is to the
  // local copy and leaves the settings alone.
  o.codec = "jpeg";
  FrameSource frames(o);
  if (!frames.Ready() || !connection.Send(OkHeader("image/jpeg"))) return;
  Writer w(connection, o);
  uint8_t status[6] = {0, 0, 0, 0, 0, 0};
  const char resolution = ResolutionCharacter(o.width, o.height);
  for (int i = 0; w.More(i); ++i) {
    // Counts the frames with motion and stays put in between: with motionEvery at 5 it reaches 5
    // at frame 4, keeps that up to frame 9 and goes to 6 at frame 10. After 255 it wraps to 0.
    if (MotionOn(o, i)) ++status[0];
    if (!SendWithFault(w, i, PictureWithTrailer(frames.Payload(i), resolution, status), 2)) return;
    if (!w.Pause(o.intervalMs)) return;
  }
  // A trailer is taken once a byte behind it has come.
  w.Send(Bytes{0x00});
  w.Hold();
}

void ServeGetAudioData(Device& device, const Request& request, Connection& connection) {
  if (!Admitted(device, request, connection)) return;
  // The device's reply fills exactly 256 bytes; the samples follow.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/basic\r\nConnection: close\r\nX-Pad: ";
  const std::string end = "\r\n\r\n";
  // The text so far has 70 bytes and the end has 4, which leaves 182 for padding. With more than
  // 252 bytes of text the unsigned subtraction would wrap round.
  head.append(kAudioReplySize - head.size() - end.size(), 'x');
  head += end;
  if (!connection.Send(head)) return;
  StreamOptions o = GetStreamOptions(device);
  Writer w(connection, o);
  size_t sample = 0;
  for (int i = 0; w.More(i); ++i) {
    Bytes pcm = Tone(kAudioChunk, sample);
    sample += kAudioChunk / 2;
    // The one fault this stream knows, since it does not go through SendWithFault.
    if (w.FaultAt(i, "silence")) {
      w.Hold();
      return;
    }
    if (!w.Send(pcm) || !w.Pause(kAudioIntervalMs)) return;
  }
  w.Hold();
}

void InstallNetwork(Device& device) {
  device.SetCgi("GetStream.cgi", &ServeGetStream);
  const uint16_t video = device.AddPort(&ServeOwnVideo);
  const uint16_t audio = device.AddPort(
      [](Device& d, Connection& connection) { StreamAudio(connection, GetStreamOptions(d)); });
  // Lets OwnVideoPort and OwnAudioPort find the ports. GetNetwork.cgi reads "Video_Port" and
  // "Audio_Port" instead, so these numbers do not appear there by themselves.
  device.SetSetting("stream.videoPort", std::to_string(video));
  device.SetSetting("stream.audioPort", std::to_string(audio));
}

void InstallMyself(Device& device) {
  // Both handlers call Admitted first, which decides on credentials from the "StreamAuth" setting
  // at the time of the request.
  device.SetCgi("GetData.cgi", &ServeGetData, Device::Access::kAnyone);
  device.SetCgi("GetAudioData.cgi", &ServeGetAudioData, Device::Access::kAnyone);
}

CgiModule networkStreams(Family::kNetwork, &InstallNetwork);
CgiModule myselfStreams(Family::kMyself, &InstallMyself);

}  // namespace

// Writes all options, defaults included, as text under the keys that GetStreamOptions reads. A new
// option needs a line in both functions, or it is lost on the way.
void SetStreamOptions(Device& d, const StreamOptions& o) {
  d.SetSetting("stream.framing", o.framing);
  d.SetSetting("stream.codec", o.codec);
  d.SetSetting("stream.width", std::to_string(o.width));
  d.SetSetting("stream.height", std::to_string(o.height));
  d.SetSetting("stream.frameRate", std::to_string(o.frameRate));
  d.SetSetting("stream.intervalMs", std::to_string(o.intervalMs));
  d.SetSetting("stream.gop", std::to_string(o.gop));
  d.SetSetting("stream.frames", std::to_string(o.frames));
  d.SetSetting("stream.firmware", std::to_string(o.firmware));
  d.SetSetting("stream.startSeconds", std::to_string(o.startSeconds));
  d.SetSetting("stream.timeZone", std::to_string(o.timeZoneMinutes));
  d.SetSetting("stream.motionEvery", std::to_string(o.motionEvery));
  d.SetSetting("stream.input", std::to_string(o.input));
  d.SetSetting("stream.videoLossMask", std::to_string(o.videoLossMask));
  d.SetSetting("stream.lossAfter", std::to_string(o.lossAfter));
  d.SetSetting("stream.lossMs", std::to_string(o.lossMs));
  d.SetSetting("stream.maxUsers", std::to_string(o.maxUsers));
  d.SetSetting("stream.users", std::to_string(o.users));
  d.SetSetting("stream.keepAliveEvery", std::to_string(o.keepAliveEvery));
  d.SetSetting("stream.fault", o.fault);
  d.SetSetting("stream.faultAfter", std::to_string(o.faultAfter));
  d.SetSetting("StreamAuth", o.dataNeedsAuth ? "1" : "0");
}

// Starts from the defaults of StreamOptions and replaces what is set. A running stream keeps the
// options it was started with, so later changes apply to the next one.
StreamOptions GetStreamOptions(const Device& d) {
  StreamOptions o;
  o.framing = d.Setting("stream.framing", o.framing);
  o.codec = d.Setting("stream.codec", o.codec);
  o.width = IntSetting(d, "stream.width", o.width);
  o.height = IntSetting(d, "stream.height", o.height);
  o.frameRate = IntSetting(d, "stream.frameRate", o.frameRate);
  o.intervalMs = IntSetting(d, "stream.intervalMs", o.intervalMs);
  o.gop = IntSetting(d, "stream.gop", o.gop);
  o.frames = IntSetting(d, "stream.frames", o.frames);
  const std::string firmware = d.Setting("stream.firmware");
  if (!firmware.empty()) o.firmware = std::atof(firmware.c_str());
  const std::string start = d.Setting("stream.startSeconds");
  // Read as unsigned because values such as 3000000000 fit in 32 bits but not in the int of
  // IntSetting.
  if (!start.empty()) o.startSeconds = static_cast<uint32_t>(std::strtoul(start.c_str(), nullptr, 10));
  o.timeZoneMinutes = IntSetting(d, "stream.timeZone", o.timeZoneMinutes);
  o.motionEvery = IntSetting(d, "stream.motionEvery", o.motionEvery);
  o.input = IntSetting(d, "stream.input", o.input);
  o.videoLossMask = IntSetting(d, "stream.videoLossMask", o.videoLossMask);
  o.lossAfter = IntSetting(d, "stream.lossAfter", o.lossAfter);
  o.lossMs = IntSetting(d, "stream.lossMs", o.lossMs);
  o.maxUsers = IntSetting(d, "stream.maxUsers", o.maxUsers);
  o.users = IntSetting(d, "stream.users", o.users);
  o.keepAliveEvery = IntSetting(d, "stream.keepAliveEvery", o.keepAliveEvery);
  o.fault = d.Setting("stream.fault", o.fault);
  o.faultAfter = IntSetting(d, "stream.faultAfter", o.faultAfter);
  o.dataNeedsAuth = d.Setting("StreamAuth") == "1";
  return o;
}

// Gives 0 until InstallNetwork has stored a port.
uint16_t OwnVideoPort(const Device& d) { return static_cast<uint16_t>(IntSetting(d, "stream.videoPort", 0)); }
uint16_t OwnAudioPort(const Device& d) { return static_cast<uint16_t>(IntSetting(d, "stream.audioPort", 0)); }

}  // namespace emu
