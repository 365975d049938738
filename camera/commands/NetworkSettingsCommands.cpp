// Audio, picture adjustment, motion detection, CCD and output commands of
// the GetNetwork.cgi family. Each translates between a typed record and the
// text record of one CGI-level request. Numbers that are not given
// (negative) stay out of the requests, the CCD values and the output mode
// aside, and numbers too wide for their field are refused rather than cut.

#include <cstring>
#include <string_view>

#include "camera/commands/NetworkCommandSet.h"
#include "camera/commands/QueryText.h"

namespace {

using ipcam::FieldText;
using ipcam::LeadingInt;

int32_t Number(std::string_view text) { return LeadingInt(text); }

// ---- Audio ----------------------------------------------------------------

int32_t GetAudio(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  IPCamNetworkGetMultimedia reply{};
  int32_t result = RunNetworkCgi(AsNetwork(commandSet), *client, IPCAM_NETWORK_GET_MULTIMEDIA, reply);
  // On failure the caller's record is left untouched, unlike in the picture, motion, CCD and
  // output getters, which write defaults.
  if (result < 0) return result;
  // Only the exact text "1" counts as on; an empty field or any other text gives 0.
  reinterpret_cast<IPCamAudioParams*>(record)->enabled = FieldText(reply.Audio) == "1" ? 1 : 0;
  return 0;
}

int32_t SetAudio(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  IPCamNetworkSetMultimedia request{};
  ipcam::SetField(request.Audio, reinterpret_cast<const IPCamAudioParams*>(record)->enabled > 0 ? "1" : "0");
  return RunNetworkCgi(AsNetwork(commandSet), *client, IPCAM_NETWORK_SET_MULTIMEDIA, request);
}

// ---- Picture adjustment ------------------------------------------------------
// The caller's scale is 0 to 32 (33: no such setting); the device has
// levels 0 to 10 (contrast 0 to 3).

constexpr int32_t kNoSetting = 33;
// Indexed by the device's level. Each entry has to lie in the band that kScaleToLevelTop gives the
// same level, or a value read and sent back would move the setting. Level 4 reads as 13, and 13
// falls in the band 12 to 14, which is level 4 again.
constexpr int32_t kLevelToScale[] = {0, 4, 7, 10, 13, 16, 19, 22, 25, 28};  // level 10 and beyond: 32
constexpr int32_t kContrastLevelToScale[] = {0, 11, 16};                      // level 3 and beyond: 32
// Highest scale value that still belongs to each level; the entries must rise, since LevelOf takes
// the first one that is not below the scale value.
constexpr int32_t kScaleToLevelTop[] = {2, 5, 8, 11, 14, 16, 19, 22, 25, 28, 32};
constexpr int32_t kContrastScaleToLevelTop[] = {7, 15, 23, 32};

// A level outside the table, negative ones included, gives 32.
int32_t ScaleOf(int32_t level, bool contrast) {
  if (contrast) return level >= 0 && level < 3 ? kContrastLevelToScale[level] : 32;
  return level >= 0 && level < 10 ? kLevelToScale[level] : 32;
}

// Scale 12 passes the tops 2, 5, 8 and 11 and stops at 14, so it is level 4. For contrast, 20
// passes 7 and 15 and stops at 23, level 2. Values above 32 get the last level and negative ones
// level 0.
int32_t LevelOf(int32_t scale, bool contrast) {
  const int32_t* tops = contrast ? kContrastScaleToLevelTop : kScaleToLevelTop;
  size_t count = contrast ? std::size(kContrastScaleToLevelTop) : std::size(kScaleToLevelTop);
  for (size_t level = 0; level < count; ++level)
    if (scale <= tops[level]) return static_cast<int32_t>(level);
  return static_cast<int32_t>(count - 1);
}

int32_t GetAdjust(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  auto* adjust = reinterpret_cast<IPCamAdjustParams*>(record);
  IPCamNetworkAdjust reply{};
  int32_t result = RunNetworkCgi(set, *client, IPCAM_NETWORK_GET_ADJUST, reply);
  if (result < 0) {
    // The middle of the scale stands in for unread values, so the caller has something to show,
    // while the error is still returned.
    adjust->brightness = adjust->contrast = adjust->saturation = adjust->hue = 16;
    return result;
  }
  // A model of 0 gets the device's numbers as they are, with saturation and hue marked as absent.
  // That mark is what makes SetAdjust send brightness and contrast back unconverted.
  if (set.cameraModel.load() > 0) {
    adjust->brightness = ScaleOf(Number(FieldText(reply.Brightness)), false);
    adjust->contrast = ScaleOf(Number(FieldText(reply.Contrast)), true);
    adjust->saturation = ScaleOf(Number(FieldText(reply.Saturation)), false);
    adjust->hue = ScaleOf(Number(FieldText(reply.Hue)), false);
  } else {
    adjust->brightness = Number(FieldText(reply.Brightness));
    adjust->contrast = Number(FieldText(reply.Contrast));
    adjust->saturation = adjust->hue = kNoSetting;
  }
  return 0;
}

// Each value sent is written back into the record as the device's level,
// as callers of this family expect; a record that code 7 read and that is
// given back unchanged sends the device the levels it reported.
int32_t SetAdjust(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* adjust = reinterpret_cast<IPCamAdjustParams*>(record);
  IPCamNetworkAdjust request{};
  auto inScale = [](int32_t value) { return value >= 0 && value <= 32; };

  if (adjust->saturation == kNoSetting || adjust->hue == kNoSetting) {
    if (inScale(adjust->brightness)) ipcam::SetFieldNumber(request.Brightness, adjust->brightness);
    if (inScale(adjust->contrast)) ipcam::SetFieldNumber(request.Contrast, adjust->contrast);
  } else {
    IPCamAdjustValues values = AdjustValuesOf(*adjust);
    char* fields[] = {request.Brightness, request.Contrast, request.Saturation, request.Hue};
    for (size_t i = 0; i < values.size(); ++i) {
      if (!inScale(values[i])) continue;
      const bool contrast = i == 1;
      values[i] = LevelOf(values[i], contrast);
      ipcam::SetFieldNumber(fields[i], sizeof(request.Hue), values[i]);
    }
    StoreAdjustValues(adjust, values);
  }
  return RunNetworkCgi(AsNetwork(commandSet), *client, IPCAM_NETWORK_SET_ADJUST, request);
}

// ---- Motion detection -----------------------------------------------------------

struct MotionArea {
  char* enabled;
  char* corners[4];  // ulr, ulc, lrr, lrc
  char* level;
};

// Gathers the separately named fields of the three areas so that the getter and the setter can
// loop over them. It works for both record types because their fields share these names. The
// pointers lead into r and are valid only as long as it is.
template <typename Record>
void AreasOf(Record& r, MotionArea (&areas)[3]) {
  areas[0] = {r.md1_ena, {r.md1_ulr, r.md1_ulc, r.md1_lrr, r.md1_lrc}, r.level_sen1};
  areas[1] = {r.md2_ena, {r.md2_ulr, r.md2_ulc, r.md2_lrr, r.md2_lrc}, r.level_sen2};
  areas[2] = {r.md3_ena, {r.md3_ulr, r.md3_ulc, r.md3_lrr, r.md3_lrc}, r.level_sen3};
}

// A MotionArea holds bare pointers, which no longer carry the array size, so the width has to be
// given explicitly.
std::string_view MotionText(const char* field) { return FieldText(field, kMotionFieldSize); }

int32_t GetMotion(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  auto* motion = reinterpret_cast<IPCamMotionParams*>(record);
  IPCamNetworkGetMotion reply{};
  int32_t result = RunNetworkCgi(set, *client, IPCAM_NETWORK_GET_MOTION_DETECT, reply);
  if (result < 0) {
    // Only the sensitivities get a default; the areas, their count and the level limits keep what
    // the caller had in the record.
    for (int n = 0; n < 3; ++n) motion->sensitivity[n] = 5;
    return result;
  }
  MotionArea areas[3];
  AreasOf(reply, areas);
  for (int n = 0; n < 3; ++n) {
    motion->areaEnabled[n] = Number(MotionText(areas[n].enabled)) > 0 ? 1 : 0;
    // Corners keep the order of MotionArea: upper-left row and column, then lower-right row and
    // column. SetMotion reads areaRect in the same order.
    for (int corner = 0; corner < 4; ++corner)
      motion->areaRect[n][corner] = Number(MotionText(areas[n].corners[corner]));
    motion->sensitivity[n] = Number(MotionText(areas[n].level));
  }
  int32_t model = set.cameraModel.load();
  // Models 57 to 59 report a single area. The loop above has still filled all three entries, so a
  // caller should go by areaCount.
  motion->areaCount = model >= 57 && model <= 59 ? 1 : 3;
  motion->lowestLevel = 1;
  motion->highestLevel = 10;
  return 0;
}

int32_t SetMotion(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  const auto* motion = reinterpret_cast<const IPCamMotionParams*>(record);
  IPCamNetworkSetMotion request;
  // The request is declared without an initializer, so this call must come before any field is
  // written; fields that are skipped later keep what it put there.
  InitSetMotionRecord(&request);
  MotionArea areas[3];
  AreasOf(request, areas);
  bool any = false;
  for (int n = 0; n < 3; ++n) {
    bool enabled = motion->areaEnabled[n] != 0;
    any = any || enabled;
    ipcam::SetField(areas[n].enabled, kMotionFieldSize, enabled ? "1" : "0");
    // A disabled area sends only its "0" flag; its corners and level stay empty.
    if (!enabled) continue;
    for (int corner = 0; corner < 4; ++corner) {
      int32_t value = motion->areaRect[n][corner];
      // A negative corner is left out. One too wide for the field ends the command here, before
      // any request, so the device never gets half of a set of areas.
      if (value >= 0 && !ipcam::SetFieldNumber(areas[n].corners[corner], kMotionFieldSize, value))
        return IPCAM_CMD_PARAM_ER;
    }
    int32_t level = motion->sensitivity[n];
    if (level >= 0 && !ipcam::SetFieldNumber(areas[n].level, kMotionFieldSize, level)) return IPCAM_CMD_PARAM_ER;
  }
  // The overall switch follows the areas: one enabled area turns detection on, and none turns it
  // off.
  ipcam::SetField(request.md_enable, any ? "1" : "0");
  return RunNetworkCgi(AsNetwork(commandSet), *client, IPCAM_NETWORK_SET_MOTION_DETECT, request);
}

// ---- CCD --------------------------------------------------------------------

int32_t GetCcd(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* ccd = reinterpret_cast<IPCamCcdParams*>(record);
  IPCamNetworkCcd reply{};
  int32_t result = RunNetworkCgi(AsNetwork(commandSet), *client, IPCAM_NETWORK_GET_CCD, reply);
  // Rebuilds the record around its own code, which must survive; the next value becomes 1 and the
  // rest 0.
  if (result < 0) {
    *ccd = IPCamCcdParams{ccd->code, 1, 0, 0, 0};
    return result;
  }
  ccd->aes = Number(FieldText(reply.AES));
  ccd->blc = Number(FieldText(reply.BLC));
  ccd->agc = Number(FieldText(reply.AGC));
  // The record's fourth value travels as FLC in both directions; SetCcd has to use the same
  // pairing.
  ccd->fourth = Number(FieldText(reply.FLC));
  return 0;
}

// All four values go out as they stand, a negative one too: the CCD
// settings have no "not given". A value wider than its 3-character field
// (1000, -100) is refused, nothing sent, rather than cut into another.
int32_t SetCcd(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  const auto* ccd = reinterpret_cast<const IPCamCcdParams*>(record);
  IPCamNetworkCcd request{};
  if (!ipcam::SetFieldNumber(request.AES, ccd->aes) || !ipcam::SetFieldNumber(request.BLC, ccd->blc) ||
      !ipcam::SetFieldNumber(request.AGC, ccd->agc) || !ipcam::SetFieldNumber(request.FLC, ccd->fourth))
    return IPCAM_CMD_PARAM_ER;
  return RunNetworkCgi(AsNetwork(commandSet), *client, IPCAM_NETWORK_SET_CCD, request);
}

// ---- Digital outputs ---------------------------------------------------------

int32_t GetIo(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  auto* io = reinterpret_cast<IPCamIoParams*>(record);
  IPCamNetworkGetGpio reply{};
  int32_t result = RunNetworkCgi(set, *client, IPCAM_NETWORK_GET_GPIO, reply);
  if (result < 0) {
    // After a failed read the record holds a usable set of defaults: state mode, interval 5 and
    // all four outputs off.
    io->outputMode = IPCAM_IO_MODE_STATE;
    io->interval = 5;
    std::memset(io->outputs, 0, sizeof(io->outputs));
    return result;
  }
  io->outputMode = Number(FieldText(reply.outputMode));
  io->interval = Number(FieldText(reply.outputInterval));
  for (int n = 0; n < 4; ++n) io->outputs[n] = Number(FieldText(reply.output[n])) != 0 ? 1 : 0;
  // Runs after the reply has been copied, so for models 90 and 91 it replaces the mode the device
  // gave; the interval and outputs from the reply stay.
  if (InModelSet(D1OnlyModelSet, set.cameraModel.load())) io->outputMode = IPCAM_IO_MODE_NONE;
  return 0;
}

int32_t SetIo(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  const auto* io = reinterpret_cast<const IPCamIoParams*>(record);
  IPCamNetworkSetGpio request;
  InitSetGpioRecord(&request);
  // The mode goes out whatever it is, -1 (a model without output modes) too.
  if (!ipcam::SetFieldNumber(request.mode, io->outputMode)) return IPCAM_CMD_PARAM_ER;
  if (io->interval > 0 && !ipcam::SetFieldNumber(request.interval, io->interval)) return IPCAM_CMD_PARAM_ER;
  char (*states)[4] = io->outputMode == IPCAM_IO_MODE_STATE   ? request.state
                      : io->outputMode == IPCAM_IO_MODE_SLIDE ? request.slide
                      : io->outputMode == IPCAM_IO_MODE_PT    ? request.pt
                                                              : nullptr;
  if (states)
    for (int n = 0; n < 4; ++n) ipcam::SetField(states[n], io->outputs[n] != 0 ? "1" : "0");
  return RunNetworkCgi(AsNetwork(commandSet), *client, IPCAM_NETWORK_SET_GPIO, request);
}

// Getter and setter of a pair share one record type, which lets a caller read a record, change it
// and send it back under the setter's code. The size in a row must match the type its handler
// casts to.
constexpr NetworkCommandRow kRows[] = {
    {IPCAM_CMD_GET_AUDIO, &GetAudio, sizeof(IPCamAudioParams)},
    {IPCAM_CMD_SET_AUDIO, &SetAudio, sizeof(IPCamAudioParams)},
    {IPCAM_CMD_GET_ADJUST, &GetAdjust, sizeof(IPCamAdjustParams)},
    {IPCAM_CMD_SET_ADJUST, &SetAdjust, sizeof(IPCamAdjustParams)},
    {IPCAM_CMD_GET_MOTION, &GetMotion, sizeof(IPCamMotionParams)},
    {IPCAM_CMD_SET_MOTION, &SetMotion, sizeof(IPCamMotionParams)},
    {IPCAM_CMD_GET_CCD, &GetCcd, sizeof(IPCamCcdParams)},
    {IPCAM_CMD_SET_CCD, &SetCcd, sizeof(IPCamCcdParams)},
    {IPCAM_CMD_GET_IO, &GetIo, sizeof(IPCamIoParams)},
    {IPCAM_CMD_SET_IO, &SetIo, sizeof(IPCamIoParams)},
};

}  // namespace

std::span<const NetworkCommandRow> NetworkSettingsCommands() { return kRows; }
