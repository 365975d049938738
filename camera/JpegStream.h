#pragma once
// The GetMyself.cgi family's streams: JPEG pictures from GetData.cgi, each
// followed by a "plai" status trailer, and raw 16-bit PCM at 8,000 Hz from
// GetAudioData.cgi.

#include <cstdint>

#include "camera/ByteSource.h"

struct IPCamContext;

namespace ipcam {

// Handler slots. which: 0 video, 1 audio (any other value: 0, nothing done).
int ConnectPictureStream(IPCamContext* context, int32_t which);
int ReadPictureStream(IPCamContext* context);
int ReadPcmAudio(IPCamContext* context);
// Turns motion off (with a record) and closes videoSocket; always -10.
int CloseVideoAfterMotion(IPCamContext* context);

int ReadPictureStreamFrom(IPCamContext* context, ByteSource& source);
int ReadPcmAudioFrom(IPCamContext* context, ByteSource& source);

inline constexpr uint32_t kPictureBufferSize = 307200;
inline constexpr uint32_t kPcmBlockSize = 2000;
inline constexpr uint32_t kAudioReplySize = 256;

// The request texts (without credentials when authToken is null); host is
// the Host line's value (HostField).
int BuildPictureRequest(char* out, uint32_t capacity, const char* host, const char* authToken);
int BuildPcmRequest(char* out, uint32_t capacity, const char* host, const char* authToken);

}  // namespace ipcam
