// Feeds the interleaved RTP reader arbitrary bytes from memory. The first
// byte picks the video codec, the connection-start mark and how the bytes
// are split.

#include <cstddef>
#include <cstdint>

#include "camera/ByteSource.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/RtpReader.h"

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  IPCamContext context("127.0.0.1", 80, "", "", 1, 5);
  context.frameCallback = &fuzz::TouchAndFree;
  context.sessionRunning = 1;
  context.streamInfo.videoCodec = (options & 0x01) ? IPCAM_CODEC_MPEG4 : IPCAM_CODEC_JPEG;
  context.connectionStart = (options >> 1) & 1;
  // A small buffer makes the reset and wrap-around paths reachable.
  if (options & 0x04) context.ringBuffer.Allocate(700 + (options >> 3) * 53);
  ipcam::MemoryByteSource source(data + 1, size - 1, (options & 0x80) ? 3 : 0);
  size_t answered = 0;
  const ipcam::ReportSender send = [&answered](const uint8_t* report, uint32_t n) {
    if (n < 48 || report[0] != '$') __builtin_trap();
    answered += n;
  };
  for (int i = 0; i < 4096 && source.Remaining() > 0; ++i) {
    if (ipcam::ReadInterleavedFrame(&context, source, send) != 0) break;
    if (context.ringBuffer.Count() > context.ringBuffer.Capacity()) __builtin_trap();
  }
  return 0;
}
