/*
 * Checks how stream settings are read into a video record and how a record is turned back into a
 * request. For reading, Report plants the device's answers and Get runs the command, leaving its
 * result in result_. For writing, SetRecord builds a sparse record and SetQuery returns the query
 * it produced. The expected masks, frame rates and codecs depend on the model, firmware and stream
 * mode held in the context or the emulator.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/commands/NetworkFixture.h"

namespace {

class NetworkVideoTest : public NetworkFixture {
 protected:
  void Report(const char* compression, const char* vbr, const char* bitrate, const char* mode,
              const char* format, const char* resolution, const char* jpegQuality = "0") {
    device_.SetSetting("Compression_Type", compression);
    device_.SetSetting("VBR", vbr);
    device_.SetSetting("Bitrate", bitrate);
    device_.SetSetting("Mode", mode);
    device_.SetSetting("Format", format);
    device_.SetSetting("Resolution", resolution);
    device_.SetSetting("Jpeg_Quality", jpegQuality);
  }
  IPCamVideoParams Get(int32_t callerResolution = -7) {
    IPCamVideoParams video{};
    video.code = IPCAM_CMD_GET_VIDEO;
    // The caller's resolution and the 99 in spare are markers: if they are still there afterwards,
    // the command did not write those fields.
    video.resolution = callerResolution;
    video.spare = 99;
    result_ = Run(video);
    return video;
  }
  // The viewer's record: only the given fields set, every other -1.
  static IPCamVideoParams SetRecord(int32_t quality, int32_t resolution, int32_t frameRate, int32_t codec,
                                    int32_t standard) {
    IPCamVideoParams video{};
    video.code = IPCAM_CMD_SET_VIDEO;
    video.quality = quality;
    video.bitRate = -1;
    video.resolution = resolution;
    video.frameRate = frameRate;
    video.spare = -1;
    video.codec = codec;
    video.videoStandard = standard;
    return video;
  }
  // Takes the record by reference because the command may write an adjusted frame rate back into
  // it. Success is 0 here, unlike the PTZ commands, which return 1.
  std::string SetQuery(IPCamVideoParams& video) {
    device_.ClearLog();
    EXPECT_EQ(Run(video), 0);
    WaitForRequests(1);
    return LastQuery("SetMultimedia.cgi");
  }
  int32_t result_ = 0;
};

TEST_F(NetworkVideoTest, SettingsAndCapabilitiesOfADeviceWithoutAModel) {
  Report("0", "10", "600", "mpeg4", "NTSC", "vga");
  device_.SetSetting("Fps", "25");
  IPCamVideoParams video = Get();
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(LastTarget("GetMultimedia.cgi"), "/GetMultimedia.cgi?CH=0");
  EXPECT_EQ(+video.quality, 4);
  EXPECT_EQ(+video.bitRate, 600);
  EXPECT_EQ(+video.frameRate, 25);
  EXPECT_EQ(+video.spare, 99);
  EXPECT_EQ(+video.codec, 1);
  EXPECT_EQ(+video.videoStandard, 1);
  EXPECT_EQ(+video.ntscResolutions, 0x40842u);
  EXPECT_EQ(+video.palResolutions, 0xA0104u);
  // The word is looked up among the sizes the current standard's mask holds. "vga" is 0x800 under
  // NTSC, but the PAL mask 0xA0104 lacks that bit, so the same word gives 0x20000 below.
  EXPECT_EQ(+video.resolution, 0x800);
  EXPECT_EQ(+video.codecs, 3u);
  EXPECT_EQ(+video.qualities, 31u);
  EXPECT_EQ(+video.largestFrameRate, 30);

  device_.SetSetting("Format", "PAL");
  video = Get();
  EXPECT_EQ(+video.resolution, 0x20000);  // the first "vga" that the PAL mask holds
  EXPECT_EQ(+video.largestFrameRate, 25);
}

TEST_F(NetworkVideoTest, QualityFollowsCompressionTypeVbrBitrateAndJpegQuality) {
  // Compression type 0 takes the quality from the bitrate (64 gives 1, 65 gives 2), while type 1
  // or an empty one takes it from VBR (14 gives 2, 13 gives 4). Type 2 gives 1 even with VBR 3.
  // For Motion JPEG a Jpeg_Quality of n above zero wins and sets bit n-1, so 3 gives 4 and 33,
  // past the last bit, gives 0; zero falls back to VBR.
  struct Case {
    const char* compression;
    const char* vbr;
    const char* bitrate;
    const char* mode;
    const char* jpegQuality;
    int32_t quality;
  } cases[] = {
      {"1", "19", "0", "mpeg4", "0", 1},  {"1", "14", "0", "mpeg4", "0", 2},
      {"", "13", "0", "mpeg4", "0", 4},   {"1", "7", "0", "mpeg4", "0", 8},
      {"1", "5", "0", "mpeg4", "0", 16},  {"", "3", "0", "mpeg4", "0", 32},
      {"0", "", "64", "mpeg4", "0", 1},   {"0", "", "65", "mpeg4", "0", 2},
      {"0", "", "1000", "mpeg4", "0", 4}, {"0", "", "2000", "mpeg4", "0", 8},
      {"0", "", "3000", "mpeg4", "0", 16}, {"0", "", "3001", "mpeg4", "0", 32},
      {"2", "3", "9999", "mpeg4", "0", 1},
      {"1", "3", "0", "mjpge", "3", 4},   {"1", "14", "0", "mjpeg", "0", 2},
      {"1", "14", "0", "mjpeg", "32", INT32_MIN},  // the top bit, without overflow
      {"1", "14", "0", "mjpeg", "33", 0}, {"1", "14", "0", "mpeg4", "3", 2},
  };
  for (const Case& c : cases) {
    Report(c.compression, c.vbr, c.bitrate, c.mode, "NTSC", "vga", c.jpegQuality);
    EXPECT_EQ(Get().quality, c.quality) << c.compression << "/" << c.vbr << "/" << c.bitrate << "/"
                                        << c.mode << "/" << c.jpegQuality;
  }
}

TEST_F(NetworkVideoTest, CodecWordsAndStandardsAreExact) {
  // The match is case-sensitive, so "MPEG4" gives 0, and both "mjpeg" and "mjpge" are accepted as
  // codec 2.
  for (auto [word, codec] : {std::pair{"mpeg4", 1}, {"mjpeg", 2}, {"mjpge", 2}, {"h264", 4}, {"MPEG4", 0},
                             {"", 0}}) {
    Report("1", "10", "0", word, "NTSC", "vga");
    EXPECT_EQ(Get().codec, codec) << word;
  }
  Report("1", "10", "0", "mpeg4", "ntsc", "vga");
  IPCamVideoParams video = Get(-7);
  EXPECT_EQ(+video.videoStandard, 0);
  EXPECT_EQ(+video.resolution, -7);  // no standard: the caller's value stays
  EXPECT_EQ(+video.largestFrameRate, 30);
}

TEST_F(NetworkVideoTest, ModelRulesForMasksResolutionAndFrameRate) {
  // A flag of -7 is the caller's own value, left in place because the mask lacks the reported
  // size: "cif" is 0x100, which model 62's NTSC mask 0x50048 does not hold. Model 62 gains the
  // second codec between firmware 1.9 and 2.0. Model 161's masks follow the stream mode and are
  // empty for h264.
  struct Case {
    int32_t model;
    const char* mode;
    const char* format;
    const char* resolution;
    double firmware;
    uint32_t ntsc, pal, codecs, qualities;
    int32_t flag, largest;
  } cases[] = {
      {73, "mpeg4", "NTSC", "d1", 1.0, 0x200842, 0x200842, 3, 31, 0x200000, 10},
      {161, "mjpeg", "NTSC", "sxga", 1.0, 0x400800, 0x400800, 2, 31, 0x400000, 10},
      {161, "mpeg4", "PAL", "qcif", 1.0, 0x844, 0x844, 1, 31, 0x4, 25},
      {161, "h264", "PAL", "qcif", 1.0, 0, 0, 0, 31, -7, 25},
      {62, "mpeg4", "NTSC", "cif", 1.9, 0x50048, 0xA0104, 1, 31, -7, 30},
      {62, "mpeg4", "NTSC", "cif", 2.0, 0x50048, 0xA0104, 3, 31, -7, 30},
      {63, "mpeg4", "PAL", "cif", 2.0, 0x50048, 0xA0104, 3, 31, 0x100, 25},
      {90, "mpeg4", "NTSC", "d1", 1.0, 0x40000, 0x80000, 1, 0, 0x40000, 0},
      {94, "mpeg4", "NTSC", "vga", 1.0, 0x40842, 0xA0104, 3, 0, 0x800, 0},
      {60, "mpeg4", "PAL", "vga", 1.0, 0x842, 0x842, 1, 31, 0x800, 25},
      {57, "mpeg4", "NTSC", "qqvga", 1.0, 0x841, 0x842, 3, 31, 0x1, 30},
      {59, "mpeg4", "PAL", "cif", 1.0, 0x841, 0x902, 3, 31, 0x100, 25},
      {151, "h264", "NTSC", "vga", 1.0, 0x40842, 0xA0104, 7, 31, 0x800, 30},
      {65, "mpeg4", "NTSC", "d1", 1.0, 0x40842, 0xA0104, 3, 31, 0x40000, 30},
  };
  for (const Case& c : cases) {
    SetModel(c.model);
    context_->firmwareVersion.store(c.firmware);
    Report("1", "10", "0", c.mode, c.format, c.resolution);
    IPCamVideoParams video = Get(-7);
    EXPECT_EQ(+video.ntscResolutions, c.ntsc) << c.model;
    EXPECT_EQ(+video.palResolutions, c.pal) << c.model;
    EXPECT_EQ(+video.codecs, c.codecs) << c.model;
    EXPECT_EQ(+video.qualities, c.qualities) << c.model;
    EXPECT_EQ(+video.resolution, c.flag) << c.model;
    EXPECT_EQ(+video.largestFrameRate, c.largest) << c.model;
  }
}

TEST_F(NetworkVideoTest, FailedOrEmptyRepliesLeaveTheRecord) {
  device_.SetCgi("GetMultimedia.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
    // The status is 200 but the body holds no settings, so success has to be judged by what was
    // read. The capability fields stay unfilled too.
    connection.Send(emu::HttpReply(200, "<html><body>Server busy</body></html>"));
  });
  IPCamVideoParams video = Get(-7);
  EXPECT_EQ(result_, IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(+video.quality, 0);
  EXPECT_EQ(+video.resolution, -7);
  EXPECT_EQ(+video.qualities, 0u);
}

TEST_F(NetworkVideoTest, SetSendsTheGivenSettingsAndWritesBackTheRequestedFrameRate) {
  IPCamVideoParams video = SetRecord(16, 0x800, 40, 1, 1);
  EXPECT_EQ(SetQuery(video),
            "CH=0&Jpeg_Quality=5&Resolution=vga&Bitrate=3000&VBR=5&Mode=mpeg4&Fps=30&Format=NTSC");
  EXPECT_EQ(+video.frameRate, 30);

  // Quality goes out in several forms at once: 4 is Jpeg_Quality=3, Bitrate=1000 and VBR=10, but
  // 32 sends the JPEG value alone. The frame rate is sent only where a standard is given, limited
  // to the model's range: 2 rises to 3 under PAL and 25 falls to 10 for model 73. Otherwise, as
  // with 12 and no standard, the record keeps its number.
  struct Case {
    int32_t model, quality, resolution, frameRate, codec, standard;
    std::string query;
    int32_t frameRateAfter;
  } cases[] = {
      {0, -1, 0x800, -1, -1, -1, "CH=0&Resolution=vga", -1},  // the viewer's request
      {0, -1, -1, -1, -1, -1, "CH=0&", -1},
      {0, 4, -1, -1, 2, -1, "CH=0&Jpeg_Quality=3&Bitrate=1000&VBR=10&Mode=mjpeg", -1},
      {0, 32, -1, -1, 4, -1, "CH=0&Jpeg_Quality=6&Mode=h264", -1},
      {0, 0, 0, -1, 3, -1, "CH=0&Jpeg_Quality=1&Resolution=qqvga&Bitrate=64&VBR=19", -1},
      {0, -1, 0x10, -1, -1, -1, "CH=0&", -1},          // a size without a word
      {0, -1, 0x800000, -1, -1, -1, "CH=0&", -1},      // beyond the table
      {0, -1, -1, 2, -1, 2, "CH=0&Fps=3&Format=PAL", 3},
      {0, -1, -1, 12, -1, -1, "CH=0&", 12},
      {0, -1, -1, 0, -1, 1, "CH=0&Format=NTSC", 0},
      {73, -1, 0x200000, 25, -1, 1, "CH=0&Resolution=sxga&Fps=10&Format=NTSC", 10},
      {161, -1, 0x400000, 25, -1, 1, "CH=0&Resolution=sxga&Fps=25&Format=NTSC", 25},
  };
  for (const Case& c : cases) {
    SetModel(c.model);
    IPCamVideoParams record = SetRecord(c.quality, c.resolution, c.frameRate, c.codec, c.standard);
    EXPECT_EQ(SetQuery(record), c.query);
    EXPECT_EQ(+record.frameRate, c.frameRateAfter) << c.query;
  }
}

TEST_F(NetworkVideoTest, ARecordEndingAfterTheStandardIsEnough) {
  // Only the first seven fields exist; the sanitizer catches any read past them.
  auto* video = static_cast<IPCamVideoParams*>(operator new(kSetVideoRecordSize));
  IPCamVideoParams full = SetRecord(-1, 0x800, -1, -1, -1);
  // Copies just the leading part of a full record; assigning the whole struct would write past the
  // allocation.
  std::memcpy(video, &full, kSetVideoRecordSize);
  EXPECT_EQ(set_.Execute(context_.get(), AsCommandRecord(video), 0), 0);
  // Raw operator delete matches the raw operator new above. The record is gone before the wait, so
  // the request must not depend on it once Execute has returned.
  operator delete(video);
  WaitForRequests(1);
  EXPECT_EQ(LastQuery("SetMultimedia.cgi"), "CH=0&Resolution=vga");
}

TEST_F(NetworkVideoTest, SetThenGetReadsTheNewSettings) {
  IPCamVideoParams video = SetRecord(8, 0x100, 15, 2, 2);
  Run(video);
  // The set command can return before the emulator has applied it, and reading at once might still
  // see the old settings.
  ASSERT_TRUE(WaitForSetting("Format", "PAL"));
  IPCamVideoParams read = Get();
  EXPECT_EQ(+read.resolution, 0x100);
  EXPECT_EQ(+read.frameRate, 15);
  EXPECT_EQ(+read.codec, 2);
  EXPECT_EQ(+read.videoStandard, 2);
  EXPECT_EQ(+read.quality, 8);  // Jpeg_Quality 4 of a Motion JPEG stream
}

}  // namespace
