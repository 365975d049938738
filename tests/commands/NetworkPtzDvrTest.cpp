/*
 * Runs PTZ and DVR commands against the emulated device and compares the query text that arrives.
 * A test puts the model, stream or channel count in place, builds a record, calls Run and then
 * looks at the emulator's log. Refusals show as an unchanged request count, so a snapshot is taken
 * where earlier requests are already logged. The get commands go the other way: settings are
 * planted in the emulator and the filled record is checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "camera/commands/QueryText.h"
#include "tests/commands/NetworkFixture.h"

namespace {

// As the viewer fills it: every number -1, no name, then the action.
IPCamPtzCommand Ptz(int32_t action) {
  // The braces zero the record, which leaves the preset name empty. Zero is a real value for the
  // numbers (PTZ model 0 goes out as PTZModel=0), so "not given" has to be -1.
  IPCamPtzCommand command{};
  command.code = IPCAM_CMD_PTZ;
  command.ptzModel = command.ptzId = command.baudRate = command.speed = command.presetNumber = -1;
  command.action = action;
  return command;
}

class NetworkPtzDvrTest : public NetworkFixture {
 protected:
  // With nothing logged this yields "(none)", so a missing request cannot pass for an empty query.
  std::string PtzQuery() const { return LastQuery("SetPTZ.cgi"); }
};

TEST_F(NetworkPtzDvrTest, MovementActionsSendTheirDirWords) {
  const std::pair<int32_t, const char*> words[] = {
      {4, "Up"},          {5, "Down"},          {6, "Left"},         {7, "Right"},        {8, "UpLeft"},
      {9, "UpRight"},     {10, "DownLeft"},     {11, "DownRight"},   {12, "Home"},        {13, "ZoomIn"},
      {14, "ZoomOut"},    {15, "FocusNear"},    {16, "FocusFar"},    {17, "IRISLarge"},   {18, "IRISSmall"},
      {19, "PanStart"},   {20, "PanStop"},      {21, "PatrolStart"}, {22, "PatrolStop"},
  };
  SetModel(60);  // no PTZ set-up, but actions still go out
  for (auto [action, word] : words) {
    IPCamPtzCommand command = Ptz(action);
    EXPECT_EQ(Run(command), 1) << word;
    EXPECT_EQ(PtzQuery(), std::string("CH=0&Dir=") + word);
  }
}

TEST_F(NetworkPtzDvrTest, SetUpAndPresetActionsFillTheirFields) {
  // A number left at -1 has no key in the expected query. The PTZ model is a flag that goes out as
  // an index: 128 becomes 11 and 64 becomes 20, while 512 loses its key although the command still
  // succeeds.
  struct Case {
    int32_t action, model, id, baud, speed, preset;
    const char* name;
    int32_t channel;
    std::string query;
  } cases[] = {
      {1, 128, 1, 9600, -1, -1, "", 0, "CH=0&PTZBaudrate=9600&PTZID=1&PTZModel=11"},
      {1, 0, 2, 4800, 3, -1, "", 0, "CH=0&PTZBaudrate=4800&PTZID=2&PTZSpeed=3&PTZModel=0"},
      {1, 512, 1, -1, -1, -1, "", 0, "CH=0&PTZID=1"},  // no row has the flag
      {23, 64, -1, -1, -1, -1, "", 0, "CH=0&PTZModel=20"},
      {24, -1, 7, -1, -1, -1, "", 0, "CH=0&PTZID=7"},
      {25, -1, -1, 19200, -1, -1, "", 0, "CH=0&PTZBaudrate=19200"},
      {26, -1, -1, -1, 5, -1, "", 0, "CH=0&PTZSpeed=5"},
      {27, -1, -1, -1, -1, 2, "", 0, "CH=0&Dir=Point2"},
      {28, -1, -1, -1, -1, 3, "Gate", 1, "CH=1&Dir=Preset3&PointName=Gate"},
      {29, -1, -1, -1, -1, 3, "Gate", 1, "CH=1&RemoveName=Gate&Dir=Remove3"},
  };
  for (const Case& c : cases) {
    context_->videoStream.store(c.channel);
    IPCamPtzCommand command = Ptz(c.action);
    command.ptzModel = c.model;
    command.ptzId = c.id;
    command.baudRate = c.baud;
    command.speed = c.speed;
    command.presetNumber = c.preset;
    ipcam::SetField(command.presetName, c.name);
    EXPECT_EQ(Run(command), 1) << c.query;
    EXPECT_EQ(PtzQuery(), c.query);
  }
}

// A -1 sent as a real value would reprogram the device (PTZ model -1 would
// become protocol index 1): numbers not given stay out of the request.
TEST_F(NetworkPtzDvrTest, NegativeNumbersAreLeftOutEvenWhereTheyWouldOnceHaveBeenSent) {
  // The request still goes out with its channel alone, and the "&" after CH=0 stays although no
  // key follows.
  struct Case {
    int32_t action;
    std::string query;
  } cases[] = {
      {IPCAM_PTZ_SET_CONFIG, "CH=0&"},
      {IPCAM_PTZ_SET_MODEL, "CH=0&"},
      {IPCAM_PTZ_SET_ID, "CH=0&"},
      {IPCAM_PTZ_SET_BAUDRATE, "CH=0&"},
      {IPCAM_PTZ_SET_SPEED, "CH=0&"},
  };
  for (const Case& c : cases) {
    IPCamPtzCommand command = Ptz(c.action);
    EXPECT_EQ(Run(command), 1);
    EXPECT_EQ(PtzQuery(), c.query) << c.action;
  }
  // A preset action without a preset number names nothing to act on.
  for (int32_t action : {27, 28, 29}) {
    size_t before = RequestCount();
    IPCamPtzCommand command = Ptz(action);
    // The name is valid, so the missing number is the one reason left for refusing.
    ipcam::SetField(command.presetName, "Gate");
    EXPECT_EQ(Run(command), IPCAM_CMD_PARAM_ER) << action;
    EXPECT_EQ(RequestCount(), before);
  }
}

TEST_F(NetworkPtzDvrTest, UnknownActionsBadNamesAndNumbersTooWideAreRefusedWithoutARequest) {
  for (int32_t action : {0, 2, 3, 30, -1}) {
    IPCamPtzCommand command = Ptz(action);
    EXPECT_EQ(Run(command), IPCAM_CMD_PARAM_ER) << action;
  }
  IPCamPtzCommand control = Ptz(IPCAM_PTZ_SET_PRESET);
  control.presetNumber = 1;
  // Character 1 is refused outright, whereas CR and LF in a name are accepted and percent-encoded,
  // as the next test expects.
  ipcam::SetField(control.presetName, "bad\x01name");
  EXPECT_EQ(Run(control), IPCAM_CMD_PARAM_ER);

  IPCamPtzCommand unterminated = Ptz(IPCAM_PTZ_SET_PRESET);
  unterminated.presetNumber = 1;
  // Filling the whole array leaves no terminating zero, so the name has no end within its field
  // and has to be refused rather than read on into what follows.
  std::memset(unterminated.presetName, 'x', sizeof(unterminated.presetName));
  EXPECT_EQ(Run(unterminated), IPCAM_CMD_PARAM_ER);

  IPCamPtzCommand wide = Ptz(IPCAM_PTZ_SET_ID);
  wide.ptzId = 1000;  // the PTZID field holds three characters
  EXPECT_EQ(Run(wide), IPCAM_CMD_PARAM_ER);
  EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(NetworkPtzDvrTest, PresetNameCannotAddKeysOrHeaders) {
  IPCamPtzCommand command = Ptz(IPCAM_PTZ_SET_PRESET);
  command.presetNumber = 4;
  // Sent raw, the "&" would start a second Dir key and the line break a new header. Encoded as %26
  // and %0D%0A the text stays one value, which the emulator decodes back to the same name under
  // PName04.
  ipcam::SetField(command.presetName, "Gate&Dir=Home\r\nX: y");
  EXPECT_EQ(Run(command), 1);
  auto request = device_.RequestsFor("SetPTZ.cgi").back();
  EXPECT_EQ(request.query, "CH=0&Dir=Preset4&PointName=Gate%26Dir%3DHome%0D%0AX:%20y");
  EXPECT_EQ(request.Param("Dir"), "Preset4");
  EXPECT_EQ(request.Header("X"), "");
  EXPECT_EQ(device_.Setting("PName04"), "Gate&Dir=Home\r\nX: y");
}

TEST_F(NetworkPtzDvrTest, DvrModelsTakeCommandWords) {
  SetModel(93);
  // Model 93 names the action with CMD in place of Dir and moves the preset number to its own key:
  // action 27 with preset 2 is Dir=Point2 in the other form and CMD=GOPRESET&POINTER=2 here.
  struct Case {
    int32_t action, preset;
    int32_t result;
    const char* query;
  } cases[] = {
      {4, -1, 1, "CH=0&CMD=UP"},          {14, -1, 1, "CH=0&CMD=ZOOMOUT"},
      {19, -1, 1, "CH=0&CMD=AUTOPAN"},    {27, 2, 1, "CH=0&CMD=GOPRESET&POINTER=2"},
      {28, 5, 1, "CH=0&CMD=SETPRESET&POINTER=5"},
  };
  for (const Case& c : cases) {
    IPCamPtzCommand command = Ptz(c.action);
    command.presetNumber = c.preset;
    EXPECT_EQ(Run(command), c.result);
    EXPECT_EQ(PtzQuery(), c.query);
  }
  size_t before = RequestCount();
  // These three work in the Dir form (8 is UpLeft, 29 removes a preset, 1 is the set-up) but are
  // refused for this model.
  for (int32_t action : {8, 29, 1}) {
    IPCamPtzCommand command = Ptz(action);
    EXPECT_EQ(Run(command), IPCAM_CMD_PARAM_ER) << action;
  }
  IPCamPtzCommand noPreset = Ptz(IPCAM_PTZ_GOTO_PRESET);
  EXPECT_EQ(Run(noPreset), IPCAM_CMD_PARAM_ER);
  EXPECT_EQ(RequestCount(), before);
}

TEST_F(NetworkPtzDvrTest, PtzSetUpFollowsTheModel) {
  // Models 80 and 61 expect 128 whether the device reports 5 or 9, while for 72 and 65 the
  // reported index decides: 20 gives 64. An index without a match leaves -1 yet the result is
  // still 0, and model 95 is answered without a request.
  struct Case {
    int32_t model;
    const char* reported;
    int32_t result, ptzModel;
    uint32_t supported;
    bool asks;
  } cases[] = {
      {80, "5", 0, 128, 128, true},
      {61, "9", 0, 128, 128, true},
      {81, "5", 0, 256, 256, true},
      {72, "9", 0, 16, 125, true},
      {65, "20", 0, 64, 125, true},
      {65, "3", 0, -1, 125, true},
      {65, "77", 0, -1, 125, true},  // an index beyond the table
      {95, "5", 0, IPCAM_PTZ_MODEL_DVR, IPCAM_PTZ_MODEL_DVR, false},
  };
  for (const Case& c : cases) {
    SetModel(c.model);
    device_.SetSetting("PTZModel", c.reported);
    device_.ClearLog();
    IPCamPtzConfig config{};
    config.code = IPCAM_CMD_GET_PTZ;
    EXPECT_EQ(Run(config), c.result) << c.model;
    EXPECT_EQ(+config.ptzModel, c.ptzModel) << c.model;
    EXPECT_EQ(+config.supportedPtzModels, c.supported) << c.model;
    EXPECT_EQ(RequestCount(), c.asks ? 1u : 0u) << c.model;
  }
}

TEST_F(NetworkPtzDvrTest, PtzSetUpReadsNumbersAndPresetsAndRefusesModelsWithoutPtz) {
  device_.SetSetting("PTZID", "3");
  device_.SetSetting("PTZBaudrate", "2400");
  device_.SetSetting("PTZSpeed", "7");
  for (int n = 0; n < 5; ++n) device_.SetSetting("PName0" + std::to_string(n), "Spot " + std::to_string(n));
  SetModel(72);
  IPCamPtzConfig config{};
  config.code = IPCAM_CMD_GET_PTZ;
  EXPECT_EQ(Run(config), 0);
  EXPECT_EQ(+config.ptzId, 3);
  EXPECT_EQ(+config.baudRate, 2400);
  EXPECT_EQ(+config.speed, 7);
  EXPECT_STREQ(config.presetNames[4], "Spot 4");
  // Slots the device has no name for start with byte 255. The cast is needed because plain char
  // may be signed, and the byte would then compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(config.presetNames[5][0]), 255);
  EXPECT_EQ(static_cast<unsigned char>(config.presetNames[31][0]), 255);

  for (int32_t model : {30, 39, 60, 64, 67, 68, 71, 75, 77, 83, 90, 91}) {
    SetModel(model);
    IPCamPtzConfig untouched{};
    untouched.code = IPCAM_CMD_GET_PTZ;
    untouched.ptzId = 42;
    EXPECT_EQ(Run(untouched), IPCAM_CMD_NO_PTZ_ER) << model;
    EXPECT_EQ(+untouched.ptzId, 42);
  }

  device_.SetCgi("GetPTZ.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(emu::HttpReply(404, "gone"));
  });
  // The loop left model 91 set, which would be refused for lack of PTZ. The record still holds ID
  // 3 and the names from the first read, so the zeros below show that a failed request clears it.
  SetModel(72);
  EXPECT_EQ(Run(config), IPCAM_HTTP_NOT_FOUND_ER);
  EXPECT_EQ(+config.ptzModel, 0);
  EXPECT_EQ(+config.ptzId, 0);
  EXPECT_EQ(+config.supportedPtzModels, 0u);
  EXPECT_STREQ(config.presetNames[0], "");
}

TEST_F(NetworkPtzDvrTest, DvrChannelCountIsKeptAndZeroOnFailure) {
  // Starting at 9 shows that a failure overwrites the value with 0 instead of leaving it.
  IPCamDvrKey dvr{IPCAM_CMD_GET_DVR, 9};
  EXPECT_EQ(Run(dvr), IPCAM_CMD_NO_VALUE_ER);  // the emulator names no channel count yet
  EXPECT_EQ(+dvr.value, 0);
  EXPECT_EQ(set_.dvrChannelCount, 0);

  device_.SetSetting("dvr_channel", "16");
  EXPECT_EQ(Run(dvr), 1);
  EXPECT_EQ(+dvr.value, 16);
  EXPECT_EQ(set_.dvrChannelCount, 16);
  EXPECT_EQ(LastTarget("GetDVRCHANNEL.cgi"), "/GetDVRCHANNEL.cgi");
}

TEST_F(NetworkPtzDvrTest, DvrKeysBecomeDvrControlWords) {
  context_->dvrKind.store(16);
  // Key 209 depends on the channel count held in the command set: with 4 channels it is dvrkey_5,
  // with 8 or 16 dvrkey_right. Key 208 gives dvrkey_5 even with 16.
  struct Case {
    int32_t channels, key;
    const char* word;
  } cases[] = {
      {16, 1, "dvrkey_1"},         {16, 12, "dvrkey_12"},        {16, 16, "dvrkey_16"},
      {4, 209, "dvrkey_5"},        {8, 209, "dvrkey_right"},     {16, 209, "dvrkey_right"},
      {16, 160, "dvrkey_frew"},    {16, 161, "dvrkey_rew"},      {16, 162, "dvrkey_pauserew"},
      {16, 163, "dvrkey_stop"},    {16, 164, "dvrkey_pausefwd"}, {16, 165, "dvrkey_play"},
      {16, 166, "dvrkey_ffwd"},    {16, 176, "dvrkey_up"},       {16, 177, "dvrkey_down"},
      {16, 178, "dvrkey_left"},    {16, 179, "dvrkey_right"},    {16, 192, "dvrkey_auto"},
      {16, 193, "dvrkey_sel"},     {16, 194, "dvrkey_enter"},    {16, 208, "dvrkey_5"},
  };
  for (const Case& c : cases) {
    set_.dvrChannelCount.store(c.channels);
    IPCamDvrKey key{IPCAM_CMD_DVR_KEY, c.key};
    EXPECT_EQ(Run(key), 1) << c.key;
    EXPECT_EQ(LastQuery("SetDVRKey.cgi"), std::string("DVRControl=") + c.word) << c.key;
    EXPECT_EQ(device_.Setting("LastDVRControl"), c.word);
  }
  size_t before = RequestCount();
  // Mostly the neighbours of the accepted ranges 1-16, 160-166, 176-179, 192-194 and 208-209, so a
  // range widened by one fails here.
  for (int32_t key : {0, -1, 17, 159, 167, 175, 180, 191, 195, 207, 210, 224, 231}) {
    IPCamDvrKey refused{IPCAM_CMD_DVR_KEY, key};
    EXPECT_EQ(Run(refused), IPCAM_CMD_PARAM_ER) << key;
  }
  EXPECT_EQ(RequestCount(), before);
}

}  // namespace
