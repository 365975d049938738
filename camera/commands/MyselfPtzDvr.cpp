// PTZ set-up and actions and DVR type and keys of the GetMyself.cgi family.
// Actions go to the serial PTZ line (RS232.cgi, SetPTZ.cgi) or, on a DVR,
// become DVR keys (MoveCamera.cgi). Every word the device hears is in the
// tables below.

#include <string_view>
#include <string>

#include "camera/commands/MyselfCommandSet.h"
#include "camera/commands/QueryText.h"

namespace {

using ipcam::FieldText;
using ipcam::LeadingInt;
using ipcam::SetField;
using ipcam::SetFieldNumber;

// The device's PTZModel index -> the library's flag; -1: no flag.
constexpr int32_t kPtzModelFlags[] = {0,  -1, -1, -1, -1, 1,  2,  4,  8,  16, 32,
                                      128, -1, -1, -1, -1, -1, -1, -1, -1, 64};
static_assert(std::size(kPtzModelFlags) == 21);
constexpr uint32_t kSupportedPtzModels = 1 | 4 | 8 | 16 | 32 | 64;
static_assert(kSupportedPtzModels == 125);

// RS232.cgi words; a diagonal is two moves.
struct PtzWords {
  int32_t action;
  const char* first;
  const char* second;
};
constexpr PtzWords kPtzWords[] = {
    {IPCAM_PTZ_UP, "Up", nullptr},           {IPCAM_PTZ_DOWN, "Down", nullptr},
    {IPCAM_PTZ_LEFT, "Left", nullptr},       {IPCAM_PTZ_RIGHT, "Right", nullptr},
    {IPCAM_PTZ_UP_LEFT, "Up", "Left"},       {IPCAM_PTZ_UP_RIGHT, "Up", "Right"},
    {IPCAM_PTZ_DOWN_LEFT, "Down", "Left"},   {IPCAM_PTZ_DOWN_RIGHT, "Down", "Right"},
    {IPCAM_PTZ_HOME, "Home", nullptr},       {IPCAM_PTZ_ZOOM_IN, "ZoomIn", nullptr},
    {IPCAM_PTZ_ZOOM_OUT, "ZoomOut", nullptr}, {IPCAM_PTZ_FOCUS_NEAR, "FocusNear", nullptr},
    {IPCAM_PTZ_FOCUS_FAR, "FocusFar", nullptr}, {IPCAM_PTZ_IRIS_LARGE, "IRISLarge", nullptr},
    {IPCAM_PTZ_IRIS_SMALL, "IRISSmall", nullptr}, {IPCAM_PTZ_PAN_START, "PanStart", nullptr},
    {IPCAM_PTZ_PAN_STOP, "PanStop", nullptr},
};

// Preset actions: the Dir word is the prefix and the preset number.
struct PresetWords {
  int32_t action;
  const char* prefix;
};
constexpr PresetWords kPresetWords[] = {
    {IPCAM_PTZ_GOTO_PRESET, "Point"}, {IPCAM_PTZ_SET_PRESET, "Preset"}, {IPCAM_PTZ_REMOVE_PRESET, "Remove"}};

// A PTZ action on a DVR is a key.
constexpr std::pair<int32_t, int32_t> kDvrPtzKeys[] = {
    {IPCAM_PTZ_UP, IPCAM_DVR_PTZ_UP},          {IPCAM_PTZ_DOWN, IPCAM_DVR_PTZ_DOWN},
    {IPCAM_PTZ_LEFT, IPCAM_DVR_PTZ_LEFT},      {IPCAM_PTZ_RIGHT, IPCAM_DVR_PTZ_RIGHT},
    {IPCAM_PTZ_ZOOM_IN, IPCAM_DVR_PTZ_ZOOM_IN}, {IPCAM_PTZ_ZOOM_OUT, IPCAM_DVR_PTZ_ZOOM_OUT},
    {IPCAM_PTZ_PAN_START, IPCAM_DVR_PTZ_AUTO_PAN}, {IPCAM_PTZ_PAN_STOP, IPCAM_DVR_PTZ_STOP},
};

// MoveCamera.cgi words by key: the quad DVR's, the 8- and 16-channel DVRs',
// and what an 8-channel DVR is sent first. Channel keys follow a rule.
struct DvrWords {
  int32_t key;
  const char* quad;
  const char* multi;
  const char* eightFirst;
};
constexpr DvrWords kDvrWords[] = {
    {IPCAM_DVR_FREW, "QUAD_RS", "RS", nullptr},
    {IPCAM_DVR_REW, nullptr, "REW", nullptr},
    {IPCAM_DVR_PAUSEREW, nullptr, "FR", nullptr},
    {IPCAM_DVR_STOP, "QUAD_STOP", "STOP", nullptr},
    {IPCAM_DVR_PAUSEFWD, "QUAD_FF", "FF", nullptr},
    {IPCAM_DVR_PLAY, "QUAD_PLAY", "PLAY", nullptr},
    {IPCAM_DVR_FFWD, "QUAD_FFS", "FFS", nullptr},
    {IPCAM_DVR_UP, "QUAD_UP", "BT9_16", nullptr},
    {IPCAM_DVR_DOWN, "QUAD_DOWN", "BT4_16", "NINE_QUAD"},
    {IPCAM_DVR_LEFT, "QUAD_LEFT", "BT13_16", nullptr},
    {IPCAM_DVR_RIGHT, "QUAD_RIGHT", "BT16_16", "NINE_NINE"},
    {IPCAM_DVR_AUTO, nullptr, "AUTO", nullptr},
    {IPCAM_DVR_SELECT, nullptr, "SELECT", nullptr},
    {IPCAM_DVR_ENTER, "QUAD_ENTER", "ENTER", nullptr},
    {IPCAM_DVR_QUAD, "QUAD_4", nullptr, nullptr},
    {IPCAM_DVR_ALL_CHANNELS, "QUAD_4", "BT16_16", "NINE_NINE"},
    {IPCAM_DVR_PTZ_UP, "UP", "UP", nullptr},
    {IPCAM_DVR_PTZ_DOWN, "DOWN", "DOWN", nullptr},
    {IPCAM_DVR_PTZ_LEFT, "LEFT", "LEFT", nullptr},
    {IPCAM_DVR_PTZ_RIGHT, "RIGHT", "RIGHT", nullptr},
    {IPCAM_DVR_PTZ_ZOOM_IN, "ZoomIN", "ZoomIN", nullptr},
    {IPCAM_DVR_PTZ_ZOOM_OUT, "ZoomOUT", "ZoomOUT", nullptr},
    {IPCAM_DVR_PTZ_AUTO_PAN, "AutoPAN", "AutoPAN", nullptr},
    {IPCAM_DVR_PTZ_STOP, "PTZSTOP", "PTZSTOP", nullptr},
};
constexpr int32_t kQuadChannels = 4;
constexpr int32_t kMultiChannels = 16;

// DVRtype number -> dvrType.
constexpr int32_t kDvrTypes[] = {4, 8, 16};

template <typename Record>
Record* As(IPCamCommandRecord* record) {
  return reinterpret_cast<Record*>(record);
}

// ---- code 11 ------------------------------------------------------------

int32_t GetPtz(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* config = As<IPCamPtzConfig>(record);
  IPCamMyselfGetPtz reply{};
  int32_t result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_GET_PTZ, reply);
  if (result < 0) {
    config->ptzModel = config->ptzId = config->baudRate = config->speed = 0;
    for (int i = 0; i < kMyselfPresetCount; ++i) config->presetNames[i][0] = '\0';
    config->supportedPtzModels = 0;
    return result;
  }
  // Numbers read as the C conversion does: a text without digits is 0.
  int32_t model = LeadingInt(FieldText(reply.PTZModel));
  bool known = model >= 0 && model < static_cast<int32_t>(std::size(kPtzModelFlags));
  config->ptzModel = known ? kPtzModelFlags[model] : -1;
  config->ptzId = LeadingInt(FieldText(reply.CameraID));
  config->baudRate = LeadingInt(FieldText(reply.Baudrate));
  config->speed = LeadingInt(FieldText(reply.Speed));
  for (int i = 0; i < kMyselfPresetCount; ++i)
    SetField(config->presetNames[i], kPtzPresetNameSize, FieldText(reply.PointName[i]));
  config->supportedPtzModels = kSupportedPtzModels;
  return 0;
}

// ---- code 14 ------------------------------------------------------------

int32_t SendDir(IPCamCommandSet* set, IPCamCgiClient* client, const std::string& word) {
  IPCamMyselfMoveCamera move{};
  SetField(move.Dir, word);
  return RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_MOVE_CAMERA, move);
}

int32_t DvrKey(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  int32_t type = AsMyself(set).dvrType.load();
  int32_t key = As<IPCamDvrKey>(record)->value;
  bool quad = type == 4;
  if (!quad && type != 8 && type != 16) return IPCAM_CMD_PARAM_ER;

  std::string word;
  const char* first = nullptr;
  if (key >= 1 && key <= (quad ? kQuadChannels : kMultiChannels)) {
    word = (quad ? "QUAD_CH" : "CH") + std::to_string(key);
  } else {
    for (const DvrWords& row : kDvrWords) {
      if (row.key != key) continue;
      if (const char* chosen = quad ? row.quad : row.multi) word = chosen;
      if (type == 8) first = row.eightFirst;
    }
    if (word.empty()) return IPCAM_CMD_PARAM_ER;
  }
  // What the first request answers does not stop the key's own.
  if (first) SendDir(set, client, first);
  return SendDir(set, client, word);
}

// ---- code 12 ------------------------------------------------------------

bool IsSetupAction(int32_t action) {
  return action == IPCAM_PTZ_SET_CONFIG || action == IPCAM_PTZ_SET_MODEL || action == IPCAM_PTZ_SET_ID ||
         action == IPCAM_PTZ_SET_BAUDRATE;
}

// A negative id or baud rate is not given and its key is left out. The PTZ
// model is looked up as it stands: -1, the flag of the rows without one,
// matches the first such row, the device's protocol number 1.
int32_t PtzSetup(IPCamCommandSet* set, IPCamCgiClient* client, const IPCamPtzCommand& command) {
  IPCamMyselfSetPtz request{};
  int32_t action = command.action;
  if (action == IPCAM_PTZ_SET_CONFIG || action == IPCAM_PTZ_SET_MODEL) {
    for (size_t row = 0; row < std::size(kPtzModelFlags); ++row) {
      if (kPtzModelFlags[row] != command.ptzModel) continue;
      SetFieldNumber(request.PTZModel, static_cast<int64_t>(row));
      break;
    }
  }
  // A number that does not fit its field is refused rather than cut.
  if ((action == IPCAM_PTZ_SET_CONFIG || action == IPCAM_PTZ_SET_ID) && command.ptzId >= 0 &&
      !SetFieldNumber(request.CameraID, command.ptzId))
    return IPCAM_CMD_PARAM_ER;
  if ((action == IPCAM_PTZ_SET_CONFIG || action == IPCAM_PTZ_SET_BAUDRATE) && command.baudRate >= 0 &&
      !SetFieldNumber(request.Baudrate, command.baudRate))
    return IPCAM_CMD_PARAM_ER;
  return RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_SET_PTZ, request);
}

int32_t PtzOnDvr(IPCamCommandSet* set, IPCamCgiClient* client, int32_t action) {
  for (const auto& [ptzAction, key] : kDvrPtzKeys) {
    if (ptzAction != action) continue;
    IPCamDvrKey keyRecord{IPCAM_CMD_DVR_KEY, key};
    return DvrKey(set, client, AsCommandRecord(&keyRecord));
  }
  return IPCAM_CMD_PARAM_ER;
}

int32_t PtzSerial(IPCamCommandSet* set, IPCamCgiClient* client, const IPCamPtzCommand& command) {
  IPCamMyselfRs232 request{};
  auto send = [&] { return RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_RS232, request); };
  int32_t action = command.action;
  for (const PtzWords& row : kPtzWords) {
    if (row.action != action) continue;
    SetField(request.Dir, row.first);
    if (!row.second) return send();
    // A diagonal stops after a failed first move.
    if (int32_t result = send(); result < 0) return result;
    SetField(request.Dir, row.second);
    return send();
  }
  if (action == IPCAM_PTZ_SET_SPEED) {
    // The speed goes out as it stands, a negative one too.
    if (!SetFieldNumber(request.Speed, command.speed)) return IPCAM_CMD_PARAM_ER;
    return send();
  }
  for (const PresetWords& row : kPresetWords) {
    if (row.action != action) continue;
    // Every preset action names its preset; there is no "not given" here.
    if (command.presetNumber < 0) return IPCAM_CMD_PARAM_ER;
    if (!ipcam::SetFieldExact(request.Dir, row.prefix + std::to_string(command.presetNumber)))
      return IPCAM_CMD_PARAM_ER;
    std::string_view name = FieldText(command.presetName);
    if (action == IPCAM_PTZ_SET_PRESET) SetField(request.PointName, name);
    if (action == IPCAM_PTZ_REMOVE_PRESET) SetField(request.RemoveName, name);
    return send();
  }
  return IPCAM_CMD_PARAM_ER;
}

int32_t Ptz(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  const auto& command = *As<IPCamPtzCommand>(record);
  if (IsSetupAction(command.action)) return PtzSetup(set, client, command);
  if (AsMyself(set).dvrType.load() > 0) return PtzOnDvr(set, client, command.action);
  return PtzSerial(set, client, command);
}

// ---- code 13 ------------------------------------------------------------

int32_t GetDvr(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
  IPCamMyselfDvrType reply{};
  int32_t result = RunMyselfCgi(AsMyself(set), *client, IPCAM_MYSELF_GET_DVR_TYPE, reply);
  // An empty value is no DVR; any other text is read as the C conversion
  // reads it, so one without digits is the number 0.
  int32_t type = 0;
  std::string_view text = FieldText(reply.DVRtype);
  if (result >= 0 && !text.empty()) {
    int32_t number = LeadingInt(text);
    if (number >= 0 && number < static_cast<int32_t>(std::size(kDvrTypes))) type = kDvrTypes[number];
  }
  As<IPCamDvrKey>(record)->value = type;
  AsMyself(set).dvrType.store(type);
  return result;
}

constexpr MyselfCommandRow kRows[] = {
    {IPCAM_CMD_GET_PTZ, GetPtz, sizeof(IPCamPtzConfig)},
    {IPCAM_CMD_PTZ, Ptz, sizeof(IPCamPtzCommand)},
    {IPCAM_CMD_GET_DVR, GetDvr, sizeof(IPCamDvrKey)},
    {IPCAM_CMD_DVR_KEY, DvrKey, sizeof(IPCamDvrKey)},
};

}  // namespace

std::span<const MyselfCommandRow> MyselfPtzDvrCommands() { return kRows; }
