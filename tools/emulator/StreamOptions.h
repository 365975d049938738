#pragma once
// How an emulated device streams. Every field is kept in the device's
// settings map under the key named beside it, so a test may also set single
// keys with Device::SetSetting; a stream reads them when it starts.

#include <cstdint>
#include <string>

namespace emu {

class Device;

struct StreamOptions {
  std::string framing = "kova";  // "stream.framing": "kova" (KOVA/KVAD) or "packet" ("3297")
  std::string codec = "mpeg4";   // "stream.codec": "mpeg4" or "jpeg" (GetStream.cgi and own ports)
  int width = 352;               // "stream.width"
  int height = 288;              // "stream.height"
  int frameRate = 25;            // "stream.frameRate": the rate the headers state
  int intervalMs = 40;           // "stream.intervalMs": pause between frames or pictures
  int gop = 10;                  // "stream.gop": a key frame every gop frames
  int frames = 0;                // "stream.frames": frames sent before the device closes; 0 no limit
  double firmware = 2.0;         // "stream.firmware": below 1.04 audio goes in plain 20,500-byte blocks
  uint32_t startSeconds = 1700000000;  // "stream.startSeconds": header time of frame 0
  int timeZoneMinutes = 0;       // "stream.timeZone"
  int motionEvery = 0;           // "stream.motionEvery": motion on for frames [k*2n, k*2n+n); 0 none
  int input = 0;                 // "stream.input": digital-input state reported (bits)
  int videoLossMask = 0;         // "stream.videoLossMask": packets: video-loss mask sent after frame lossAfter
  int lossAfter = 2;             // "stream.lossAfter"
  int lossMs = 300;              // "stream.lossMs": quiet time after the video-loss packet
  int maxUsers = 10;             // "stream.maxUsers": packets: largest user count
  int users = 0;                 // "stream.users": packets: user count sent after the information; 0 none
  int keepAliveEvery = 0;        // "stream.keepAliveEvery": a keep-alive after every n frames; 0 none
  // "stream.fault": at frame faultAfter: "cut" (half the frame, then close),
  // "garbage" (stray bytes before it), "magic" (a wrong magic), "length" (a
  // length above the limit), "silence" (nothing more, connection open),
  // "check" (wrong check values on key frames from there on). Empty: none.
  std::string fault;
  int faultAfter = 3;            // "stream.faultAfter"
  // "StreamAuth", the GetMyself.cgi device's own setting that its status
  // block reports: GetData.cgi and GetAudioData.cgi ask for credentials.
  bool dataNeedsAuth = false;
};

void SetStreamOptions(Device& device, const StreamOptions& options);
StreamOptions GetStreamOptions(const Device& device);

// The device's own video and audio ports (GetNetwork.cgi family), opened
// with the device ("stream.videoPort", "stream.audioPort"). The video port
// first takes the 64-byte credentials block and closes on a wrong one.
uint16_t OwnVideoPort(const Device& device);
uint16_t OwnAudioPort(const Device& device);

}  // namespace emu
