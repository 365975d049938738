#pragma once
// RTP and RTCP interleaved on the RTSP connection ("$", channel, length,
// packet): video RTP on channel 0, its RTCP on 1, audio RTP on 2, its RTCP
// on 3. Video payloads go into the ring buffer (RTP/JPEG with the JPEG
// header rebuilt) and are cut into frames; video reports are answered;
// audio payloads become audio records.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera/ByteSource.h"

struct IPCamContext;

namespace ipcam {

inline constexpr uint32_t kRtspRingCapacity = 409600;
// The ring buffer grows on demand up to this bound, so that pictures and
// frames of up to 8 MiB are delivered; a larger one breaks the stream with
// IPCAM_VIDEO_GETFRAME_IS_ER.
inline constexpr uint32_t kRtspRingLimit = 8u << 20;
inline constexpr uint32_t kRtpJpegHeaderCapacity = 1024;
inline constexpr uint8_t kVideoRtpChannel = 0;
inline constexpr uint8_t kVideoRtcpChannel = 1;
inline constexpr uint8_t kAudioRtpChannel = 2;
inline constexpr uint8_t kAudioRtcpChannel = 3;

// Video read handler of RTSP: one interleaved frame from rtspSocket. 0 (the
// frame was handled), IPCAM_VIDEO_CONNECT_ER (the stream is broken; the
// ring buffer was emptied), IPCAM_VIDEO_GETFRAME_IS_ER (a frame larger than
// kRtspRingLimit; it was dropped and the ring buffer emptied) or
// IPCAM_IS_OVER.
int ReadRtspVideo(IPCamContext* context);
// Audio read handler of RTSP: the audio arrives with the video, so this
// only waits 20 ms and returns 0.
int ReadRtspAudio(IPCamContext* context);

// Where the report answers go (rtspSocket in the product).
using ReportSender = std::function<void(const uint8_t* data, uint32_t length)>;

// Sends what the RTSP connection takes at once, never waiting: first the
// tail of an earlier frame that went only in part (so that the peer's
// stream of frames stays whole), then the data, whose own untaken tail is
// kept for later. False when the data was dropped whole.
bool SendWithoutWaiting(IPCamContext* context, const uint8_t* data, uint32_t length);

// ReadRtspVideo over any byte source.
int ReadInterleavedFrame(IPCamContext* context, ByteSource& source, const ReportSender& send);

// The answer to a video report: an interleaved frame on channel 1 holding
// a receiver report about the video source and a CNAME item with the host
// name (at most 255 bytes of it are sent).
std::vector<uint8_t> BuildReceiverReport(const uint8_t reporter[4], const uint8_t media[4],
                                         const std::string& hostName);

// Where an RTP packet's payload lies, after its CSRCs and extension and
// before its padding. False when the packet is too short for what its
// header announces.
bool LocateRtpPayload(const uint8_t* packet, uint32_t length, uint32_t* offset,
                      uint32_t* payloadLength);

}  // namespace ipcam
