/*
 * Turns test pictures into the byte stream a camera would send, and catches what a camera context
 * hands to its callback. A picture goes from EncodeJpeg through SplitJpeg and PacketiseJpeg to
 * InterleaveAll, and the resulting bytes can be fed to a context. What the context delivers lands
 * in RecordingCamera as copies, and DecodeJpeg tells whether a picture is complete. The settings
 * of the encoder and of the packets are separate structures, so a test has to keep type, q, size
 * and restart interval in step itself.
 */
#pragma once
// Shared pieces of the RTSP, RTP and cutter tests: a context that records
// what it delivers, and JPEG pictures made and read with libjpeg.

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "tools/emulator/RtspResponder.h"

namespace rtsptest {

struct Delivered {
  uint32_t type;
  std::vector<uint8_t> payload;
};

// A camera context whose session is running and whose callback keeps a
// copy of every record.
struct RecordingCamera {
  std::unique_ptr<IPCamContext> context;
  std::vector<Delivered> frames;

  explicit RecordingCamera(int32_t videoCodec = IPCAM_CODEC_MPEG4)
      : context(std::make_unique<IPCamContext>("127.0.0.1", 80, "", "", 7, IPCAM_PROTOCOL_RTSP)) {
    // The flag is set by hand because no session is started here; the test's own calls drive the
    // context.
    context->sessionRunning = 1;
    context->frameCallback = &Record;
    // The context keeps the raw address of this object, so a RecordingCamera must stay where it
    // was built. After a move the callback would still write to the old place.
    context->callbackUser = this;
    context->streamInfo.videoCodec = videoCodec;
  }
  static int Record(void* user, uint8_t, IPCamFrame* frame) {
    auto* self = static_cast<RecordingCamera*>(user);
    // The callback owns the record it is given. The length comes from the heap that holds the
    // record, the payload is copied, and the record is freed last.
    const uint32_t n = ipcam::LibraryFrameHeap().PayloadLength(frame);
    self->frames.push_back({frame->type, std::vector<uint8_t>(frame->Payload(), frame->Payload() + n)});
    ipcam::LibraryFrameHeap().Free(frame);
    return 0;
  }
  std::vector<Delivered> OfType(uint32_t type) const {
    std::vector<Delivered> out;
    for (const auto& f : frames)
      if (f.type == type) out.push_back(f);
    return out;
  }
  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> out;
    for (const auto& f : frames) out.push_back(f.type);
    return out;
  }
};

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// ---- JPEG with libjpeg ---------------------------------------------------

struct JpegError {
  // This has to stay the first member: ThrowJpegError gets a pointer to it from libjpeg and casts
  // that to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// The library's default handler ends the process. This one jumps back into the encoder or decoder,
// which then reports failure through its return value.
inline void ThrowJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

struct JpegOptions {
  int width = 160;
  int height = 120;
  int quality = 50;
  bool verticalSubsampling = true;  // 4:2:0; false gives 4:2:2
  int restartInterval = 0;          // in MCUs
  bool noise = false;               // pseudo-random pixels: a large picture
};

// A picture with detail in both directions, so that the scan is not trivial.
inline std::vector<uint8_t> EncodeJpeg(const JpegOptions& options) {
  // Zeroed, so that the destroy call on the error path finds no memory manager if creation itself
  // fails.
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = ThrowJpegError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> result;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    free(out);
    return {};
  }
  jpeg_create_compress(&info);
  // libjpeg allocates this buffer with malloc and sets pointer and size when the compression is
  // finished, so the bytes are copied out before the free below.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(options.width);
  info.image_height = JDIMENSION(options.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.quality, TRUE);
  // Must follow jpeg_set_defaults, which would overwrite it. The horizontal factor keeps its
  // default of 2, so 2 here gives 4:2:0 and 1 gives 4:2:2.
  info.comp_info[0].v_samp_factor = options.verticalSubsampling ? 2 : 1;
  info.restart_interval = static_cast<unsigned>(options.restartInterval);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(options.width) * 3);
  uint32_t noise = 1;
  while (info.next_scanline < info.image_height) {
    const int y = int(info.next_scanline);
    for (int x = 0; x < options.width; ++x) {
      row[size_t(x) * 3] = uint8_t(x * 255 / options.width);
      row[size_t(x) * 3 + 1] = uint8_t(y * 255 / options.height);
      row[size_t(x) * 3 + 2] = uint8_t(((x / 8 + y / 8) % 2) * 200);
    }
    if (options.noise) {
      // The generator starts at 1 and runs on across the rows, so the picture is the same in each
      // run. The first step gives 1103527590, whose bits from 16 up end in the byte 198.
      for (auto& value : row) value = uint8_t((noise = noise * 1103515245u + 12345u) >> 16);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  result.assign(out, out + size);
  free(out);
  return result;
}

struct DecodedJpeg {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

inline DecodedJpeg DecodeJpeg(const std::vector<uint8_t>& data) {
  DecodedJpeg result;
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = ThrowJpegError;
  // Keeps warnings off stderr; libjpeg still counts them in num_warnings.
  error.manager.output_message = [](j_common_ptr) {};
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return DecodedJpeg{};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return result;
  }
  // Reading the header picks a default output colour space, so the choice has to come after it and
  // before the start.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  result.width = int(info.output_width);
  result.height = int(info.output_height);
  // The output size is known once decompression has started; three bytes per pixel.
  result.rgb.resize(size_t(result.width) * size_t(result.height) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW pointer = result.rgb.data() + size_t(info.output_scanline) * size_t(result.width) * 3;
    jpeg_read_scanlines(&info, &pointer, 1);
  }
  // A picture cut short decodes with a warning; count it as a failure.
  result.ok = error.manager.num_warnings == 0;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return result;
}

// What an RTP/JPEG sender takes from a JPEG file: the scan data (after the
// start-of-scan header, up to and with the end marker) and the two
// quantisation tables in file order.
struct JpegParts {
  std::vector<uint8_t> scan;
  std::vector<uint8_t> tables;
};

inline JpegParts SplitJpeg(const std::vector<uint8_t>& jpeg) {
  JpegParts parts;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    // The length counts its own two bytes but not the marker, so the next segment begins at i + 2
    // + length.
    const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker == 0xDB) {
      // A table is one byte of precision and number, then 64 values. A segment of length 132 holds
      // two: 2 + 2 * 65. The leading byte is dropped.
      for (size_t at = i + 4; at + 65 <= i + 2 + length; at += 65)
        parts.tables.insert(parts.tables.end(), jpeg.begin() + long(at) + 1, jpeg.begin() + long(at) + 65);
    }
    if (marker == 0xDA) {
      parts.scan.assign(jpeg.begin() + long(i + 2 + length), jpeg.end());
      break;
    }
    i += 2 + length;
  }
  return parts;
}

struct RtpJpegOptions {
  // Type 1 means 4:2:0, which fits the default JpegOptions; 4:2:2 needs type 0. Adding 64
  // announces restart markers.
  uint8_t type = 1;
  uint8_t q = 50;
  bool inBandTables = false;  // with q >= 128
  uint16_t restartInterval = 0;
  size_t fragment = 1000;
};

// The RTP/JPEG payloads of one picture.
inline std::vector<std::vector<uint8_t>> PacketiseJpeg(const JpegParts& parts, int width, int height,
                                                       const RtpJpegOptions& options) {
  std::vector<std::vector<uint8_t>> packets;
  // The fragment size must be above 0, or the offset would not advance. An empty scan gives no
  // packets.
  for (size_t offset = 0; offset < parts.scan.size(); offset += options.fragment) {
    // The offset takes 24 bits, so 2000 is written 0, 7, 0xD0. Sizes go in units of 8 pixels: 160
    // by 120 becomes 20 and 15.
    std::vector<uint8_t> p = {0,
                              uint8_t(offset >> 16),
                              uint8_t(offset >> 8),
                              uint8_t(offset),
                              options.type,
                              options.q,
                              uint8_t(width / 8),
                              uint8_t(height / 8)};
    if (options.type >= 64) {
      p.push_back(uint8_t(options.restartInterval >> 8));
      p.push_back(uint8_t(options.restartInterval));
      // First and last bits set with the highest count: the receiver has to put the whole picture
      // together before decoding.
      p.push_back(0xFF);
      p.push_back(0xFF);
    }
    if (offset == 0 && options.inBandTables) {
      // Table header of the first packet: a reserved byte, precision 0 for 8-bit values, then the
      // length, 128 for two tables.
      p.push_back(0);
      p.push_back(0);
      p.push_back(uint8_t(parts.tables.size() >> 8));
      p.push_back(uint8_t(parts.tables.size()));
      Append(p, parts.tables);
    }
    const size_t n = std::min(options.fragment, parts.scan.size() - offset);
    p.insert(p.end(), parts.scan.begin() + long(offset), parts.scan.begin() + long(offset + n));
    packets.push_back(std::move(p));
  }
  return packets;
}

// Interleaved RTP frames on a channel with consecutive sequence numbers.
inline std::vector<uint8_t> InterleaveAll(uint8_t channel, uint8_t payloadType, uint16_t firstSequence,
                                          const std::vector<std::vector<uint8_t>>& payloads,
                                          uint32_t ssrc = 0x11223344) {
  std::vector<uint8_t> out;
  // Wraps from 65535 to 0 as RTP numbers do. The packets carry timestamp 0 and no marker, not even
  // the last.
  uint16_t sequence = firstSequence;
  for (const auto& payload : payloads) {
    Append(out, emu::Interleaved(channel, emu::RtpPacket(payloadType, sequence++, 0, ssrc, false,
                                                         payload.data(), payload.size())));
  }
  return out;
}

}  // namespace rtsptest
