#pragma once
// The RTSP 1.0 session of a camera: DESCRIBE, SDP, SETUP of video and
// audio, PLAY, and the teardown. RTP and RTCP come back interleaved on the
// same TCP connection (read by RtpReader).

#include <cstddef>
#include <cstdint>

struct IPCamContext;

namespace ipcam {

// Body of a DESCRIBE reply that is read at most; a longer Content-Length,
// a negative one or one that is no number fails the connect.
inline constexpr int32_t kMaxSdpLength = 64 * 1024;
inline constexpr uint32_t kRtspRequestCapacity = 1024;
// The SDP's MPEG-4 configuration is taken up to this size; a longer one is
// ignored.
inline constexpr size_t kMaxVideoConfigSize = 1024;
inline constexpr uint32_t kRtspReplyCapacity = 2048;
inline constexpr uint32_t kTeardownReplyCapacity = 512;
// Stream size announced for an RTSP stream once its SDP has been read.
inline constexpr int32_t kRtspAnnouncedWidth = 722;
inline constexpr int32_t kRtspAnnouncedHeight = 482;

// Connect handler of protocol type 5. which 0 sets the session up and
// returns 0 (playing), IPCAM_VIDEO_CONNECT_ER (rtspSocket closed) or
// IPCAM_IS_OVER; any other which returns 0 at once (RTSP audio arrives on
// the video connection).
int ConnectRtsp(IPCamContext* context, int32_t which);

// Sends TEARDOWN when the camera streams over RTSP, waits for the answer
// (one receive time-out in all, however slowly the peer takes the request
// or sends the answer), and closes all of the camera's sockets. -1 for a
// missing context, else 0. Call it only where nothing else can be reading
// rtspSocket: after the session thread has ended.
int TeardownAndClose(IPCamContext* context);

// Reads one SDP media description, text from its "m=" line on (searches
// run on over the rest of the text). Writes the codec code and, where
// asked for, the clock rate and the channel flag.
void ParseSdpMedia(const char* text, int32_t* codec, int32_t* clockRate, int32_t* channelFlag);

// ---- Pieces of the exchange, for tests and fuzzing ----------------------

// Content-Length of a reply header: 1 with *length set, 0 when the header
// has none, -1 when its value is negative, no number or above kMaxSdpLength.
int ParseContentLength(const char* header, int32_t* length);
// "Session: " value up to ";" or the line's end, cut to size - 1
// characters. False when there is none.
bool ParseSessionHeader(const char* header, char* session, uint32_t size);
// Applies a DESCRIBE body: codecs, controls, and the video's MPEG-4
// configuration and x-dimensions into the context. False when it has no
// video media or no control after it.
bool ApplySdp(IPCamContext* context, const char* body);

// The path of the selected stream (slot 0 when videoStream is out of range).
const char* SelectedRtspPath(const IPCamContext* context);

}  // namespace ipcam
