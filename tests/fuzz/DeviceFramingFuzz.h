#pragma once
// The device framings' readers hand the stream over to each other, so both
// fuzz targets drive the same loop and differ only in the reader they start
// with. The first byte picks the firmware, the side (video or audio), the
// stream index and how the bytes are split.

#include <cstddef>
#include <cstdint>

#include "camera/ByteSource.h"
#include "camera/Configuration.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/KovaStream.h"
#include "camera/PacketStream.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fuzz {

inline int FuzzDeviceFraming(const uint8_t* data, size_t size, bool startWithPackets) {
  if (size < 1) return 0;
  static const double kFirmware[] = {1.0, 1.03, 1.04, 1.06, 2.0, 2.5, 1.5, 0.0};
  const uint8_t options = data[0];
  ipcam::UsePCTime = (options & 0x08) != 0;
  IPCamContext context("127.0.0.1", 80, "u", "p", 1, 1);
  context.frameCallback = &TouchAndFree;
  context.firmwareVersion = kFirmware[options & 0x07];
  context.videoStream = (options >> 6) - 1;
  const bool audio = (options & 0x10) != 0;
  if (startWithPackets) {
    context.videoReader = &ipcam::ReadPacketVideo;
    context.audioReader = &ipcam::ReadPacketAudio;
  }
  ipcam::MemoryByteSource source(data + 1, size - 1, (options & 0x20) ? 3 : 0);
  for (int i = 0; i < 64 && source.Remaining() > 0; ++i) {
    int r;
    if (audio) {
      r = context.audioReader.load() == &ipcam::ReadPacketAudio ? ipcam::ReadPacketAudioFrom(&context, source)
                                                               : ipcam::ReadFramedAudioFrom(&context, source);
      if (r != 0) context.audioRestart = 1;
    } else {
      r = context.videoReader.load() == &ipcam::ReadPacketVideo ? ipcam::ReadPacketVideoFrom(&context, source)
                                                               : ipcam::ReadFramedVideoFrom(&context, source);
    }
    if (r < 0 && r != IPCAM_IS_FULL) break;
  }
  ipcam::FlushEventStates(&context);
  return 0;
}

}  // namespace fuzz
