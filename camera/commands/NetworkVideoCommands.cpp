// Stream settings and capabilities of the GetNetwork.cgi family. What the
// device can do follows from its model code, not from the device.

#include <bit>
#include <cstdint>
#include <string_view>

#include "camera/commands/NetworkCommandSet.h"
#include "camera/commands/QueryText.h"

namespace {

// Entry i (1 to 23) names resolution flag bit i-1; one word names several
// sizes, and the standard's mask tells which one is meant.
constexpr std::string_view kResolutionNames[24] = {
    "",    "qqvga", "qqvga", "qcif", "qcif", "", "", "qvga", "cif", "cif", "", "", "vga",
    "",    "",      "",      "",     "vga",  "vga", "d1", "d1", "", "sxga", "sxga"};

// Entry level-1 serves both directions: QualityFromReply counts the entries above the reported
// VBR, and SetVideo writes the entry back. A VBR of 10 lies below 19 and 14, so the count is 2 and
// the flag is 4; quality 4 is level 3 and sends kVbrThresholds[2], again 10.
constexpr int32_t kVbrThresholds[] = {19, 14, 10, 7, 5};
constexpr int32_t kBitrateThresholds[] = {64, 512, 1000, 2000, 3000};

constexpr uint32_t kAllQualities = 31;

struct Masks {
  uint32_t ntsc;
  uint32_t pal;
};

// The position of the highest set bit counted from 1; 1 for 0.
int HighestBit(int32_t flag) {
  uint32_t bits = static_cast<uint32_t>(flag);
  return bits == 0 ? 1 : std::bit_width(bits);
}

// A position outside that range would shift by an invalid amount, which is undefined; position 3
// gives 4.
int32_t FlagOfBit(int position) {  // position 1 to 32
  return static_cast<int32_t>(uint32_t{1} << (position - 1));
}

int32_t QualityFromReply(const IPCamNetworkGetMultimedia& reply) {
  std::string_view compression = ipcam::FieldText(reply.Compression_Type);
  int32_t type = ipcam::LeadingInt(compression);
  // An absent field also parses as 0, so emptiness is tested here, or it would fall into the bit
  // rate branch below.
  if (compression.empty() || type == 1) {
    int32_t vbr = ipcam::LeadingInt(ipcam::FieldText(reply.VBR));
    int count = 0;
    for (int32_t threshold : kVbrThresholds) {
      if (vbr >= threshold) break;
      ++count;
    }
    return FlagOfBit(count + 1);
  }
  if (type == 0) {
    int32_t bitrate = ipcam::LeadingInt(ipcam::FieldText(reply.Bitrate));
    int count = 0;
    for (int32_t threshold : kBitrateThresholds) {
      // A bit rate equal to a threshold belongs to that level: 1000 passes 64 and 512 only, so the
      // flag is 4, and 1001 gives 8.
      if (bitrate <= threshold) break;
      ++count;
    }
    return FlagOfBit(count + 1);
  }
  return IPCAM_QUALITY_LOW;
}

int32_t CodecFromWord(std::string_view word) {
  if (word == "mpeg4") return IPCAM_CODEC_FLAG_MPEG4;
  if (word == "mjpeg" || word == "mjpge") return IPCAM_CODEC_FLAG_MJPEG;
  if (word == "h264") return IPCAM_CODEC_FLAG_H264;
  return IPCAM_CODEC_FLAG_OTHER;
}

// Tests run in order and the first match decides. The default NTSC mask 0x40842 has bits 1, 6, 11
// and 18, which are entries 2, 7, 12 and 19: qqvga, qvga, vga and d1. The PAL mask 0xA0104 picks
// entries 3, 9, 18 and 20: qcif, cif, vga and d1.
Masks ResolutionMasks(int32_t model, int32_t codec) {
  if (model <= 0) return {0x40842, 0xA0104};
  if (InModelSet(VgaModelSet, model)) return {0x842, 0x842};
  if (InModelSet(CifModelSet, model)) return {0x50048, 0xA0104};
  if (InModelSet(SxgaModelSet, model)) return {0x200842, 0x200842};
  if (model == 57 || model == 58) return {0x841, 0x842};
  if (InModelSet(Vga112ModelSet, model)) return {0x841, 0x902};
  if (InModelSet(D1OnlyModelSet, model)) return {0x40000, 0x80000};
  // Here the sizes depend on the codec: 0x844 is qcif, qvga and vga, 0x400800 is vga and sxga;
  // with another codec no size can match.
  if (model == 161) {
    if (codec == IPCAM_CODEC_FLAG_MPEG4) return {0x844, 0x844};
    if (codec == IPCAM_CODEC_FLAG_MJPEG) return {0x400800, 0x400800};
    return {0, 0};
  }
  return {0x40842, 0xA0104};
}

uint32_t CodecMask(int32_t model, int32_t codec, double firmwareVersion) {
  if (model <= 0) return 3;
  if (InModelSet(Mpeg4OnlyModelSet, model)) return 1;
  if (model == 151) return 7;
  if (model == 161)
    return codec == IPCAM_CODEC_FLAG_MPEG4 || codec == IPCAM_CODEC_FLAG_MJPEG ? static_cast<uint32_t>(codec) : 0;
  // The small margin lets a version that the double holds just under 2.0 still count as 2.0.
  if (model == 62 || model == 63) return firmwareVersion >= 2.0 - 1e-9 ? 3 : 1;
  return 3;
}

// The order matters: the codec selects the masks, and the standard selects the mask that turns the
// size word into a flag. A failed request returns before the record is touched.
int32_t GetVideo(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  IPCamNetworkGetMultimedia reply{};
  int32_t result = RunNetworkCgi(set, *client, IPCAM_NETWORK_GET_MULTIMEDIA, reply);
  if (result < 0) return result;

  auto* video = reinterpret_cast<IPCamVideoParams*>(record);
  const int32_t model = set.cameraModel.load();

  video->quality = QualityFromReply(reply);
  video->bitRate = ipcam::LeadingInt(ipcam::FieldText(reply.Bitrate));
  video->frameRate = ipcam::LeadingInt(ipcam::FieldText(reply.Fps));
  video->codec = CodecFromWord(ipcam::FieldText(reply.Mode));
  if (video->codec == IPCAM_CODEC_FLAG_MJPEG) {
    int32_t q = ipcam::LeadingInt(ipcam::FieldText(reply.Jpeg_Quality));
    // Jpeg_Quality is a level, as SetVideo writes it, so 3 becomes flag 4. A missing or zero level
    // keeps the quality found above; a negative one or one beyond 32 has no flag and gives 0.
    if (q != 0) video->quality = q >= 1 && q <= 32 ? FlagOfBit(q) : 0;
  }
  std::string_view standard = ipcam::FieldText(reply.Format);
  video->videoStandard = standard == "NTSC" ? IPCAM_STANDARD_NTSC
                         : standard == "PAL" ? IPCAM_STANDARD_PAL
                                             : IPCAM_STANDARD_UNKNOWN;

  Masks masks = ResolutionMasks(model, video->codec);
  video->ntscResolutions = masks.ntsc;
  video->palResolutions = masks.pal;
  video->codecs = CodecMask(model, video->codec, client->FirmwareVersion());
  video->qualities = kAllQualities;

  std::string_view word = ipcam::FieldText(reply.Resolution);
  // The mask of these models has the sxga bit but no d1 bit, so an unchanged d1 would match
  // nothing.
  if (InModelSet(SxgaModelSet, model) && word == "d1") word = "sxga";
  uint32_t mask = video->videoStandard == IPCAM_STANDARD_NTSC ? masks.ntsc
                  : video->videoStandard == IPCAM_STANDARD_PAL ? masks.pal
                                                               : 0;
  for (int i = 1; i <= 23 && !word.empty(); ++i) {
    // For vga, entries 12, 17 and 18 all match by name; the PAL mask 0xA0104 holds just bit 17 of
    // these, so the flag is 0x20000. Without a match the record keeps the resolution it came with.
    if (word == kResolutionNames[i] && (mask >> (i - 1)) & 1) {
      video->resolution = FlagOfBit(i);
      break;
    }
  }

  if (InModelSet(D1OnlyModelSet, model) || InModelSet(DvrPtzModelSet, model)) {
    video->qualities = 0;
    video->largestFrameRate = 0;
  } else if (video->videoStandard == IPCAM_STANDARD_NTSC || video->videoStandard == IPCAM_STANDARD_PAL) {
    bool slowLargest = (InModelSet(SxgaModelSet, model) && video->resolution == IPCAM_RES_1280X1024) ||
                       (model == 161 && video->resolution == IPCAM_RES_1280X960);
    video->largestFrameRate = slowLargest ? 10 : video->videoStandard == IPCAM_STANDARD_NTSC ? 30 : 25;
  } else {
    video->largestFrameRate = 30;
  }
  return result;
}

// Reads only the fields up to the video standard: a caller's code-4 record
// may end there. A negative field leaves its setting as it is.
int32_t SetVideo(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  auto* video = reinterpret_cast<IPCamVideoParams*>(record);
  IPCamNetworkSetMultimedia request{};

  if (video->quality >= 0) {
    // With several flags set the highest counts: 6 is level 3, which sends Jpeg_Quality 3, VBR 10
    // and Bitrate 1000. Zero acts as level 1.
    int level = HighestBit(video->quality);
    ipcam::SetFieldNumber(request.Jpeg_Quality, level);
    if (level >= 1 && level <= 5) {
      ipcam::SetFieldNumber(request.VBR, kVbrThresholds[level - 1]);
      ipcam::SetFieldNumber(request.Bitrate, kBitrateThresholds[level - 1]);
    }
  }
  if (video->resolution >= 0) {
    int entry = HighestBit(video->resolution);
    if (entry <= 23) ipcam::SetField(request.Resolution, kResolutionNames[entry]);
  }
  switch (video->codec) {
    case IPCAM_CODEC_FLAG_MPEG4: ipcam::SetField(request.Mode, "mpeg4"); break;
    case IPCAM_CODEC_FLAG_MJPEG: ipcam::SetField(request.Mode, "mjpeg"); break;
    case IPCAM_CODEC_FLAG_H264: ipcam::SetField(request.Mode, "h264"); break;
    default: break;
  }
  // The frame rate goes out only together with a known standard, because its cap depends on it.
  if (video->videoStandard == IPCAM_STANDARD_NTSC || video->videoStandard == IPCAM_STANDARD_PAL) {
    bool ntsc = video->videoStandard == IPCAM_STANDARD_NTSC;
    ipcam::SetField(request.Format, ntsc ? "NTSC" : "PAL");
    int32_t cap = ntsc ? 30 : 25;
    if (InModelSet(SxgaModelSet, set.cameraModel.load()) && video->resolution == IPCAM_RES_1280X1024) cap = 10;
    if (video->frameRate > 0) {
      // The rate written back is the one requested, in the same unit.
      if (video->frameRate < 3) video->frameRate = 3;
      // A PAL request for 60 sends 25, and the caller's record shows 25 even when the command then
      // fails.
      if (video->frameRate > cap) video->frameRate = cap;
      ipcam::SetFieldNumber(request.Fps, video->frameRate);
    }
  }
  return RunNetworkCgi(set, *client, IPCAM_NETWORK_SET_MULTIMEDIA, request);
}

constexpr NetworkCommandRow kRows[] = {
    {IPCAM_CMD_GET_VIDEO, &GetVideo, sizeof(IPCamVideoParams)},
    {IPCAM_CMD_SET_VIDEO, &SetVideo, kSetVideoRecordSize},
};

}  // namespace

std::span<const NetworkCommandRow> NetworkVideoCommands() { return kRows; }
