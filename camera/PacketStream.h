#pragma once
// The "3297" packet stream of the GetNetwork.cgi family's devices: typed
// packets that carry video frames, audio, the stream's parameters, motion
// and input changes, video loss and the user count. "KOVA" or "KVAD" where
// a magic is expected at the start of the stream hands it back to the frame
// readers.

#include <cstdint>

#include "camera/ByteSource.h"

struct IPCamContext;

namespace ipcam {

// The context's handler slots; they read videoSocket and audioSocket.
int ReadPacketVideo(IPCamContext* context);
int ReadPacketAudio(IPCamContext* context);

int ReadPacketVideoFrom(IPCamContext* context, ByteSource& source);
int ReadPacketAudioFrom(IPCamContext* context, ByteSource& source);

// Reads a packet's fixed sub-header of size bytes out of a payload of
// payloadLength bytes and skips the rest. A payload shorter than the
// sub-header is read as far as it goes and the rest of the sub-header is
// zero: the bytes behind it belong to the next packet. 0, or -10 when the
// bytes do not arrive.
int ReadSubHeader(ByteSource& source, uint32_t payloadLength, uint8_t* destination, uint32_t size);
// Discards n bytes: n when all arrived, else ReadExact's result for the part
// that did not (0 time-out, -1 error or end); 0 for n 0.
int SkipBytes(ByteSource& source, uint32_t n, int32_t timeoutMs);

}  // namespace ipcam
