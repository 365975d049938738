/*
 * Checks the commands that read and change video, picture adjustment, motion detection, CCD and
 * outputs, codes 3 to 10 and 15 to 18, against an emulated device. Each test puts settings or a
 * canned reply on the device, runs a record, and then compares the result, the record's fields and
 * the request targets. Records often start with odd values such as 9 or 99, so that a field the
 * command wrote can be told from one it left alone. Many setters are followed by the matching
 * getter, which shows that the two conversions between record and device values agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/commands/MyselfFixture.h"

namespace {

using MyselfSettings = MyselfFixture;
using Targets_t = std::vector<std::string>;

// Builds a complete reply, headers included, because Answer sends its text exactly as given. There
// is no length header, so the block ends where the connection does, and an empty block is a valid
// reply.
std::string StatusReplyWithBlock(const std::string& block) {
  return "HTTP/1.1 200 OK\r\nExpires: Sat, 1 Jan 2000 00:00:00\r\n\r\n" + block;
}

// ---- codes 3 and 4 --------------------------------------------------------

TEST_F(MyselfSettings, GetVideoMapsTheResolutionAndRatioDigits) {
  // The standard follows from the resolution: 2, 64 and 2048 belong to standard 1, and 4, 256 and
  // 131072 to standard 2. A digit without a resolution gives -1 and leaves the standard alone, yet
  // the command still returns 1.
  struct Case {
    const char* resType;
    const char* ratio;
    int32_t resolution;
    int32_t standard;  // 99: left as it was
    int32_t quality;
  } cases[] = {
      {"0", "0", 4, 2, 1},         {"1", "1", 256, 2, 2},   {"2", "2", 64, 1, 8},
      {"3", "3", 2048, 1, 16},     {"5", "0", 2, 1, 1},     {"6", "0", 131072, 2, 1},
      {"4", "0", -1, 99, 1},       {"x", "9", -1, 99, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resType);
    device_.SetSetting("ResType", c.resType);
    device_.SetSetting("Ratio", c.ratio);
    IPCamVideoParams video{};
    // Bit rate, frame rate and spare get values of their own, as the getter must leave these three
    // fields untouched.
    video.bitRate = 11;
    video.frameRate = 12;
    video.spare = 13;
    video.videoStandard = 99;
    ASSERT_EQ(Run(IPCAM_CMD_GET_VIDEO, video), 1);
    EXPECT_EQ(video.resolution, c.resolution);
    EXPECT_EQ(video.videoStandard, c.standard);
    EXPECT_EQ(video.quality, c.quality);
    EXPECT_EQ(video.codec, 2);
    // The masks are sums of the flags in the cases: 2+64+2048 is 2114, 4+256+131072 is 131332, and
    // the qualities 1+2+8+16 make 27.
    EXPECT_EQ(video.ntscResolutions, 2114u);
    EXPECT_EQ(video.palResolutions, 131332u);
    EXPECT_EQ(video.qualities, 27u);
    EXPECT_EQ(video.codecs, 2u);
    EXPECT_EQ(video.largestFrameRate, 0);
    EXPECT_EQ(video.bitRate, 11);
    EXPECT_EQ(video.frameRate, 12);
    EXPECT_EQ(video.spare, 13);
  }
  UnplugDevice();
  IPCamVideoParams video{};
  EXPECT_LT(Run(IPCAM_CMD_GET_VIDEO, video), 0);
  EXPECT_EQ(video.resolution, -1);
  EXPECT_EQ(video.quality, -1);
  // The mask is filled in even when no reply came, so it does not depend on the device, while
  // resolution and quality fall back to -1.
  EXPECT_EQ(video.palResolutions, 131332u);
}

TEST_F(MyselfSettings, SetVideoQualityMinusOneLeavesQualityUnchangedInsteadOfFailingAfterTheResolution) {
  // A value of -1 skips its request, for the resolution as well as the quality. With both skipped
  // nothing is sent and the result is 0, not 1. Resolution 0 is not a skip: it goes out as digit
  // 4.
  struct Case {
    int32_t resolution;
    int32_t quality;
    Targets_t targets;
    int32_t result;
  } cases[] = {
      {64, -1, {"/ChangeResolution.cgi?ResType=2"}, 1},  // the viewer's record
      {0, 1, {"/ChangeResolution.cgi?ResType=4", "/ChangeCompressRatio.cgi?Ratio=0"}, 1},
      {2048, 16, {"/ChangeResolution.cgi?ResType=3", "/ChangeCompressRatio.cgi?Ratio=3"}, 1},
      {131072, 8, {"/ChangeResolution.cgi?ResType=6", "/ChangeCompressRatio.cgi?Ratio=2"}, 1},
      {-1, 2, {"/ChangeCompressRatio.cgi?Ratio=1"}, 1},
      {-1, -1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << "/" << c.quality);
    device_.ClearLog();
    IPCamVideoParams video{};
    video.resolution = c.resolution;
    video.quality = c.quality;
    video.bitRate = video.frameRate = video.codec = video.videoStandard = -1;
    EXPECT_EQ(Run(IPCAM_CMD_SET_VIDEO, video), c.result);
    EXPECT_EQ(Targets(), c.targets);
  }
}

// Refused values are found before the resolution is changed, so that a
// failure never follows a change already made.
TEST_F(MyselfSettings, SetVideoRefusesAnUnknownQualityBeforeChangingTheResolution) {
  // In the first two pairs the resolution is valid and the quality is not, so sending the
  // resolution before checking the quality would show in the log. Resolution 3 is two flags at
  // once and matches no single one.
  const std::pair<int32_t, int32_t> cases[] = {{64, 4}, {64, 32}, {3, 1}, {0x40000000, 1}};
  for (const auto& [resolution, quality] : cases) {
    IPCamVideoParams video{};
    video.resolution = resolution;
    video.quality = quality;
    EXPECT_EQ(Run(IPCAM_CMD_SET_VIDEO, video), IPCAM_CMD_PARAM_ER);
  }
  EXPECT_TRUE(Targets().empty());
}

TEST_F(MyselfSettings, SetVideoThenGetVideoReadsTheNewSettings) {
  IPCamVideoParams video{};
  video.resolution = 256;
  video.quality = 16;
  ASSERT_EQ(Run(IPCAM_CMD_SET_VIDEO, video), 1);
  IPCamVideoParams got{};
  ASSERT_EQ(Run(IPCAM_CMD_GET_VIDEO, got), 1);
  EXPECT_EQ(got.resolution, 256);
  // The standard was left at 0 in the record that was sent; the 2 is derived from resolution 256
  // on reading.
  EXPECT_EQ(got.videoStandard, 2);
  EXPECT_EQ(got.quality, 16);
}

// ---- codes 7 and 8 ------------------------------------------------------

TEST_F(MyselfSettings, GetAdjustReadsDigitsTimesEight) {
  // The device's three digits are divided by 8 and the rest is dropped: 128 gives 16, 15 gives 1
  // and 7 gives 0.
  struct Case {
    const char* digits;
    int32_t value;
  } cases[] = {{"128", 16}, {"007", 0}, {"256", 32}, {"015", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    device_.SetSetting("Brightness", c.digits);
    device_.SetSetting("Hue", c.digits);
    IPCamAdjustParams adjust{};
    ASSERT_EQ(Run(IPCAM_CMD_GET_ADJUST, adjust), 1);
    EXPECT_EQ(adjust.brightness, c.value);
    EXPECT_EQ(adjust.hue, c.value);
    EXPECT_EQ(adjust.contrast, 16);
  }
}

TEST_F(MyselfSettings, GetAdjustOfABlockWithoutDigitsFailsRatherThanReadingNegativeValues) {
  // Neither an empty block nor one of 82 letters holds a number. The record starts at 1 to 4, so
  // the 16 in all four fields, the middle of the range 0 to 32, must have been written on failure.
  for (const std::string& block : {std::string(), std::string(82, 'z')}) {
    Answer("GetStatus.cgi", StatusReplyWithBlock(block));
    IPCamAdjustParams adjust{IPCAM_CMD_GET_ADJUST, 1, 2, 3, 4};
    EXPECT_EQ(Run(adjust), IPCAM_CMD_NO_VALUE_ER);
    EXPECT_EQ(adjust.brightness, 16);
    EXPECT_EQ(adjust.contrast, 16);
    EXPECT_EQ(adjust.saturation, 16);
    EXPECT_EQ(adjust.hue, 16);
  }
  UnplugDevice();
  IPCamAdjustParams adjust{IPCAM_CMD_GET_ADJUST, 1, 2, 3, 4};
  EXPECT_EQ(Run(adjust), IPCAM_HTTP_CONNECT_ER);
  EXPECT_EQ(adjust.hue, 16);
}

TEST_F(MyselfSettings, SetAdjustWritesTheDevicesValuesBackIntoTheRecord) {
  // Values go out multiplied by 8, so 32 becomes 256 and 16 becomes 128. A contrast of 33 is out
  // of range and is skipped without failing the command. Afterwards the record holds device
  // values, so it cannot be sent again as it stands: a brightness of 256 would be refused.
  IPCamAdjustParams adjust{IPCAM_CMD_SET_ADJUST, 32, 33, 0, 16};
  EXPECT_EQ(Run(adjust), 1);
  EXPECT_EQ(Targets(), (Targets_t{"/ChangeBrightness.cgi?Brightness=256", "/ChangeSaturation.cgi?Saturation=0",
                                  "/ChangeHue.cgi?Hue=128"}));
  EXPECT_EQ(adjust.brightness, 256);
  EXPECT_EQ(adjust.contrast, 33) << "skipped, so unchanged";
  EXPECT_EQ(adjust.saturation, 0);
  EXPECT_EQ(adjust.hue, 128);
  IPCamAdjustParams got{};
  ASSERT_EQ(Run(IPCAM_CMD_GET_ADJUST, got), 1);
  EXPECT_EQ(got.brightness, 32);
  EXPECT_EQ(got.saturation, 0);
  EXPECT_EQ(got.hue, 16);

  // A failed request ends the command: what came before it was written
  // back, what comes after it was neither sent nor changed.
  Answer("ChangeContrast.cgi", emu::HttpReply(500, "broken"));
  device_.ClearLog();
  // Brightness 1 is sent as 8 and contrast 2 as 16. The contrast keeps its 16 in the record
  // although its request failed, so a caller cannot tell from the record which request went wrong.
  IPCamAdjustParams failing{IPCAM_CMD_SET_ADJUST, 1, 2, 3, 4};
  EXPECT_EQ(Run(failing), IPCAM_HTTP_NOT_OK_ER);
  EXPECT_EQ(Targets(), (Targets_t{"/ChangeBrightness.cgi?Brightness=8", "/ChangeContrast.cgi?Contrast=16"}));
  EXPECT_EQ(failing.brightness, 8);
  EXPECT_EQ(failing.contrast, 16);
  EXPECT_EQ(failing.saturation, 3);
  EXPECT_EQ(failing.hue, 4);

  device_.ClearLog();
  // An out-of-range brightness refuses the whole command, where an out-of-range contrast was
  // merely skipped above. The contrast stays 1 and not 8, so nothing was converted either.
  for (int32_t brightness : {-1, 33}) {
    IPCamAdjustParams bad{IPCAM_CMD_SET_ADJUST, brightness, 1, 1, 1};
    EXPECT_EQ(Run(bad), IPCAM_CMD_PARAM_ER);
    EXPECT_EQ(bad.contrast, 1);
  }
  EXPECT_TRUE(Targets().empty());
}

// ---- codes 9 and 10 -----------------------------------------------------

TEST_F(MyselfSettings, GetMotionScalesTheRectangleOntoTheGrid) {
  // Device edges run from 0 to 9999 and the grid is 320 by 240. Top 5000 gives 5000*240/9999,
  // which is 120 after truncation, and right 9999 gives 320.
  device_.SetSetting("Motion.Enable", "1");
  device_.SetSetting("Motion.Sensitivity", "0");
  device_.SetSetting("RectLeft", "0");
  device_.SetSetting("RectTop", "5000");
  device_.SetSetting("RectRight", "9999");
  device_.SetSetting("RectBottom", "5000");
  IPCamMotionParams motion{};
  ASSERT_EQ(Run(IPCAM_CMD_GET_MOTION, motion), 1);
  EXPECT_EQ(motion.areaEnabled[0], 1);
  // The sensitivity scale is reversed, so device 0 is level 2. The plus makes a plain copy,
  // because EXPECT_EQ takes its arguments by reference and a field of a packed record may be
  // misaligned.
  EXPECT_EQ(+motion.sensitivity[0], 2);
  EXPECT_EQ(+motion.areaRect[0][0], 0);
  EXPECT_EQ(+motion.areaRect[0][1], 120);
  EXPECT_EQ(+motion.areaRect[0][2], 320);
  EXPECT_EQ(+motion.areaRect[0][3], 120);
  EXPECT_EQ(+motion.areaCount, 1);
  EXPECT_EQ(+motion.lowestLevel, 0);
  EXPECT_EQ(+motion.highestLevel, 2);
}

TEST_F(MyselfSettings, GetMotionDisabledAsksNoStatus) {
  device_.SetSetting("Motion.Enable", "0");
  device_.SetSetting("Motion.Sensitivity", "2");
  IPCamMotionParams motion{};
  // With detection off the rectangle is not asked for, so these two values must survive. The
  // result is then 0, where a read that includes the rectangle gives 1.
  motion.areaRect[0][0] = 7;
  motion.areaRect[0][3] = 8;
  ASSERT_EQ(Run(IPCAM_CMD_GET_MOTION, motion), 0);
  EXPECT_EQ(motion.areaEnabled[0], 0);
  EXPECT_EQ(+motion.sensitivity[0], 0);
  EXPECT_EQ(+motion.areaRect[0][0], 7);
  EXPECT_EQ(+motion.areaRect[0][3], 8);
  EXPECT_EQ(Targets(), Targets_t{"/GetMotionDetect.cgi"});
}

TEST_F(MyselfSettings, GetMotionOfRectangleWithoutDigitsFailsAndKeepsTheRectangle) {
  device_.SetSetting("Motion.Enable", "1");
  // A letter among the digits makes the edge invalid as a whole; it is not read as 9. The caller's
  // right edge of 5 has to stay.
  device_.SetSetting("RectRight", "9x99");
  IPCamMotionParams motion{};
  motion.areaRect[0][2] = 5;
  EXPECT_EQ(Run(IPCAM_CMD_GET_MOTION, motion), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(+motion.areaRect[0][2], 5);
}

TEST_F(MyselfSettings, SetMotionSendsDeviceEdgesAndReadsBack) {
  // Grid edges are scaled up and truncated: 1 gives 9999/320, which is 31, and the top of 120
  // gives 4999. Level 2 goes out as sensitivity 0. The switch is sent first and the rectangle
  // second.
  struct Case {
    int32_t left;
    const char* leftText;
  } cases[] = {{320, "9999"}, {1, "31"}, {0, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    device_.ClearLog();
    IPCamMotionParams motion{};
    motion.code = IPCAM_CMD_SET_MOTION;
    motion.areaEnabled[0] = 1;
    motion.areaRect[0][0] = c.left;
    motion.areaRect[0][1] = 120;
    motion.areaRect[0][2] = 320;
    motion.areaRect[0][3] = 240;
    motion.sensitivity[0] = 2;
    EXPECT_EQ(Run(motion), 1);
    EXPECT_EQ(Targets(), (Targets_t{"/SetMotionDetect.cgi?Enable=1&Sensitivity=0",
                                    "/SetMonitorRect.cgi?Rect=" + std::string(c.leftText) + ",4999,9999,9999,"}));
  }
  IPCamMotionParams got{};
  ASSERT_EQ(Run(IPCAM_CMD_GET_MOTION, got), 1);
  EXPECT_EQ(got.areaEnabled[0], 1);
  EXPECT_EQ(+got.sensitivity[0], 2);
  EXPECT_EQ(+got.areaRect[0][1], 119);  // 120 -> 4999 -> 119: the device's scale truncates
  EXPECT_EQ(+got.areaRect[0][2], 320);
}

TEST_F(MyselfSettings, SetMotionRefusesWhatItCannotSendBeforeSendingAnything) {
  // An edge of 1<<30 would scale to over 33 billion, too large for 32 bits, and for INT32_MAX the
  // multiplication by 9999 alone would overflow in 32 bits. Levels outside 0 to 2 are refused as
  // well.
  struct Case {
    const char* name;
    int32_t edge;
    int32_t level;
  } cases[] = {
      {"edge whose device value does not fit", 1 << 30, 1},
      {"largest edge: no overflow", INT32_MAX, 1},
      {"negative edge", -1, 1},
      {"level below the lowest", 0, -1},
      {"level above the highest", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPCamMotionParams motion{};
    motion.code = IPCAM_CMD_SET_MOTION;
    // Detection has to be on here, since the edges are not looked at when it is off.
    motion.areaEnabled[0] = 1;
    motion.areaRect[0][2] = c.edge;
    motion.sensitivity[0] = c.level;
    EXPECT_EQ(Run(motion), IPCAM_CMD_PARAM_ER);
  }
  EXPECT_TRUE(Targets().empty());

  IPCamMotionParams off{};
  off.code = IPCAM_CMD_SET_MOTION;
  off.sensitivity[0] = 1;
  off.areaRect[0][0] = -5;  // not read when detection is off
  EXPECT_EQ(Run(off), 1);
  EXPECT_EQ(Targets(), Targets_t{"/SetMotionDetect.cgi?Enable=0&Sensitivity=1"});
}

// ---- codes 15 and 16 ----------------------------------------------------

TEST_F(MyselfSettings, CcdBothWays) {
  // Each value travels in a request of its own, in the order of the fields, and the record's
  // fourth field is the device's MIRROR.
  IPCamCcdParams ccd{IPCAM_CMD_SET_CCD, 0, 1, 2, 1};
  EXPECT_EQ(Run(ccd), 1);
  EXPECT_EQ(Targets(), (Targets_t{"/SetCCD.cgi?AES=0", "/SetCCD.cgi?BLC=1", "/SetCCD.cgi?AGC=2", "/SetCCD.cgi?MIRROR=1"}));
  IPCamCcdParams got{IPCAM_CMD_GET_CCD, 9, 9, 9, 9};
  ASSERT_EQ(Run(got), 0);
  EXPECT_EQ(got.aes, 0);
  EXPECT_EQ(got.blc, 1);
  EXPECT_EQ(got.agc, 2);
  EXPECT_EQ(got.fourth, 1);
}

TEST_F(MyselfSettings, SetCcdSendsANegativeValueAsItStands) {
  // Here -1 is not a way to skip a field, as it is for the video settings: it is sent and the
  // device stores it.
  IPCamCcdParams ccd{IPCAM_CMD_SET_CCD, -1, 1, -1, 0};
  EXPECT_EQ(Run(ccd), 1);
  EXPECT_EQ(Targets(),
            (Targets_t{"/SetCCD.cgi?AES=-1", "/SetCCD.cgi?BLC=1", "/SetCCD.cgi?AGC=-1", "/SetCCD.cgi?MIRROR=0"}));
  EXPECT_EQ(device_.Setting("CCD.AES"), "-1");

  device_.ClearLog();
  // The value that is too long comes last, yet no request goes out, so all four are checked before
  // the first is sent.
  IPCamCcdParams tooLong{IPCAM_CMD_SET_CCD, 1, 1, 1, INT32_MAX};
  EXPECT_EQ(Run(tooLong), IPCAM_CMD_PARAM_ER);
  EXPECT_TRUE(Targets().empty());
}

TEST_F(MyselfSettings, GetCcdFailuresGiveTheDefaults) {
  // The BLC line is missing. The other three values could be read, but the record gets the
  // defaults 1, 0, 0, 0 instead of a mix of both.
  Answer("GetCCD.cgi", Ok("AES = 0\nAGC = 1\nMIRROR = 1\n"));
  IPCamCcdParams ccd{IPCAM_CMD_GET_CCD, 9, 9, 9, 9};
  EXPECT_EQ(Run(ccd), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(ccd.aes, 1);
  EXPECT_EQ(ccd.blc, 0);
  EXPECT_EQ(ccd.agc, 0);
  EXPECT_EQ(ccd.fourth, 0);
  UnplugDevice();
  ccd = {IPCAM_CMD_GET_CCD, 9, 9, 9, 9};
  EXPECT_EQ(Run(ccd), IPCAM_HTTP_CONNECT_ER);
  EXPECT_EQ(ccd.aes, 1);
  EXPECT_EQ(ccd.fourth, 0);
}

// Numbers in reply fields read as the C conversion reads them: a text
// without digits is 0, not a missing value.
TEST_F(MyselfSettings, FieldsWithoutDigitsReadAsZero) {
  Answer("GetMotionDetect.cgi", Ok("Enable = on\nSensitivity = \n"));
  IPCamMotionParams motion{};
  motion.areaEnabled[0] = 1;
  EXPECT_EQ(Run(IPCAM_CMD_GET_MOTION, motion), 0);
  EXPECT_EQ(motion.areaEnabled[0], 0);
  // An empty sensitivity reads as device 0, which is level 2 on the reversed scale.
  EXPECT_EQ(+motion.sensitivity[0], 2);

  // Reading stops at the first character that does not belong to the number, so "2x" gives 2, and
  // a minus sign is kept. BLC is present but empty here, which is not the same as missing.
  Answer("GetCCD.cgi", Ok("AES = on\nBLC = \nAGC = 2x\nMIRROR = -1\n"));
  IPCamCcdParams ccd{IPCAM_CMD_GET_CCD, 9, 9, 9, 9};
  EXPECT_EQ(Run(ccd), 0);
  EXPECT_EQ(ccd.aes, 0);
  EXPECT_EQ(ccd.blc, 0);
  EXPECT_EQ(ccd.agc, 2);
  EXPECT_EQ(ccd.fourth, -1);

  Answer("GetIO.cgi", Ok("GPIOIN0 = 0\nGPIOIN1 = 0\nGPIOOUT1 = on\nGPIOOUT2 = \nGPIOOUT3 = 1\n"
                         "GPIOOUT4 = x1\nInterval = 0\n"));
  IPCamIoParams io{IPCAM_CMD_GET_IO, 7, 7, {9, 9, 9, 9}};
  EXPECT_EQ(Run(io), 0);
  EXPECT_EQ(io.outputs[0], 0);
  EXPECT_EQ(io.outputs[1], 0);
  EXPECT_EQ(io.outputs[2], 1);
  // "x1" has a digit, but not at the start, so it reads as 0.
  EXPECT_EQ(io.outputs[3], 0);
}

// ---- codes 17 and 18 ----------------------------------------------------

TEST_F(MyselfSettings, OutputsBothWays) {
  // The outputs go out from the fourth to the first, and anything but 0 is sent as 1, as the 2
  // shows. Neither the mode nor the interval is part of the request.
  IPCamIoParams io{IPCAM_CMD_SET_IO, 2, 9, {1, 0, 0, 2}};
  EXPECT_EQ(Run(io), 1);
  EXPECT_EQ(Targets(), Targets_t{"/SetIO.cgi?GPIO4Out=1&GPIO3Out=0&GPIO2Out=0&GPIO1Out=1"});
  // The reading side reduces values in the same way: a 5 on the device comes back as 1 in
  // outputs[1].
  device_.SetSetting("IO.GPIOOUT2", "5");
  IPCamIoParams got{IPCAM_CMD_GET_IO, 7, 7, {9, 9, 9, 9}};
  ASSERT_EQ(Run(got), 0);
  EXPECT_EQ(got.outputMode, 0);
  EXPECT_EQ(got.interval, 0);
  EXPECT_EQ(got.outputs[0], 1);
  EXPECT_EQ(got.outputs[1], 1);
  EXPECT_EQ(got.outputs[2], 0);
  EXPECT_EQ(got.outputs[3], 1);
}

TEST_F(MyselfSettings, GetOutputsFailureReportsEverythingOff) {
  Answer("GetIO.cgi", Ok("<html>oops</html>"));
  // The outputs start at 1, so a failed read must clear them and not leave them looking switched
  // on.
  IPCamIoParams io{IPCAM_CMD_GET_IO, 7, 7, {1, 1, 1, 1}};
  EXPECT_EQ(Run(io), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(io.outputMode, 0);
  EXPECT_EQ(io.interval, 0);
  for (uint8_t output : io.outputs) EXPECT_EQ(output, 0);
}

// Packed records may lie at any address (inside a caller's byte buffer):
// the getters write their fields without misaligned pointers.
TEST_F(MyselfSettings, GettersFillARecordAtAnOddAddress) {
  // The digits are decimal despite the leading zero: 96/8 is 12, where an octal reading would stop
  // at the 9 and give 0.
  device_.SetSetting("Brightness", "096");
  // The buffer is aligned to 8, so one byte further in is sure to be an odd address. The record is
  // copied in and out with memcpy, so the test itself does not touch its fields through a
  // misaligned pointer.
  alignas(8) uint8_t buffer[1 + sizeof(IPCamAdjustParams)] = {};
  IPCamAdjustParams adjust{};
  adjust.code = IPCAM_CMD_GET_ADJUST;
  std::memcpy(buffer + 1, &adjust, sizeof(adjust));
  auto* record = reinterpret_cast<IPCamCommandRecord*>(buffer + 1);
  // The last argument, 0, runs the command on this thread and on this very record. An asynchronous
  // one would work on its own copy, and the buffer would stay unchanged.
  ASSERT_EQ(set_.Execute(context_.get(), record, 0), 1);
  std::memcpy(&adjust, buffer + 1, sizeof(adjust));
  EXPECT_EQ(adjust.brightness, 12);
  EXPECT_EQ(adjust.hue, 16);
}

}  // namespace
