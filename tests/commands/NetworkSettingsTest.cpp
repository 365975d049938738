#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/commands/NetworkFixture.h"

namespace {

class NetworkSettingsTest : public NetworkFixture {
 protected:
  // Replaces the CGI's normal handler with one that answers 500, which the client reports as
  // IPCAM_HTTP_NOT_OK_ER.
  void Fail(const std::string& cgi) {
    device_.SetCgi(cgi, [](emu::Device&, const emu::Request&, emu::Connection& connection) {
      connection.Send(emu::HttpReply(500, "broken"));
    });
  }
  template <typename Record>
  std::string Query(const std::string& cgi, Record& record) {
    // The log is cleared first so that the wait cannot be met by an older request. The wait is
    // needed because a set command can return before the emulator has handled its request. Run's
    // result is dropped, so callers that care about it call Run themselves.
    device_.ClearLog();
    Run(record);
    WaitForRequests(1);
    return LastQuery(cgi);
  }
};

TEST_F(NetworkSettingsTest, AudioIsOnOnlyForExactlyOne) {
  // The device's text is compared whole, not parsed as a number: "10" and " 1" both count as off.
  for (auto [value, enabled] : {std::pair{"1", 1}, {"0", 0}, {"10", 0}, {" 1", 0}}) {
    device_.SetSetting("Audio", value);
    IPCamAudioParams audio{IPCAM_CMD_GET_AUDIO, -3};
    EXPECT_EQ(Run(audio), 0);
    EXPECT_EQ(+audio.enabled, enabled) << value;
  }
  Fail("GetMultimedia.cgi");
  IPCamAudioParams audio{IPCAM_CMD_GET_AUDIO, -3};
  EXPECT_EQ(Run(audio), IPCAM_HTTP_NOT_OK_ER);
  EXPECT_EQ(+audio.enabled, -3);
}

TEST_F(NetworkSettingsTest, AudioSwitchTouchesNothingElse) {
  context_->videoStream.store(2);
  // Neither 7 nor -1 is passed on as it stands: the device gets 1 for the first and 0 for the
  // second.
  IPCamAudioParams on{IPCAM_CMD_SET_AUDIO, 7};
  EXPECT_EQ(Query("SetMultimedia.cgi", on), "CH=2&Audio=1");
  ASSERT_TRUE(WaitForSetting("Audio", "1"));
  IPCamAudioParams off{IPCAM_CMD_SET_AUDIO, -1};
  EXPECT_EQ(Query("SetMultimedia.cgi", off), "CH=2&Audio=0");
  ASSERT_TRUE(WaitForSetting("Audio", "0"));
  IPCamAudioParams read{IPCAM_CMD_GET_AUDIO, 1};
  Run(read);
  EXPECT_EQ(+read.enabled, 0);
}

TEST_F(NetworkSettingsTest, AdjustmentLevelsAreReadOnTheCallersScale) {
  // For model 61 the device's levels are mapped to a scale of 0 to 32: brightness 5 reads as 16
  // and contrast 1 as 11. Hue 12 and brightness -1 both give 32, and the unreadable "x" gives 0.
  // Model 0 passes brightness and contrast through unscaled and reports 33 for saturation and hue.
  struct Case {
    int32_t model;
    const char *brightness, *contrast, *saturation, *hue;
    IPCamAdjustParams expected;
  } cases[] = {
      {61, "5", "1", "9", "12", {0, 16, 11, 28, 32}},
      {61, "0", "2", "1", "x", {0, 0, 16, 4, 0}},
      {61, "-1", "3", "10", "4", {0, 32, 32, 32, 13}},
      {0, "120", "80", "9", "9", {0, 120, 80, 33, 33}},
  };
  for (const Case& c : cases) {
    SetModel(c.model);
    device_.SetSetting("Brightness", c.brightness);
    device_.SetSetting("Contrast", c.contrast);
    device_.SetSetting("Saturation", c.saturation);
    device_.SetSetting("Hue", c.hue);
    IPCamAdjustParams adjust{IPCAM_CMD_GET_ADJUST, -1, -1, -1, -1};
    EXPECT_EQ(Run(adjust), 0);
    EXPECT_EQ(+adjust.brightness, +c.expected.brightness) << c.brightness;
    EXPECT_EQ(+adjust.contrast, +c.expected.contrast) << c.contrast;
    EXPECT_EQ(+adjust.saturation, +c.expected.saturation) << c.saturation;
    EXPECT_EQ(+adjust.hue, +c.expected.hue) << c.hue;
  }
  Fail("GetAdjust.cgi");
  IPCamAdjustParams adjust{IPCAM_CMD_GET_ADJUST, 1, 2, 3, 4};
  EXPECT_EQ(Run(adjust), IPCAM_HTTP_NOT_OK_ER);
  // The record went in with a sum of 10, so 64 shows that a failed read writes defaults over the
  // caller's values.
  EXPECT_EQ(+adjust.brightness + adjust.contrast + adjust.saturation + adjust.hue, 64);
}

TEST_F(NetworkSettingsTest, AdjustmentSendsLevelsAndWritesThemBackIntoTheRecord) {
  struct Case {
    IPCamAdjustParams given;
    std::string query;
    IPCamAdjustParams after;
  } cases[] = {
      {{0, 16, 16, 16, 16}, "Hue=5&Saturation=5&Contrast=2&Brightness=5", {0, 5, 2, 5, 5}},
      {{0, 15, 0, 32, 29}, "Hue=10&Saturation=10&Contrast=0&Brightness=5", {0, 5, 0, 10, 10}},
      {{0, -1, 32, 32, 32}, "Hue=10&Saturation=10&Contrast=3", {0, -1, 3, 10, 10}},
      {{0, 40, 8, 3, 2}, "Hue=0&Saturation=1&Contrast=1", {0, 40, 1, 1, 0}},
      // No saturation or hue: the numbers go out as they stand, unconverted.
      {{0, 20, 10, 33, 33}, "Contrast=10&Brightness=20", {0, 20, 10, 33, 33}},
      {{0, 20, 99, 7, 33}, "Brightness=20", {0, 20, 99, 7, 33}},
  };
  SetModel(61);
  for (Case& c : cases) {
    IPCamAdjustParams record = c.given;
    record.code = IPCAM_CMD_SET_ADJUST;
    EXPECT_EQ(Query("SetAdjust.cgi", record), c.query);
    EXPECT_EQ(+record.brightness, +c.after.brightness) << c.query;
    EXPECT_EQ(+record.contrast, +c.after.contrast) << c.query;
    EXPECT_EQ(+record.saturation, +c.after.saturation) << c.query;
    EXPECT_EQ(+record.hue, +c.after.hue) << c.query;
  }
  // A record read and given back unchanged sends the levels the device
  // reported.
  device_.SetSetting("Brightness", "5");
  device_.SetSetting("Contrast", "1");
  device_.SetSetting("Saturation", "9");
  device_.SetSetting("Hue", "3");
  IPCamAdjustParams read{IPCAM_CMD_GET_ADJUST, 0, 0, 0, 0};
  ASSERT_EQ(Run(read), 0);
  read.code = IPCAM_CMD_SET_ADJUST;
  EXPECT_EQ(Query("SetAdjust.cgi", read), "Hue=3&Saturation=9&Contrast=1&Brightness=5");
}

TEST_F(NetworkSettingsTest, MotionAreasAreReadAndWritten) {
  IPCamMotionParams motion{};
  motion.code = IPCAM_CMD_SET_MOTION;
  // Areas count from 0 in the record and from 1 in the keys, so index 1 becomes md2 and
  // level_sen2. The rectangle's four numbers go out as ulr, ulc, lrr and lrc, and md_enable is 1
  // because an area is on.
  motion.areaEnabled[1] = 1;
  int32_t rect[4] = {10, 20, 100, 200};
  std::memcpy(motion.areaRect[1], rect, sizeof(rect));
  motion.sensitivity[1] = 7;
  motion.sensitivity[0] = 9;  // area 1 is off: not sent
  EXPECT_EQ(Query("SetMotionDetect.cgi", motion),
            "CH=0&level_sen2=7&md3_ena=0&md2_lrc=200&md2_lrr=100&md2_ulc=20&md2_ulr=10&md2_ena=1&md1_ena=0&"
            "md_enable=1");

  for (int32_t model : {58, 60}) {
    SetModel(model);
    IPCamMotionParams read{};
    read.code = IPCAM_CMD_GET_MOTION;
    EXPECT_EQ(Run(read), 0);
    EXPECT_EQ(+read.areaEnabled[0], 0);
    EXPECT_EQ(+read.areaEnabled[1], 1);
    EXPECT_EQ(std::memcmp(read.areaRect[1], rect, sizeof(rect)), 0);
    EXPECT_EQ(+read.sensitivity[1], 7);
    // Model 58 reports one area, yet the second area's values are still filled in.
    EXPECT_EQ(+read.areaCount, model == 58 ? 1 : 3);
    EXPECT_EQ(+read.lowestLevel, 1);
    EXPECT_EQ(+read.highestLevel, 10);
  }

  IPCamMotionParams none{};
  none.code = IPCAM_CMD_SET_MOTION;
  EXPECT_EQ(Query("SetMotionDetect.cgi", none), "CH=0&md3_ena=0&md2_ena=0&md1_ena=0&md_enable=0");

  Fail("GetMotionDetect.cgi");
  IPCamMotionParams failed{};
  failed.code = IPCAM_CMD_GET_MOTION;
  failed.areaCount = 9;
  EXPECT_EQ(Run(failed), IPCAM_HTTP_NOT_OK_ER);
  // The sensitivities started at zero, so a sum of 15 means defaults were written, while the area
  // count keeps the caller's 9.
  EXPECT_EQ(+failed.sensitivity[0] + failed.sensitivity[1] + failed.sensitivity[2], 15);
  EXPECT_EQ(+failed.areaCount, 9);
}

TEST_F(NetworkSettingsTest, MotionValuesThatDoNotFitAreRefusedAndNegativeOnesLeftOut) {
  IPCamMotionParams motion{};
  motion.code = IPCAM_CMD_SET_MOTION;
  motion.areaEnabled[0] = 1;
  // 12345 has one digit too many and the whole command is refused. With 9999 in its place the same
  // record passes, and the -1 beside it only drops the md1_ulc key.
  int32_t rect[4] = {0, -1, 12345, 5};
  std::memcpy(motion.areaRect[0], rect, sizeof(rect));
  EXPECT_EQ(Run(motion), IPCAM_CMD_PARAM_ER);
  EXPECT_EQ(RequestCount(), 0u);
  motion.areaRect[0][2] = 9999;
  motion.sensitivity[0] = -1;
  EXPECT_EQ(Query("SetMotionDetect.cgi", motion),
            "CH=0&md3_ena=0&md2_ena=0&md1_lrc=5&md1_lrr=9999&md1_ulr=0&md1_ena=1&md_enable=1");
}

TEST_F(NetworkSettingsTest, CcdSendsAllFourValuesAsTheyStandAndRefusesOnesTooWide) {
  struct Case {
    IPCamCcdParams given;
    const char* query;  // nullptr: refused, nothing sent
  } cases[] = {
      {{IPCAM_CMD_SET_CCD, 1000, 0, 0, 0}, nullptr},
      {{IPCAM_CMD_SET_CCD, 0, 0, 0, -100}, nullptr},
      {{IPCAM_CMD_SET_CCD, -99, 999, -1, 0}, "FLC=0&AGC=-1&BLC=999&AES=-99"},
      {{IPCAM_CMD_SET_CCD, 1, 0, 2, -1}, "FLC=-1&AGC=2&BLC=0&AES=1"},
      {{IPCAM_CMD_SET_CCD, 1, 1, 0, 1}, "FLC=1&AGC=0&BLC=1&AES=1"},  // read back below
  };
  for (Case& c : cases) {
    if (c.query) {
      EXPECT_EQ(Query("SetCCD.cgi", c.given), c.query);
      continue;
    }
    device_.ClearLog();
    EXPECT_EQ(Run(c.given), IPCAM_CMD_PARAM_ER);
    EXPECT_EQ(RequestCount(), 0u);
  }

  IPCamCcdParams read{IPCAM_CMD_GET_CCD, 0, 0, 0, 0};
  EXPECT_EQ(Run(read), 0);
  EXPECT_EQ(+read.aes, 1);
  EXPECT_EQ(+read.blc, 1);
  EXPECT_EQ(+read.agc, 0);
  EXPECT_EQ(+read.fourth, 1);

  Fail("GetCCD.cgi");
  IPCamCcdParams failed{IPCAM_CMD_GET_CCD, 7, 7, 7, 7};
  EXPECT_EQ(Run(failed), IPCAM_HTTP_NOT_OK_ER);
  EXPECT_EQ(+failed.aes, 1);
  EXPECT_EQ(+failed.blc + failed.agc + failed.fourth, 0);
}

// The mode is sent whatever it is: -1, the mode read from a model without
// output modes, too.
TEST_F(NetworkSettingsTest, OutputsUseTheKeyFamilyOfTheModelAndAlwaysSendTheMode) {
  struct Case {
    int32_t model, mode, interval;
    uint8_t outputs[4];
    std::string query;
  } cases[] = {
      {60, 0, 5, {1, 0, 0, 0}, "Out4STA=0&Out3STA=0&Out2STA=0&Out1STA=1&Output_Mode=0&Output_Interval=5"},
      {50, 0, 5, {1, 0, 0, 0}, "COM4STA=0&COM3STA=0&COM2STA=0&COM1STA=1&COMModule=0&CInterval=5"},
      {60, 1, 0, {0, 1, 0, 1}, "Out4Slide=1&Out3Slide=0&Out2Slide=1&Out1Slide=0&Output_Mode=1"},
      {60, 2, 3, {1, 1, 1, 1}, "Output_Mode=2&Output_Interval=3"},
      {50, 2, 0, {1, 0, 1, 0}, "COM4PT=0&COM3PT=1&COM2PT=0&COM1PT=1&COMModule=2"},
      {60, 3, 0, {1, 1, 1, 1}, "Output_Mode=3"},
      {90, -1, 5, {1, 1, 1, 1}, "Output_Mode=-1&Output_Interval=5"},
  };
  for (const Case& c : cases) {
    SetModel(c.model);
    IPCamIoParams io{IPCAM_CMD_SET_IO, c.mode, c.interval, {}};
    std::memcpy(io.outputs, c.outputs, 4);
    EXPECT_EQ(Query("SetGPIO.cgi", io), c.query);
  }
}

TEST_F(NetworkSettingsTest, ViewerTogglesOneOutputByReadingAndWritingBack) {
  for (int32_t model : {60, 50}) {
    SetModel(model);
    device_.SetSetting("CameraType", std::to_string(model));
    // The pass before left this output on; without the reset the second pass would read 1 and
    // toggle it off.
    device_.SetSetting("Output1", "0");
    device_.SetSetting("OutputInterval", "7");
    IPCamIoParams io{};
    io.code = IPCAM_CMD_GET_IO;
    ASSERT_EQ(Run(io), 0);
    EXPECT_EQ(+io.outputs[0], 0);
    EXPECT_EQ(+io.interval, 7);
    io.code = IPCAM_CMD_SET_IO;
    // Mode 0 is what makes the outputs go out as on/off states; the rest of the record returns as
    // it was read.
    io.outputMode = 0;
    io.outputs[0] ^= 1;
    EXPECT_EQ(Run(io), 1);
    io.code = IPCAM_CMD_GET_IO;
    ASSERT_EQ(Run(io), 0);
    EXPECT_EQ(+io.outputs[0], 1) << model;
    EXPECT_EQ(+io.outputMode, 0);
  }
  SetModel(90);
  device_.SetSetting("CameraType", "90");
  IPCamIoParams d1{};
  d1.code = IPCAM_CMD_GET_IO;
  EXPECT_EQ(Run(d1), 0);
  EXPECT_EQ(+d1.outputMode, -1);

  Fail("GetGPIO.cgi");
  IPCamIoParams failed{IPCAM_CMD_GET_IO, 2, 9, {1, 1, 1, 1}};
  EXPECT_EQ(Run(failed), IPCAM_HTTP_NOT_OK_ER);
  EXPECT_EQ(+failed.outputMode, 0);
  EXPECT_EQ(+failed.interval, 5);
  EXPECT_EQ(+failed.outputs[0] + failed.outputs[1] + failed.outputs[2] + failed.outputs[3], 0);
}

}  // namespace
