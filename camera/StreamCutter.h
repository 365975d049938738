#pragma once
// Cutting whole frames out of the elementary-stream bytes that the RTP
// reader collects in the context's ring buffer: MPEG-4 Part 2 frames by
// their start codes, JPEG pictures by their markers.

#include <cstdint>

#include "camera/IPCam.h"

struct IPCamContext;

namespace ipcam {

// Deliver every complete frame held, with the stream events it calls for.
// 0 when no further complete frame is held; IPCAM_IS_OVER when stopped.
int CutMpeg4Frames(IPCamContext* context);
int CutJpegPictures(IPCamContext* context);

// Picture size from the video object layer header inside a frame. 1 with
// width and height written; 0 with both untouched.
int ParseVolSize(const IPCamFrame* frame, int32_t* width, int32_t* height);
// The same over plain bytes.
int ParseVolSize(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height);

// Bit n counted from the most significant bit of the first byte.
int GetBit(const uint8_t* bytes, uint32_t n);
// count bits from start on, most significant first; 0 when count > 32.
uint32_t GetBits(const uint8_t* bytes, uint32_t start, uint32_t count);

}  // namespace ipcam
