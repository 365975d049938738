// Feeds the MPEG-4 and JPEG cutters arbitrary bytes through the ring
// buffer, a piece at a time, and reads VOL sizes from them.

#include <cstddef>
#include <cstdint>

#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/StreamCutter.h"

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const size_t piece = 1 + data[1] % 64;
  data += 2;
  size -= 2;

  int32_t width = 0, height = 0;
  ipcam::ParseVolSize(data, uint32_t(size), &width, &height);

  IPCamContext context("127.0.0.1", 80, "", "", 1, 5);
  context.frameCallback = &fuzz::TouchAndFree;
  context.sessionRunning = 1;
  context.connectionStart = options & 1;
  const bool mpeg4 = options & 2;
  // A capacity that is not a multiple of the piece, so that data wraps.
  context.ringBuffer.Allocate(97 + (options >> 2) * 13);
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (context.ringBuffer.FreeSpace() < n) context.ringBuffer.Reset();
    context.ringBuffer.Write(data + at, uint32_t(n));
    const int r = mpeg4 ? ipcam::CutMpeg4Frames(&context) : ipcam::CutJpegPictures(&context);
    if (r != 0) __builtin_trap();
  }
  return 0;
}
