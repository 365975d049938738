#pragma once
// The camera client library's whole public interface: plain functions over
// opaque camera handles, the frame records handed to the caller, and the
// command records. No exception crosses this boundary; every function
// returns an int status.

#include <cstddef>
#include <cstdint>

#include "camera/commands/IPCamCommandRecords.h"
#include "camera/commands/MyselfCommandRecords.h"

// ---- Status codes -------------------------------------------------------
// A camera's status, and the results of the interface functions. The HTTP
// client's and the command sets' results share these numbers with meanings
// of their own; for them zero or more is success.
enum : int32_t {
  IPCAM_OK = 0,
  IPCAM_VIDEO_LOSS = 5,
  IPCAM_IS_NULL = -1,
  IPCAM_PORT_IS_ER = -2,
  IPCAM_TYPE_IS_ER = -3,
  IPCAM_USER_OR_PASSWD_IS_ER = -4,
  IPCAM_PING_IS_ER = -5,
  IPCAM_DDNS_IS_ER = -6,
  IPCAM_SETSOCKET_IS_ER = -7,
  IPCAM_VIDEO_CONNECT_ER = -8,
  IPCAM_AUDIO_SOCKET_IS_ER = -9,
  IPCAM_VIDEO_GETFRAME_IS_ER = -10,
  IPCAM_AUDIO_GETFRAME_ER = -11,
  IPCAM_IS_UNCONNECTED = -12,
  IPCAM_IS_FULL = -13,
  IPCAM_NUM_LIMITED_ER = -14,
  IPCAM_CANT_DETECT_TYPE_ER = -15,
  IPCAM_GET_INFO_IS_ER = -16,
  IPCAM_UNSUPPORTED_MODEL_ER = -18,
  IPCAM_CHECK_SUM_IS_ER = -50,
  IPCAM_VIDEO_AUDIO_PORT_ER = -98,
  IPCAM_IS_OVER = -100,
};

// ---- Protocol types -----------------------------------------------------
enum IPCamProtocolType : int32_t {
  IPCAM_PROTOCOL_AUTO = 0,
  IPCAM_PROTOCOL_NETWORK = 1,      // GetNetwork.cgi family, transport by port table
  IPCAM_PROTOCOL_MYSELF = 2,       // GetMyself.cgi family, GetData.cgi pictures
  IPCAM_PROTOCOL_UNUSABLE = 3,
  IPCAM_PROTOCOL_GETSTREAM = 4,    // GetNetwork.cgi family over GetStream.cgi
  IPCAM_PROTOCOL_RTSP = 5,         // GetNetwork.cgi family over RTSP
};

// ---- Frame records ------------------------------------------------------
enum IPCamFrameType : uint32_t {
  IPCAM_FRAME_I = 2,        // video key frame (every JPEG picture is one)
  IPCAM_FRAME_P = 3,        // other MPEG-4 frame
  IPCAM_FRAME_B = 4,        // third kind of video frame the device framings mark
  IPCAM_FRAME_AUDIO = 5,    // one block of audio bytes
  IPCAM_FRAME_MOTION = 6,   // 1 byte: motion state
  IPCAM_FRAME_INFO = 7,     // IPCamStreamInfo
  IPCAM_FRAME_INPUT = 9,    // 1 byte: digital-input state
  IPCAM_FRAME_RESTART = 12, // stream start or time discontinuity; no payload
};

// Video codec values of IPCamStreamInfo.
enum : int32_t {
  IPCAM_CODEC_JPEG = 0,
  IPCAM_CODEC_MPEG4 = 4,
};

// One record handed to the frame callback: a 16-byte head, then the payload,
// in one block. Little-endian.
struct IPCamFrame {
  uint32_t size;      // payload length + 16
  uint32_t type;      // IPCamFrameType
  uint32_t timeLow;   // file time of the record, low word
  uint32_t timeHigh;  // high word

  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this) + sizeof(IPCamFrame); }
  const uint8_t* Payload() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(IPCamFrame); }
};
static_assert(sizeof(IPCamFrame) == 16);
static_assert(offsetof(IPCamFrame, type) == 4);
static_assert(offsetof(IPCamFrame, timeLow) == 8);
static_assert(offsetof(IPCamFrame, timeHigh) == 12);

#pragma pack(push, 4)
// Payload of IPCAM_FRAME_INFO: eleven 32-bit words.
struct IPCamStreamInfo {
  int32_t model;
  int32_t videoCodec;
  int32_t width;
  int32_t height;
  double frameRate;       // two words, low word first
  int32_t audioCodec;     // -1 no audio
  int32_t audioChannels;  // 1 for more than one channel
  int32_t sampleRate;
  int32_t bitsPerSample;
  int32_t audioBlockLength;
};
#pragma pack(pop)
static_assert(sizeof(IPCamStreamInfo) == 44);
static_assert(offsetof(IPCamStreamInfo, videoCodec) == 4);
static_assert(offsetof(IPCamStreamInfo, width) == 8);
static_assert(offsetof(IPCamStreamInfo, height) == 12);
static_assert(offsetof(IPCamStreamInfo, frameRate) == 16);
static_assert(offsetof(IPCamStreamInfo, audioCodec) == 24);
static_assert(offsetof(IPCamStreamInfo, audioChannels) == 28);
static_assert(offsetof(IPCamStreamInfo, sampleRate) == 32);
static_assert(offsetof(IPCamStreamInfo, bitsPerSample) == 36);
static_assert(offsetof(IPCamStreamInfo, audioBlockLength) == 40);

// Allocates, measures and frees frame records. Every instance uses the one
// process heap, so a record allocated through the library's holder may be
// freed through the caller's.
class FrameHeap {
 public:
  // A record of n payload bytes with the given type and time; the payload is
  // copied from source when one is given. Null when it cannot be allocated
  // (or n is too large to size a record).
  IPCamFrame* Allocate(uint32_t type, uint32_t n, uint32_t timeLow, uint32_t timeHigh,
                       const void* source) const;
  uint32_t PayloadLength(const IPCamFrame* frame) const;
  void Free(IPCamFrame* frame) const;
};

// Called on the camera's worker threads; the record belongs to the callee.
// The result is ignored.
using IPCamFrameCallback = int (*)(void* user, uint8_t cameraId, IPCamFrame* frame);

// ---- The interface ------------------------------------------------------
// Every function but IPCamInit answers IPCAM_IS_NULL before IPCamInit and
// after IPCamUninit, and then touches no handle. IPCamUninit deletes the
// cameras still registered first; IPCamInit may be called again after it.
// A handle is not to be used once IPCamAllDelete (or IPCamUninit) has run.
struct IPCamContext;
using IPCamHandle = IPCamContext*;

int IPCamInit();
// IPCAM_IS_NULL for a missing out pointer or text, or when the camera cannot
// be allocated; IPCAM_PORT_IS_ER above port 65535. An id already registered
// answers 0 and changes nothing.
int IPCamCreate(IPCamHandle* handle, const char* host, uint32_t httpPort, const char* userName,
                const char* password, int32_t cameraId, int32_t protocolType);
int IPCamSetStreamNum(IPCamHandle handle, int32_t videoStream, int32_t audioStream);
// which 0 starts the session thread, 1 the audio thread, each once. A null
// callback, or a thread that cannot be created, answers IPCAM_IS_NULL.
int IPCamAction(IPCamHandle handle, IPCamFrameCallback callback, void* user, int32_t which);
int IPCamGetState(IPCamHandle handle);
int IPCamGetStatus(IPCamHandle handle);
int IPCamCommand(IPCamHandle handle, IPCamCommandRecord* record, int32_t async);
// Returns once every camera's workers have ended and the cameras are freed.
int IPCamAllDelete();
int IPCamUninit();
