// Feeds the JPEG picture stream reader and the PCM reader arbitrary bytes.
// The first byte picks the reader and how the bytes are split.

#include <cstddef>
#include <cstdint>

#include "camera/ByteSource.h"
#include "camera/Configuration.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/JpegStream.h"

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  IPCamContext context("127.0.0.1", 80, "u", "p", 1, 2);
  context.frameCallback = &fuzz::TouchAndFree;
  context.sessionRunning = 1;
  // A small buffer makes the wrap-around and reset paths reachable.
  if (options & 0x02) context.ringBuffer.Allocate(1024 + (options >> 2) * 37);
  ipcam::MemoryByteSource source(data + 1, size - 1, (options & 0x04) ? 5 : 0);
  for (int i = 0; i < 4096 && source.Remaining() > 0; ++i) {
    const int r = (options & 0x01) ? ipcam::ReadPcmAudioFrom(&context, source)
                                   : ipcam::ReadPictureStreamFrom(&context, source);
    if (r != 0) break;
  }
  return 0;
}
