#pragma once
// The "KOVA" video and "KVAD" audio framing of the GetNetwork.cgi family's
// devices. Each call reads one frame (or keep-alive) or one audio block and
// hands its records to the frame callback. Where a magic is expected at the
// start of the stream, "3297" hands the stream over to the packet readers.

#include "camera/ByteSource.h"

struct IPCamContext;

namespace ipcam {

// The context's handler slots; they read videoSocket and audioSocket.
int ReadFramedVideo(IPCamContext* context);
int ReadFramedAudio(IPCamContext* context);

// The same over any byte source (memory in tests and fuzz targets). On a
// failure they still close the context's socket.
int ReadFramedVideoFrom(IPCamContext* context, ByteSource& source);
int ReadFramedAudioFrom(IPCamContext* context, ByteSource& source);

}  // namespace ipcam
