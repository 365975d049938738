// PTZ set-up and actions, DVR channel count and DVR keys of the
// GetNetwork.cgi family.

#include <cstring>
#include <string>

#include "camera/commands/NetworkCommandSet.h"
#include "camera/commands/QueryText.h"

namespace {

// The device names its PTZ protocol by an index, the library by a flag;
// -1: the index has no flag.
constexpr int32_t kPtzModelFlags[] = {0,  -1, -1,  -1,  -1, 1,  2,  4,  8,  16, 32,
                                      128, 256, -1, -1, -1, -1, -1, -1, -1, 64};
// The sum 1 + 4 + 8 + 16 + 32 + 64. Flags 2, 128 and 256 are in the table above but not in this
// mask; GetPtzConfig reports 128 and 256 only for particular models.
constexpr uint32_t kSupportedPtzModels = 125;  // flags 1, 4, 8, 16, 32 and 64

// Index 9 gives flag 16 and index 20 gives 64. An index outside the table gets the same -1 as a
// gap inside it, so callers need only one test.
int32_t FlagForIndex(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(std::size(kPtzModelFlags))) return -1;
  return kPtzModelFlags[index];
}

// -1 when no row has the flag.
int32_t IndexForFlag(int32_t flag) {
  // The first match wins, so flag 64 gives index 20. A flag of -1 would match the gap at index 1,
  // which is why SetPtzModelIfGiven turns negative flags away before calling this.
  for (size_t i = 0; i < std::size(kPtzModelFlags); ++i)
    if (kPtzModelFlags[i] == flag) return static_cast<int32_t>(i);
  return -1;
}

// Besides the models listed here, the MPEG-4-only set (60, 64, 71, 90, 91) counts as having no
// PTZ.
bool HasNoPtz(int32_t model) {
  if (model >= 30 && model <= 39) return true;
  if (model == 67 || model == 68 || model == 75 || model == 77 || model == 83) return true;
  return InModelSet(Mpeg4OnlyModelSet, model);
}

struct Word {
  int32_t code;
  const char* word;
};

// Actions whose word goes into the Dir field unchanged. Actions that need a number, a name or
// settings are left to the switch in PtzAction, which runs only when this table has no row.
constexpr Word kDirWords[] = {
    {IPCAM_PTZ_UP, "Up"},           {IPCAM_PTZ_DOWN, "Down"},
    {IPCAM_PTZ_LEFT, "Left"},       {IPCAM_PTZ_RIGHT, "Right"},
    {IPCAM_PTZ_UP_LEFT, "UpLeft"},  {IPCAM_PTZ_UP_RIGHT, "UpRight"},
    {IPCAM_PTZ_DOWN_LEFT, "DownLeft"}, {IPCAM_PTZ_DOWN_RIGHT, "DownRight"},
    {IPCAM_PTZ_HOME, "Home"},       {IPCAM_PTZ_ZOOM_IN, "ZoomIn"},
    {IPCAM_PTZ_ZOOM_OUT, "ZoomOut"}, {IPCAM_PTZ_FOCUS_NEAR, "FocusNear"},
    {IPCAM_PTZ_FOCUS_FAR, "FocusFar"}, {IPCAM_PTZ_IRIS_LARGE, "IRISLarge"},
    {IPCAM_PTZ_IRIS_SMALL, "IRISSmall"}, {IPCAM_PTZ_PAN_START, "PanStart"},
    {IPCAM_PTZ_PAN_STOP, "PanStop"}, {IPCAM_PTZ_PATROL_START, "PatrolStart"},
    {IPCAM_PTZ_PATROL_STOP, "PatrolStop"},
};

// The DVRs' PTZ command words; the two preset words take the preset number.
constexpr Word kDvrPtzWords[] = {
    {IPCAM_PTZ_UP, "UP"},         {IPCAM_PTZ_DOWN, "DOWN"},       {IPCAM_PTZ_LEFT, "LEFT"},
    {IPCAM_PTZ_RIGHT, "RIGHT"},   {IPCAM_PTZ_HOME, "HOME"},       {IPCAM_PTZ_ZOOM_IN, "ZOOMIN"},
    {IPCAM_PTZ_ZOOM_OUT, "ZOOMOUT"}, {IPCAM_PTZ_PAN_START, "AUTOPAN"}, {IPCAM_PTZ_PAN_STOP, "PANSTOP"},
    {IPCAM_PTZ_GOTO_PRESET, "GOPRESET&POINTER="}, {IPCAM_PTZ_SET_PRESET, "SETPRESET&POINTER="},
};

constexpr Word kDvrKeyWords[] = {
    {IPCAM_DVR_FREW, "dvrkey_frew"},       {IPCAM_DVR_REW, "dvrkey_rew"},
    {IPCAM_DVR_PAUSEREW, "dvrkey_pauserew"}, {IPCAM_DVR_STOP, "dvrkey_stop"},
    {IPCAM_DVR_PAUSEFWD, "dvrkey_pausefwd"}, {IPCAM_DVR_PLAY, "dvrkey_play"},
    {IPCAM_DVR_FFWD, "dvrkey_ffwd"},       {IPCAM_DVR_UP, "dvrkey_up"},
    {IPCAM_DVR_DOWN, "dvrkey_down"},       {IPCAM_DVR_LEFT, "dvrkey_left"},
    {IPCAM_DVR_RIGHT, "dvrkey_right"},     {IPCAM_DVR_AUTO, "dvrkey_auto"},
    {IPCAM_DVR_SELECT, "dvrkey_sel"},      {IPCAM_DVR_ENTER, "dvrkey_enter"},
    {IPCAM_DVR_QUAD, "dvrkey_5"},
};

// A null result means that the table lacks the code. Callers use it to refuse the action or to try
// another way of handling it, so a word must not itself be null.
template <size_t N>
const char* WordFor(const Word (&table)[N], int32_t code) {
  for (const Word& entry : table)
    if (entry.code == code) return entry.word;
  return nullptr;
}

// ---- Code 11 ----------------------------------------------------------------

int32_t GetPtzConfig(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  auto* config = reinterpret_cast<IPCamPtzConfig*>(record);
  int32_t model = set.cameraModel.load();
  // Returns before the record is touched, so the caller's fields keep what they held.
  if (HasNoPtz(model)) return IPCAM_CMD_NO_PTZ_ER;

  // Fills every PTZ field without a reply: once for the DVR models, and once with zeros when the
  // request fails, so that no values from an earlier call remain.
  auto setAll = [config](int32_t ptzModel, uint32_t supported) {
    config->ptzModel = ptzModel;
    config->ptzId = 0;
    config->baudRate = 0;
    config->speed = 0;
    std::memset(config->presetNames, 0, sizeof(config->presetNames));
    config->supportedPtzModels = supported;
  };
  // These models are answered from constants; no request is sent to the device.
  if (InModelSet(DvrPtzModelSet, model)) {
    setAll(IPCAM_PTZ_MODEL_DVR, IPCAM_PTZ_MODEL_DVR);
    return 0;
  }

  IPCamNetworkGetPtz reply{};
  int32_t result = RunNetworkCgi(set, *client, IPCAM_NETWORK_GET_PTZ, reply);
  if (result < 0) {
    setAll(0, 0);
    return result;
  }
  // The device's index becomes the library's flag, for example 7 becomes 4. An index without a
  // flag leaves -1 here, which code 12 takes as "not given" if the caller sends it back.
  config->ptzModel = FlagForIndex(ipcam::LeadingInt(ipcam::FieldText(reply.PTZModel)));
  config->ptzId = ipcam::LeadingInt(ipcam::FieldText(reply.PTZID));
  config->baudRate = ipcam::LeadingInt(ipcam::FieldText(reply.PTZBaudrate));
  config->speed = ipcam::LeadingInt(ipcam::FieldText(reply.PTZSpeed));
  std::memcpy(config->presetNames, reply.presetNames, sizeof(config->presetNames));

  // For these models the flag is fixed by the model and replaces the one just read from the reply.
  // The id, baud rate, speed and preset names still come from the device.
  if (model == 61 || model == 76 || model == 80) {
    config->ptzModel = config->supportedPtzModels = IPCAM_PTZ_MODEL_128;
  } else if (model == 81) {
    config->ptzModel = config->supportedPtzModels = IPCAM_PTZ_MODEL_256;
  } else {
    config->supportedPtzModels = kSupportedPtzModels;
  }
  return result;
}

// ---- Code 12 ----------------------------------------------------------------

int32_t DvrPtzAction(NetworkCommandSet& set, IPCamCgiClient& client, const IPCamPtzCommand& command) {
  // The DVR table is shorter than kDirWords: diagonal moves, focus, iris and patrol have no word
  // here and are refused as a bad parameter.
  const char* word = WordFor(kDvrPtzWords, command.action);
  if (!word) return IPCAM_CMD_PARAM_ER;
  std::string cmd = word;
  if (command.action == IPCAM_PTZ_GOTO_PRESET || command.action == IPCAM_PTZ_SET_PRESET) {
    // A preset number not given (negative) names no preset to go to.
    if (command.presetNumber < 0) return IPCAM_CMD_PARAM_ER;
    // Preset 3 turns the word into "GOPRESET&POINTER=3", so the number becomes the value of a
    // separate POINTER item.
    cmd += std::to_string(command.presetNumber);
  }
  ipcam::QueryBuilder query;
  // The preset words bring their own "&" and "=", which have to act as separators in the query. On
  // channel 2 the whole text is "CH=2&CMD=GOPRESET&POINTER=3".
  query.AppendRaw("CH=" + std::to_string(set.channel.load()) + "&");
  query.AppendRaw("CMD=" + cmd);
  if (!query.Ok()) return query.Result();
  return client.GetWithQuery("SetPTZ.cgi", query.Text().c_str());
}

// A negative number is "not given": its key stays out of the request, so
// that -1 never reaches the device as a real setting.
bool SetNumberIfGiven(char* field, size_t width, int32_t value) {
  if (value < 0) return true;
  return ipcam::SetFieldNumber(field, width, value);
}

// Translates the library's flag back to the device's index, so 64 is sent as 20. A flag without an
// index is treated like one not given: the key stays out and the request is still sent. False
// means only that the number did not fit.
bool SetPtzModelIfGiven(IPCamNetworkSetPtz& request, int32_t flag) {
  if (flag < 0) return true;
  int32_t index = IndexForFlag(flag);
  if (index < 0) return true;
  return ipcam::SetFieldNumber(request.PTZModel, index);
}

int32_t PtzAction(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  const auto& command = *reinterpret_cast<const IPCamPtzCommand*>(record);
  // The DVR models take their actions through SetPTZ.cgi with other words, so they branch off
  // before the text record is built.
  if (InModelSet(DvrPtzModelSet, set.cameraModel.load())) return DvrPtzAction(set, *client, command);

  IPCamNetworkSetPtz request{};
  bool fits = true;
  int32_t action = command.action;
  std::string_view presetName = ipcam::FieldText(command.presetName);
  // Joins a word and the preset number into Dir: going to preset 3 gives "Point3". A negative
  // number fails here and so ends as a parameter error.
  auto presetDir = [&](const char* prefix) {
    if (command.presetNumber < 0) return false;
    return ipcam::SetFieldExact(request.Dir, prefix + std::to_string(command.presetNumber));
  };

  if (const char* word = WordFor(kDirWords, action)) {
    ipcam::SetField(request.Dir, word);
  } else {
    switch (action) {
      // The whole configuration goes out in one request. The chain stops at the first number that
      // does not fit, and the check after the switch then returns before anything is sent.
      case IPCAM_PTZ_SET_CONFIG:
        fits = SetPtzModelIfGiven(request, command.ptzModel) &&
               SetNumberIfGiven(request.PTZID, sizeof(request.PTZID), command.ptzId) &&
               SetNumberIfGiven(request.PTZBaudrate, sizeof(request.PTZBaudrate), command.baudRate) &&
               SetNumberIfGiven(request.PTZSpeed, sizeof(request.PTZSpeed), command.speed);
        break;
      case IPCAM_PTZ_SET_MODEL:
        fits = SetPtzModelIfGiven(request, command.ptzModel);
        break;
      case IPCAM_PTZ_SET_ID:
        fits = SetNumberIfGiven(request.PTZID, sizeof(request.PTZID), command.ptzId);
        break;
      case IPCAM_PTZ_SET_BAUDRATE:
        fits = SetNumberIfGiven(request.PTZBaudrate, sizeof(request.PTZBaudrate), command.baudRate);
        break;
      case IPCAM_PTZ_SET_SPEED:
        fits = SetNumberIfGiven(request.PTZSpeed, sizeof(request.PTZSpeed), command.speed);
        break;
      case IPCAM_PTZ_GOTO_PRESET:
        fits = presetDir("Point");
        break;
      case IPCAM_PTZ_SET_PRESET:
        // Storing a preset needs both parts: the name in its own field and the number in Dir.
        // Removing one follows the same pattern with RemoveName and "Remove".
        fits = ipcam::SetFieldExact(request.PointName, presetName) && presetDir("Preset");
        break;
      case IPCAM_PTZ_REMOVE_PRESET:
        fits = ipcam::SetFieldExact(request.RemoveName, presetName) && presetDir("Remove");
        break;
      default:
        return IPCAM_CMD_PARAM_ER;
    }
  }
  if (!fits) return IPCAM_CMD_PARAM_ER;
  return RunNetworkCgi(set, *client, IPCAM_NETWORK_SET_PTZ, request);
}

// ---- Codes 13 and 14 ----------------------------------------------------------

int32_t GetDvr(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  auto* dvr = reinterpret_cast<IPCamDvrKey*>(record);
  IPCamNetworkDvrChannel reply{};
  int32_t result = RunNetworkCgi(set, *client, IPCAM_NETWORK_GET_DVR_CHANNEL, reply);
  // A failed request counts as 0 channels, both in the caller's record and in the shared count, so
  // DvrKey does not go on using a count from an earlier success.
  dvr->value = result < 0 ? 0 : ipcam::LeadingInt(ipcam::FieldText(reply.dvr_channel));
  set.dvrChannelCount.store(dvr->value);
  return result;
}

int32_t DvrKey(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  int32_t key = reinterpret_cast<const IPCamDvrKey*>(record)->value;
  std::string word;
  // Values 1 to 16 are channel keys, so 7 gives "dvrkey_7". This test comes first: a named key
  // with a code in that range would never reach its table.
  if (key >= 1 && key <= 16) {
    word = "dvrkey_" + std::to_string(key);
  } else if (key == IPCAM_DVR_ALL_CHANNELS) {
    // A four-channel DVR gets the word that IPCAM_DVR_QUAD also sends. Any other count, including
    // the 0 that stands before code 13 has succeeded, sends "dvrkey_right".
    word = set.dvrChannelCount.load() == 4 ? "dvrkey_5" : "dvrkey_right";
  } else if (const char* named = WordFor(kDvrKeyWords, key)) {
    word = named;
  } else {
    return IPCAM_CMD_PARAM_ER;
  }
  IPCamNetworkDvrKey request{};
  ipcam::SetField(request.key, word);
  return RunNetworkCgi(set, *client, IPCAM_NETWORK_SET_DVR_KEY, request);
}

// Each handler casts the generic record to its own type, so the size in a row must be that of the
// type its handler casts to. Change the two together.
constexpr NetworkCommandRow kRows[] = {
    {IPCAM_CMD_GET_PTZ, &GetPtzConfig, sizeof(IPCamPtzConfig)},
    {IPCAM_CMD_PTZ, &PtzAction, sizeof(IPCamPtzCommand)},
    {IPCAM_CMD_GET_DVR, &GetDvr, sizeof(IPCamDvrKey)},
    {IPCAM_CMD_DVR_KEY, &DvrKey, sizeof(IPCamDvrKey)},
};

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run.
std::span<const NetworkCommandRow> NetworkPtzDvrCommands() { return kRows; }
