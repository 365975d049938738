/*
 * Runs the PTZ and DVR commands, codes 11 to 14, against an emulated device and compares the
 * result code, the fields left in the record and the exact request targets the device logged.
 * Settings or canned replies are placed on the device first, then Run executes a record, then
 * Targets shows what went over the wire. The log grows across commands, so loops clear it before
 * each case that compares targets. DVR cases also depend on two separate pieces of state: the
 * context's dvrKind, which admits code 14, and the set's dvrType, which picks the words sent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/commands/QueryText.h"
#include "tests/commands/MyselfFixture.h"

namespace {

using ipcam::SetField;
using MyselfPtzDvr = MyselfFixture;
using Targets_t = std::vector<std::string>;

// Starts every number at -1, so a test sets just the fields its action is about. Setup actions
// leave out an id or baud rate of -1 and preset actions refuse a number of -1, but a speed or a
// model of -1 does lead to a request.
IPCamPtzCommand Command(int32_t action) {
  IPCamPtzCommand command{};
  command.code = IPCAM_CMD_PTZ;
  command.ptzModel = command.ptzId = command.baudRate = command.speed = command.presetNumber = -1;
  command.action = action;
  return command;
}

// ---- code 11 ------------------------------------------------------------

TEST_F(MyselfPtzDvr, GetPtzMapsTheDeviceModelAndNamesThePresets) {
  // Device protocol numbers and the record's flags are different numberings: 5 becomes 1, 11
  // becomes 128, 20 becomes 64. A number without a flag, such as 3 or 21, gives -1 while the
  // command still succeeds.
  struct Case {
    const char* device;
    int32_t flag;
  } cases[] = {{"0", 0}, {"3", -1}, {"5", 1}, {"11", 128}, {"19", -1}, {"20", 64}, {"21", -1}, {"-2", -1}};
  device_.SetSetting("PTZ.PointName0", "Door");
  device_.SetSetting("PTZ.PointName9", "Yard");
  device_.SetSetting("PTZ.CameraID", "7");
  device_.SetSetting("PTZ.Baudrate", "4800");
  device_.SetSetting("PTZ.Speed", "3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    device_.SetSetting("PTZ.PTZModel", c.device);
    IPCamPtzConfig config{};
    // Marks the slot after the ten names the device has. On success the getter must leave it as
    // the caller had it.
    SetField(config.presetNames[10], "untouched");
    ASSERT_EQ(Run(IPCAM_CMD_GET_PTZ, config), 0);
    EXPECT_EQ(config.ptzModel, c.flag);
    EXPECT_EQ(config.ptzId, 7);
    EXPECT_EQ(config.baudRate, 4800);
    EXPECT_EQ(config.speed, 3);
    EXPECT_STREQ(config.presetNames[0], "Door");
    EXPECT_STREQ(config.presetNames[9], "Yard");
    EXPECT_STREQ(config.presetNames[10], "untouched");
    // 125 is 1+4+8+16+32+64. It is the same in each case, whatever model the device reports.
    EXPECT_EQ(config.supportedPtzModels, 125u);
  }
}

// The fields start at 9, so each 0 must have been written by the getter. An empty model reads as
// protocol 0, whose flag is also 0, not as an unknown model with -1. The baud rate is not set here
// and shows the device's own 9600.
TEST_F(MyselfPtzDvr, GetPtzReadsNumbersWithoutDigitsAsZero) {
  device_.SetSetting("PTZ.Speed", "");
  device_.SetSetting("PTZ.CameraID", "none");
  device_.SetSetting("PTZ.PTZModel", "");
  IPCamPtzConfig config{};
  config.speed = config.ptzId = config.ptzModel = 9;
  ASSERT_EQ(Run(IPCAM_CMD_GET_PTZ, config), 0);
  EXPECT_EQ(config.speed, 0);
  EXPECT_EQ(config.ptzId, 0);
  EXPECT_EQ(config.ptzModel, 0);
  EXPECT_EQ(config.baudRate, 9600);
  EXPECT_EQ(config.supportedPtzModels, 125u);
}

// A page without the expected fields and a device that cannot be reached must leave the same
// cleared record. The unplugged case comes last because the device is not brought back.
TEST_F(MyselfPtzDvr, GetPtzFailureReportsNothing) {
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    if (stopped) {
      UnplugDevice();
    } else {
      Answer("GetPTZ.cgi", Ok("<html>no</html>"));
    }
    IPCamPtzConfig config{};
    config.ptzModel = config.ptzId = config.speed = 9;
    config.supportedPtzModels = 9;
    SetField(config.presetNames[3], "old");
    // Just the sign is checked, as the two failures need not share a code. Unlike a successful
    // read, a failed one also clears the supported models, from 9 to 0 and not to 125.
    EXPECT_LT(Run(IPCAM_CMD_GET_PTZ, config), 0);
    EXPECT_EQ(config.ptzModel, 0);
    EXPECT_EQ(config.ptzId, 0);
    EXPECT_EQ(config.speed, 0);
    EXPECT_EQ(config.supportedPtzModels, 0u);
    EXPECT_STREQ(config.presetNames[3], "");
  }
}

// ---- code 12 on a camera ---------------------------------------------------

TEST_F(MyselfPtzDvr, SerialActionsBecomeRs232Requests) {
  // Thirty characters, more than a request carries: the targets below end at "s", the nineteenth.
  const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";
  // A diagonal has no word of its own and goes out as two requests, vertical move first. Refused
  // actions expect an empty list, so the refusal has to come before anything is sent.
  struct Case {
    const char* name;
    IPCamPtzCommand command;
    Targets_t targets;
    int32_t result;
  } cases[] = {
      {"up", Command(IPCAM_PTZ_UP), {"/RS232.cgi?Dir=Up"}, 1},
      {"zoom out", Command(IPCAM_PTZ_ZOOM_OUT), {"/RS232.cgi?Dir=ZoomOut"}, 1},
      {"iris", Command(IPCAM_PTZ_IRIS_LARGE), {"/RS232.cgi?Dir=IRISLarge"}, 1},
      {"pan stop", Command(IPCAM_PTZ_PAN_STOP), {"/RS232.cgi?Dir=PanStop"}, 1},
      {"home", Command(IPCAM_PTZ_HOME), {"/RS232.cgi?Dir=Home"}, 1},
      {"up left: two moves", Command(IPCAM_PTZ_UP_LEFT), {"/RS232.cgi?Dir=Up", "/RS232.cgi?Dir=Left"}, 1},
      {"down right", Command(IPCAM_PTZ_DOWN_RIGHT), {"/RS232.cgi?Dir=Down", "/RS232.cgi?Dir=Right"}, 1},
      {"patrol is not this family's", Command(IPCAM_PTZ_PATROL_START), {}, IPCAM_CMD_PARAM_ER},
      {"action 2", Command(2), {}, IPCAM_CMD_PARAM_ER},
      {"action 0", Command(0), {}, IPCAM_CMD_PARAM_ER},
      {"action 30", Command(30), {}, IPCAM_CMD_PARAM_ER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.ClearLog();
    IPCamPtzCommand command = c.command;
    EXPECT_EQ(Run(command), c.result);
    EXPECT_EQ(Targets(), c.targets);
  }

  // Going to a preset sends the number alone, even though the record holds a name. Storing and
  // removing put the name first, each under its own parameter.
  struct PresetCase {
    int32_t action;
    int32_t number;
    const char* target;
  } presets[] = {
      {IPCAM_PTZ_GOTO_PRESET, 4, "/RS232.cgi?Dir=Point4"},
      {IPCAM_PTZ_SET_PRESET, 3, "/RS232.cgi?PointName=abcdefghijklmnopqrs&Dir=Preset3"},
      {IPCAM_PTZ_REMOVE_PRESET, 3, "/RS232.cgi?RemoveName=abcdefghijklmnopqrs&Dir=Remove3"},
  };
  for (const PresetCase& c : presets) {
    SCOPED_TRACE(c.target);
    device_.ClearLog();
    IPCamPtzCommand command = Command(c.action);
    command.presetNumber = c.number;
    SetField(command.presetName, name30);
    EXPECT_EQ(Run(command), 1);
    EXPECT_EQ(Targets(), Targets_t{c.target});
  }
}

TEST_F(MyselfPtzDvr, PresetsAndSpeedReadBack) {
  IPCamPtzCommand store = Command(IPCAM_PTZ_SET_PRESET);
  store.presetNumber = 2;
  // The ampersand separates query parameters, so the name reads back whole only if it was escaped
  // in the request.
  SetField(store.presetName, "Gate & drive");
  ASSERT_EQ(Run(store), 1);
  IPCamPtzCommand speed = Command(IPCAM_PTZ_SET_SPEED);
  speed.speed = 5;
  ASSERT_EQ(Run(speed), 1);
  EXPECT_EQ(LastTarget(), "/RS232.cgi?Speed=5");
  IPCamPtzConfig config{};
  ASSERT_EQ(Run(IPCAM_CMD_GET_PTZ, config), 0);
  EXPECT_STREQ(config.presetNames[2], "Gate & drive");
  EXPECT_EQ(config.speed, 5);

  IPCamPtzCommand remove = Command(IPCAM_PTZ_REMOVE_PRESET);
  remove.presetNumber = 2;
  ASSERT_EQ(Run(remove), 1);
  // The same config is read into again, and slot 2 still holds the old name, so the empty string
  // shows that the getter overwrote it.
  ASSERT_EQ(Run(IPCAM_CMD_GET_PTZ, config), 0);
  EXPECT_STREQ(config.presetNames[2], "");
}

// This family's speed has no "not given": -1 goes out as it stands, and
// only a number too wide for the field is refused.
TEST_F(MyselfPtzDvr, SpeedIsSentAsItStandsANegativeOneToo) {
  IPCamPtzCommand speed = Command(IPCAM_PTZ_SET_SPEED);
  EXPECT_EQ(Run(speed), 1);
  EXPECT_EQ(Targets(), Targets_t{"/RS232.cgi?Speed=-1"});
  device_.ClearLog();
  // As text this is -2147483648, eleven characters. The log was cleared just before, so an empty
  // one shows that nothing was sent.
  speed.speed = INT32_MIN;
  EXPECT_EQ(Run(speed), IPCAM_CMD_PARAM_ER);
  EXPECT_TRUE(Targets().empty());
}

// The number stays at the -1 that Command gives it. The log is not cleared in the loop, so the
// single check at the end covers all three actions.
TEST_F(MyselfPtzDvr, PresetActionsNeedAPresetNumber) {
  for (int32_t action : {IPCAM_PTZ_GOTO_PRESET, IPCAM_PTZ_SET_PRESET, IPCAM_PTZ_REMOVE_PRESET}) {
    IPCamPtzCommand command = Command(action);
    EXPECT_EQ(Run(command), IPCAM_CMD_PARAM_ER);
  }
  EXPECT_TRUE(Targets().empty());
}

TEST_F(MyselfPtzDvr, DiagonalStopsAfterAFailedFirstMove) {
  // Just the upward move fails. The second request would have succeeded, so its absence from the
  // log shows that the command stopped, and the result is the error of the first move.
  device_.SetCgi("RS232.cgi", [](emu::Device&, const emu::Request& request, emu::Connection& c) {
    c.Send(emu::HttpReply(request.Param("Dir") == "Up" ? 500 : 200, "x"));
  });
  IPCamPtzCommand command = Command(IPCAM_PTZ_UP_RIGHT);
  EXPECT_EQ(Run(command), IPCAM_HTTP_NOT_OK_ER);
  EXPECT_EQ(Targets(), Targets_t{"/RS232.cgi?Dir=Up"});
}

TEST_F(MyselfPtzDvr, SetupSendsOnlyTheGivenFieldsAndAModelOfMinusOneIsProtocolOne) {
  // Flags are turned back into protocol numbers: 64 goes out as 20. A flag without a row, 256,
  // drops the parameter but the request is still sent. The single-field actions ignore the other
  // fields even when these are filled. An id of 12 and a rate of 19200 fit, while 1000 and
  // 12345678 are refused before sending.
  struct Case {
    const char* name;
    int32_t action, model, id, baud;
    const char* target;  // nullptr: nothing sent
    int32_t result;
  } cases[] = {
      {"config without id", IPCAM_PTZ_SET_CONFIG, 8, -1, 9600, "/SetPTZ.cgi?PTZModel=8&Baudrate=9600", 1},
      {"config", IPCAM_PTZ_SET_CONFIG, 64, 3, 2400, "/SetPTZ.cgi?PTZModel=20&CameraID=3&Baudrate=2400", 1},
      {"model flag 0", IPCAM_PTZ_SET_MODEL, 0, 3, 2400, "/SetPTZ.cgi?PTZModel=0", 1},
      {"model -1 matches the first row without a flag", IPCAM_PTZ_SET_MODEL, -1, 3, 2400, "/SetPTZ.cgi?PTZModel=1", 1},
      {"config with model -1", IPCAM_PTZ_SET_CONFIG, -1, -1, -1, "/SetPTZ.cgi?PTZModel=1", 1},
      {"model without a row", IPCAM_PTZ_SET_MODEL, 256, 3, 2400, "/SetPTZ.cgi?", 1},
      {"id only", IPCAM_PTZ_SET_ID, 8, 12, 2400, "/SetPTZ.cgi?CameraID=12", 1},
      {"baud only", IPCAM_PTZ_SET_BAUDRATE, 8, 12, 19200, "/SetPTZ.cgi?Baudrate=19200", 1},
      {"id too long for its field", IPCAM_PTZ_SET_ID, 8, 1000, 2400, nullptr, IPCAM_CMD_PARAM_ER},
      {"baud too long for its field", IPCAM_PTZ_SET_BAUDRATE, 8, 1, 12345678, nullptr, IPCAM_CMD_PARAM_ER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.ClearLog();
    IPCamPtzCommand command = Command(c.action);
    command.ptzModel = c.model;
    command.ptzId = c.id;
    command.baudRate = c.baud;
    command.speed = 9;  // never sent here
    EXPECT_EQ(Run(command), c.result);
    // A string must not be built from a null pointer, so cases that send nothing are given an
    // empty list here.
    EXPECT_EQ(Targets(), c.target ? Targets_t{c.target} : Targets_t{});
  }
  // What reads back is the last accepted value of each field, so this depends on the order of the
  // cases: 12 and 19200 come from the single-field rows, model 1 from the config row with -1.
  IPCamPtzConfig config{};
  ASSERT_EQ(Run(IPCAM_CMD_GET_PTZ, config), 0);
  EXPECT_EQ(config.ptzId, 12);
  EXPECT_EQ(config.baudRate, 19200);
  EXPECT_EQ(config.ptzModel, -1) << "protocol number 1 has no flag";
}

// ---- code 13 ------------------------------------------------------------

TEST_F(MyselfPtzDvr, GetDvrMapsTheTypeAndKeepsIt) {
  // Text without digits counts as 0, so "x" gives type 4, but an empty value gives type 0. Numbers
  // outside the table also give 0 and succeed. A reply with no DVRtype line is the one answer that
  // is an error.
  struct Case {
    const char* device;  // nullptr: no DVRtype line
    int32_t type;
    int32_t result;
  } cases[] = {{"0", 4, 0},  {"1", 8, 0}, {"2", 16, 0}, {"3", 0, 0}, {"-1", 0, 0},
               {"", 0, 0},   {"x", 4, 0},  {nullptr, 0, IPCAM_CMD_NO_VALUE_ER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device ? c.device : "none");
    if (c.device)
      Answer("GetDVRtype.cgi", Ok(std::string("DVRtype = ") + c.device + "\n"));
    else
      Answer("GetDVRtype.cgi", Ok("<html></html>"));
    // Both places start at 99, so a case cannot pass on a value left by the one before. A failure
    // has to reset the remembered type too.
    set_.dvrType.store(99);
    IPCamDvrKey key{IPCAM_CMD_GET_DVR, 99};
    EXPECT_EQ(Run(key), c.result);
    EXPECT_EQ(key.value, c.type);
    EXPECT_EQ(set_.dvrType.load(), c.type);
  }
  UnplugDevice();
  IPCamDvrKey key{IPCAM_CMD_GET_DVR, 99};
  EXPECT_EQ(Run(key), IPCAM_HTTP_CONNECT_ER);
  EXPECT_EQ(key.value, 0);
  EXPECT_EQ(set_.dvrType.load(), 0);
}

// ---- code 14, and code 12 on a DVR --------------------------------------------

TEST_F(MyselfPtzDvr, DvrKeysBecomeMoveCameraWords) {
  // Opens the gate that refuses code 14 without a DVR. It stays at 16 while the type changes
  // below, which shows that the words follow the set's dvrType.
  context_->dvrKind.store(16);
  // On type 8 the direction keys take two requests, a NINE word and then a BT word, while type 16
  // sends the BT word alone. Type 4 puts QUAD_ before its words, except for the PTZ keys. Channel
  // 5 is refused on type 4, 16 still passes on type 8, and 17 is refused on type 16.
  struct Case {
    int32_t type;
    int32_t key;
    Targets_t dirs;
    int32_t result;
  } cases[] = {
      {8, IPCAM_DVR_RIGHT, {"NINE_NINE", "BT16_16"}, 1},
      {16, IPCAM_DVR_RIGHT, {"BT16_16"}, 1},
      {8, IPCAM_DVR_DOWN, {"NINE_QUAD", "BT4_16"}, 1},
      {8, IPCAM_DVR_ALL_CHANNELS, {"NINE_NINE", "BT16_16"}, 1},
      {4, IPCAM_DVR_ALL_CHANNELS, {"QUAD_4"}, 1},
      {4, 3, {"QUAD_CH3"}, 1},
      {4, 5, {}, IPCAM_CMD_PARAM_ER},
      {16, 12, {"CH12"}, 1},
      {8, 16, {"CH16"}, 1},
      {16, 17, {}, IPCAM_CMD_PARAM_ER},
      {16, 0, {}, IPCAM_CMD_PARAM_ER},
      {16, -3, {}, IPCAM_CMD_PARAM_ER},
      {16, IPCAM_DVR_QUAD, {}, IPCAM_CMD_PARAM_ER},
      {4, IPCAM_DVR_REW, {}, IPCAM_CMD_PARAM_ER},
      {4, IPCAM_DVR_FREW, {"QUAD_RS"}, 1},
      {16, IPCAM_DVR_PAUSEREW, {"FR"}, 1},
      {16, IPCAM_DVR_UP, {"BT9_16"}, 1},
      {4, IPCAM_DVR_ENTER, {"QUAD_ENTER"}, 1},
      {16, IPCAM_DVR_PTZ_ZOOM_OUT, {"ZoomOUT"}, 1},
      {4, IPCAM_DVR_PTZ_STOP, {"PTZSTOP"}, 1},
      {2, 1, {}, IPCAM_CMD_PARAM_ER},  // not a DVR type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.key);
    device_.ClearLog();
    set_.dvrType.store(c.type);
    IPCamDvrKey key{IPCAM_CMD_DVR_KEY, c.key};
    EXPECT_EQ(Run(key), c.result);
    Targets_t expected;
    for (const std::string& dir : c.dirs) expected.push_back("/MoveCamera.cgi?Dir=" + dir);
    EXPECT_EQ(Targets(), expected);
  }
}

TEST_F(MyselfPtzDvr, KeyOfAnEightChannelDvrIsSentWhateverTheFirstRequestAnswers) {
  context_->dvrKind.store(8);
  set_.dvrType.store(8);
  int seen = 0;
  // Fails the first request and accepts the second. The result 1 is that of the second, so the
  // first answer is ignored, unlike a diagonal move on a camera, which stops there.
  device_.SetCgi("MoveCamera.cgi", [&seen](emu::Device&, const emu::Request&, emu::Connection& c) {
    c.Send(emu::HttpReply(++seen == 1 ? 500 : 200, "x"));
  });
  IPCamDvrKey key{IPCAM_CMD_DVR_KEY, IPCAM_DVR_RIGHT};
  EXPECT_EQ(Run(key), 1);
  EXPECT_EQ(Targets(), (Targets_t{"/MoveCamera.cgi?Dir=NINE_NINE", "/MoveCamera.cgi?Dir=BT16_16"}));
}

TEST_F(MyselfPtzDvr, PtzActionsOnADvr) {
  device_.SetSetting("DVRtype", "2");
  IPCamDvrKey type{IPCAM_CMD_GET_DVR, 0};
  ASSERT_EQ(Run(type), 0);
  ASSERT_EQ(set_.dvrType.load(), 16);
  // Code 12 reaches the keys without the context's DVR gate.
  context_->dvrKind.store(0);
  // With a DVR type known, moves go to MoveCamera.cgi instead of RS232.cgi. Diagonals and home
  // have no word there and are refused. Setup still uses SetPTZ.cgi, where flag 1 becomes protocol
  // 5 and the -1 fields are left out.
  struct Case {
    int32_t action;
    const char* target;
    int32_t result;
  } cases[] = {
      {IPCAM_PTZ_UP, "/MoveCamera.cgi?Dir=UP", 1},
      {IPCAM_PTZ_RIGHT, "/MoveCamera.cgi?Dir=RIGHT", 1},
      {IPCAM_PTZ_ZOOM_IN, "/MoveCamera.cgi?Dir=ZoomIN", 1},
      {IPCAM_PTZ_PAN_START, "/MoveCamera.cgi?Dir=AutoPAN", 1},
      {IPCAM_PTZ_PAN_STOP, "/MoveCamera.cgi?Dir=PTZSTOP", 1},
      {IPCAM_PTZ_UP_LEFT, nullptr, IPCAM_CMD_PARAM_ER},
      {IPCAM_PTZ_HOME, nullptr, IPCAM_CMD_PARAM_ER},
      {IPCAM_PTZ_SET_CONFIG, "/SetPTZ.cgi?PTZModel=5", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    device_.ClearLog();
    IPCamPtzCommand command = Command(c.action);
    command.ptzModel = 1;
    EXPECT_EQ(Run(command), c.result);
    EXPECT_EQ(Targets(), c.target ? Targets_t{c.target} : Targets_t{});
  }
  // The stop is the last move accepted; the refused actions and the setup request after it leave
  // the device's last direction alone.
  EXPECT_EQ(device_.Setting("DVR.LastDir"), "PTZSTOP");
}

}  // namespace
