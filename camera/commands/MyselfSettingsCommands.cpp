// Stream, picture, motion, CCD and output settings of the GetMyself.cgi
// family: the typed records turned into the family's CGI-level records and
// back. The device's capabilities are fixed for the whole family.

#include <cstring>
#include <optional>

#include "camera/commands/MyselfCommandSet.h"
#include "camera/commands/QueryText.h"

namespace {

using ipcam::FieldText;
using ipcam::ParseDigits;
using ipcam::LeadingInt;
using ipcam::SetFieldNumber;

// ResType digit -> resolution flag and video standard. Digit 4 stands for
// no picture size: code 4 sends it for the flag 0, code 3 reports -1 for it.
struct ResTypeRow {
  int32_t flag;
  int32_t standard;  // 0 for none
};
constexpr ResTypeRow kResTypes[] = {
    {IPCAM_RES_176X144, IPCAM_STANDARD_PAL},  {IPCAM_RES_352X288, IPCAM_STANDARD_PAL},
    {IPCAM_RES_320X240, IPCAM_STANDARD_NTSC}, {IPCAM_RES_640X480, IPCAM_STANDARD_NTSC},
    {0, IPCAM_STANDARD_UNKNOWN},              {IPCAM_RES_160X120, IPCAM_STANDARD_NTSC},
    {IPCAM_RES_704X576, IPCAM_STANDARD_PAL},
};
// Ratio digit -> quality flag (Standard has none).
constexpr int32_t kRatioQualities[] = {IPCAM_QUALITY_LOW, IPCAM_QUALITY_MEDIUM, IPCAM_QUALITY_HIGH,
                                       IPCAM_QUALITY_BEST};

constexpr uint32_t kNtscResolutions = IPCAM_RES_160X120 | IPCAM_RES_320X240 | IPCAM_RES_640X480;
constexpr uint32_t kPalResolutions = IPCAM_RES_176X144 | IPCAM_RES_352X288 | IPCAM_RES_704X576;
constexpr uint32_t kQualities = IPCAM_QUALITY_LOW | IPCAM_QUALITY_MEDIUM | IPCAM_QUALITY_HIGH | IPCAM_QUALITY_BEST;
static_assert(kNtscResolutions == 2114 && kPalResolutions == 131332 && kQualities == 27);

constexpr int32_t kAdjustScale = 8;      // the device keeps picture values times 8
constexpr int32_t kAdjustHighest = 32;   // on the record's scale
constexpr int32_t kGridWidth = 320;      // the motion rectangle's grid
constexpr int32_t kGridHeight = 240;
constexpr int32_t kDeviceEdge = 9999;    // the device's scale of an edge
constexpr int32_t kLowestLevel = 0;
constexpr int32_t kHighestLevel = 2;

template <typename Record>
Record* As(IPCamCommandRecord* record) {
  return reinterpret_cast<Record*>(record);
}

// A number of digits at a fixed position of the status block; empty when
// any of them is not a digit. Only the block's numbers (codes 7 and 9's
// rectangle) keep this check: a reply shorter than the block leaves zero
// bytes there, which the device's digit arithmetic would turn into negative
// picture values and edges. Numbers in reply fields read as the C
// conversion does (a text without digits is 0).
std::optional<int32_t> BlockNumber(const IPCamMyselfStatus& status, size_t offset, size_t digits) {
  return ParseDigits(std::string_view(reinterpret_cast<const char*>(status.block) + offset, digits));
}

int32_t GetStatusBlock(IPCamCommandSet* set, IPCamCgiClient* client, IPCamMyselfStatus& status) {
  return RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_GET_STATUS, status);
}

// ---- codes 3 and 4 ------------------------------------------------------

int32_t GetVideo(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* video = As<IPCamVideoParams>(record);
  IPCamMyselfStatus status{};
  int32_t result = GetStatusBlock(set, client, status);
  if (result < 0) {
    video->quality = -1;
    video->resolution = -1;
  } else {
    int resType = status.block[myself_status::kResType] - '0';
    if (resType >= 0 && resType < static_cast<int>(std::size(kResTypes)) && kResTypes[resType].flag != 0) {
      video->resolution = kResTypes[resType].flag;
      video->videoStandard = kResTypes[resType].standard;
    } else {
      video->resolution = -1;
    }
    int ratio = status.block[myself_status::kRatio] - '0';
    video->quality = ratio >= 0 && ratio < static_cast<int>(std::size(kRatioQualities)) ? kRatioQualities[ratio] : -1;
  }
  video->codec = IPCAM_CODEC_FLAG_MJPEG;
  video->ntscResolutions = kNtscResolutions;
  video->palResolutions = kPalResolutions;
  video->qualities = kQualities;
  video->codecs = IPCAM_CODEC_FLAG_MJPEG;
  video->largestFrameRate = 0;
  return result;
}

// The index of the first row holding the value, or -1.
template <typename Rows, typename Value>
int IndexOf(const Rows& rows, Value value) {
  for (size_t i = 0; i < std::size(rows); ++i)
    if (rows[i] == value) return static_cast<int>(i);
  return -1;
}

// A negative resolution or quality is not given and leaves that setting as
// it is; both are checked before anything is sent, so that a refused value
// never follows a change already made.
int32_t SetVideo(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  // Code 4 may end after the video standard: read only what is there.
  auto* video = As<IPCamVideoParams>(record);
  int resType = -1;
  if (video->resolution >= 0) {
    for (size_t i = 0; i < std::size(kResTypes) && resType < 0; ++i)
      if (kResTypes[i].flag == video->resolution) resType = static_cast<int>(i);
    if (resType < 0) return IPCAM_CMD_PARAM_ER;
  }
  int ratio = -1;
  if (video->quality >= 0) {
    ratio = IndexOf(kRatioQualities, video->quality);
    if (ratio < 0) return IPCAM_CMD_PARAM_ER;
  }
  int32_t result = 0;
  if (resType >= 0) {
    IPCamMyselfResolution resolution{};
    SetFieldNumber(resolution.ResType, resType);
    result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_SET_RESOLUTION, resolution);
    if (result < 0) return result;
  }
  if (ratio >= 0) {
    IPCamMyselfRatio compression{};
    SetFieldNumber(compression.Ratio, ratio);
    result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_SET_COMPRESS_RATIO, compression);
  }
  return result;
}

// ---- codes 7 and 8 ------------------------------------------------------

int32_t GetAdjust(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* adjust = As<IPCamAdjustParams>(record);
  IPCamMyselfStatus status{};
  int32_t result = GetStatusBlock(set, client, status);
  std::optional<int32_t> values[] = {
      BlockNumber(status, myself_status::kBrightness, 3), BlockNumber(status, myself_status::kContrast, 3),
      BlockNumber(status, myself_status::kSaturation, 3), BlockNumber(status, myself_status::kHue, 3)};
  if (result >= 0) {
    for (const auto& value : values)
      if (!value) result = IPCAM_CMD_NO_VALUE_ER;
  }
  IPCamAdjustValues scaled;
  for (size_t i = 0; i < scaled.size(); ++i)
    scaled[i] = result < 0 ? kAdjustHighest / 2 : *values[i] / kAdjustScale;
  StoreAdjustValues(adjust, scaled);
  return result < 0 ? result : 1;
}

// Each value sent is written back into the record in the device's own
// scale (times 8), as callers of this family expect; a request that fails
// leaves the values after it as they were.
int32_t SetAdjust(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* adjust = As<IPCamAdjustParams>(record);
  auto inRange = [](int32_t value) { return value >= 0 && value <= kAdjustHighest; };
  if (!inRange(adjust->brightness)) return IPCAM_CMD_PARAM_ER;
  constexpr int32_t kCodes[] = {IPCAM_MYSELF_SET_BRIGHTNESS, IPCAM_MYSELF_SET_CONTRAST,
                                IPCAM_MYSELF_SET_SATURATION, IPCAM_MYSELF_SET_HUE};
  IPCamAdjustValues values = AdjustValuesOf(*adjust);
  int32_t result = 0;
  for (size_t i = 0; i < values.size() && result >= 0; ++i) {
    if (!inRange(values[i])) continue;
    values[i] *= kAdjustScale;
    IPCamMyselfValue request{};
    SetFieldNumber(request.value, values[i]);
    result = RunMyselfCgi(AsMyself(set), *client, kCodes[i], request);
  }
  StoreAdjustValues(adjust, values);
  return result;
}

// ---- codes 9 and 10 -----------------------------------------------------

int32_t GetMotion(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* motion = As<IPCamMotionParams>(record);
  motion->areaCount = 1;
  motion->lowestLevel = kLowestLevel;
  motion->highestLevel = kHighestLevel;
  IPCamMyselfGetMotion detect{};
  int32_t result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_GET_MOTION_DETECT, detect);
  if (result < 0) return result;
  motion->areaEnabled[0] = LeadingInt(FieldText(detect.Enable)) > 0 ? 1 : 0;
  // The field holds at most three characters: no overflow.
  motion->sensitivity[0] = kHighestLevel - LeadingInt(FieldText(detect.Sensitivity));
  if (motion->areaEnabled[0] == 0) return result;

  IPCamMyselfStatus status{};
  result = GetStatusBlock(set, client, status);
  if (result < 0) return result;
  struct Edge {
    size_t offset;
    int32_t grid;
  };
  constexpr Edge kEdges[] = {{myself_status::kRectLeft, kGridWidth},
                             {myself_status::kRectTop, kGridHeight},
                             {myself_status::kRectRight, kGridWidth},
                             {myself_status::kRectBottom, kGridHeight}};
  int32_t rect[4];
  for (size_t i = 0; i < std::size(kEdges); ++i) {
    std::optional<int32_t> value = BlockNumber(status, kEdges[i].offset, 4);
    if (!value) return IPCAM_CMD_NO_VALUE_ER;
    rect[i] = *value * kEdges[i].grid / kDeviceEdge;  // four digits: no overflow
  }
  for (size_t i = 0; i < 4; ++i) motion->areaRect[0][i] = rect[i];
  return 1;
}

// Everything is checked before the first request: a level outside 0 to 2
// or a negative edge is refused, and so is an edge whose device value does
// not fit its field.
int32_t SetMotion(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* motion = As<IPCamMotionParams>(record);
  int32_t level = motion->sensitivity[0];
  if (level < kLowestLevel || level > kHighestLevel) return IPCAM_CMD_PARAM_ER;
  bool enabled = motion->areaEnabled[0] != 0;

  IPCamMyselfMonitorRect rect{};
  if (enabled) {
    const int32_t edges[] = {motion->areaRect[0][0], motion->areaRect[0][1], motion->areaRect[0][2],
                             motion->areaRect[0][3]};
    const int32_t grids[] = {kGridWidth, kGridHeight, kGridWidth, kGridHeight};
    char* fields[] = {rect.Left, rect.Top, rect.Right, rect.Bottom};
    for (size_t i = 0; i < 4; ++i) {
      if (edges[i] < 0) return IPCAM_CMD_PARAM_ER;
      int64_t device = int64_t{edges[i]} * kDeviceEdge / grids[i];
      if (!SetFieldNumber(fields[i], sizeof(rect.Left), device)) return IPCAM_CMD_PARAM_ER;
    }
  }

  IPCamMyselfSetMotion detect{};
  SetFieldNumber(detect.Enable, enabled ? 1 : 0);
  SetFieldNumber(detect.Sensitivity, kHighestLevel - level);
  int32_t result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_SET_MOTION_DETECT, detect);
  if (result < 0 || !enabled) return result;
  return RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_SET_MONITOR_RECT, rect);
}

// ---- codes 15 and 16 ----------------------------------------------------

int32_t GetCcd(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* ccd = As<IPCamCcdParams>(record);
  IPCamMyselfCcd reply{};
  int32_t result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_GET_CCD, reply);
  if (result < 0) {
    ccd->aes = 1;
    ccd->blc = ccd->agc = ccd->fourth = 0;
    return result;
  }
  ccd->aes = LeadingInt(FieldText(reply.AES));
  ccd->blc = LeadingInt(FieldText(reply.BLC));
  ccd->agc = LeadingInt(FieldText(reply.AGC));
  ccd->fourth = LeadingInt(FieldText(reply.MIRROR));
  return 0;
}

// Every value goes out as it stands, a negative one too: this family has
// no "not given" for the CCD settings. A value too long for its field is
// refused before any request goes out.
int32_t SetCcd(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* ccd = As<IPCamCcdParams>(record);
  IPCamMyselfCcd request{};
  const std::pair<char*, int32_t> fields[] = {
      {request.AES, ccd->aes}, {request.BLC, ccd->blc}, {request.AGC, ccd->agc}, {request.MIRROR, ccd->fourth}};
  for (const auto& [field, value] : fields)
    if (!SetFieldNumber(field, sizeof(request.AES), value)) return IPCAM_CMD_PARAM_ER;
  return RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_SET_CCD, request);
}

// ---- codes 17 and 18 ----------------------------------------------------

int32_t GetIo(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* io = As<IPCamIoParams>(record);
  IPCamMyselfGetIo reply{};
  int32_t result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_GET_IO, reply);
  io->outputMode = IPCAM_IO_MODE_STATE;
  io->interval = 0;
  const char* outputs[] = {reply.GPIOOUT1, reply.GPIOOUT2, reply.GPIOOUT3, reply.GPIOOUT4};
  for (size_t i = 0; i < 4; ++i)
    io->outputs[i] = result >= 0 && LeadingInt(FieldText(outputs[i], sizeof(reply.GPIOOUT1))) != 0 ? 1 : 0;
  return result < 0 ? result : 0;
}

int32_t SetIo(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* io = As<IPCamIoParams>(record);
  IPCamMyselfSetIo request;
  InitSetIoRecord(&request);
  char* fields[] = {request.GPIO1Out, request.GPIO2Out, request.GPIO3Out, request.GPIO4Out};
  for (size_t i = 0; i < 4; ++i) SetFieldNumber(fields[i], sizeof(request.GPIO1Out), io->outputs[i] != 0 ? 1 : 0);
  return RunMyselfCgi(AsMyself(set), *client, request.code, request);
}

constexpr MyselfCommandRow kRows[] = {
    {IPCAM_CMD_GET_VIDEO, GetVideo, sizeof(IPCamVideoParams)},
    {IPCAM_CMD_SET_VIDEO, SetVideo, kSetVideoRecordSize},
    {IPCAM_CMD_GET_ADJUST, GetAdjust, sizeof(IPCamAdjustParams)},
    {IPCAM_CMD_SET_ADJUST, SetAdjust, sizeof(IPCamAdjustParams)},
    {IPCAM_CMD_GET_MOTION, GetMotion, sizeof(IPCamMotionParams)},
    {IPCAM_CMD_SET_MOTION, SetMotion, sizeof(IPCamMotionParams)},
    {IPCAM_CMD_GET_CCD, GetCcd, sizeof(IPCamCcdParams)},
    {IPCAM_CMD_SET_CCD, SetCcd, sizeof(IPCamCcdParams)},
    {IPCAM_CMD_GET_IO, GetIo, sizeof(IPCamIoParams)},
    {IPCAM_CMD_SET_IO, SetIo, sizeof(IPCamIoParams)},
};

}  // namespace

std::span<const MyselfCommandRow> MyselfSettingsCommands() { return kRows; }
