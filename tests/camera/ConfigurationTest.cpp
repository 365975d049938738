/*
 * Checks how configuration text becomes the process-wide settings. Most tests hand text to
 * ApplyConfigurationText and read the globals; the last two go through ReadConfiguration, which
 * looks in the program folder. Numbers and server names count only with an end mark somewhere
 * after them, while the two yes/no switches need none. A key missing from the text leaves its
 * setting alone, so the fixture resets everything before and after each test.
 */
#include "camera/Configuration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Process.h"

namespace {

using namespace ipcam;

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetConfiguration(); }
  void TearDown() override {
    ResetConfiguration();
    platform::SetProgramFolder("");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // Writes the configuration file into a folder of its own and points the
  // program's folder there.
  void WriteFile(const std::string& text) {
    // Process id and test name keep test processes that run side by side out of each other's
    // folder, which TearDown deletes.
    folder_ = std::filesystem::temp_directory_path() /
              ("ipcam-config-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anyone reads it; binary mode keeps byte counts exact.
    std::ofstream(folder_ / "IPCamconfig.txt", std::ios::binary) << text;
    platform::SetProgramFolder(folder_.string());
  }

  std::filesystem::path folder_;
};

struct Settings {
  bool ping;
  int32_t pingTimeout, getTimeout, setTimeout;
  bool pcTime;
};

constexpr Settings kDefaults{false, 6000, 7000, 7000, true};

TEST_F(ConfigurationTest, AppliesTheKeys) {
  // Keys are found anywhere in the text, even inside a longer word, but only in exact case. The 20
  // digits ending in 25000 lose their last one at the 19-character limit and read as 2500. A
  // time-out of 99 falls back to 7000 while 100 is kept, and a number too large for 32 bits stops
  // at INT32_MAX.
  struct Case {
    const char* text;
    Settings expected;
  } cases[] = {
      {"", kDefaults},
      {"Get_Timeout=5000<E>", {false, 6000, 5000, 7000, true}},
      {"Get_Timeout=  \t5000<E>", {false, 6000, 5000, 7000, true}},
      {"Get_Timeout=5000", kDefaults},
      {"<E>Get_Timeout=5000", kDefaults},
      {"Set_Timeout=3000 ms<E>", {false, 6000, 7000, 3000, true}},
      {"Set_Timeout=+3000<E>", {false, 6000, 7000, 3000, true}},
      // Keys are read in a fixed order whatever their order in the file.
      {"Set_Timeout=2000<E>\r\nGet_Timeout=3000<E>Ping_Timeout=4000<E>",
       {false, 4000, 3000, 2000, true}},
      // A negative number ends the numeric keys, those read before it stay.
      {"Ping_Timeout=-5<E>Get_Timeout=3000<E>", kDefaults},
      {"Ping_Timeout=2000<E>Get_Timeout=-1<E>Set_Timeout=3000<E>",
       {false, 2000, 7000, 7000, true}},
      // A key without an end mark is skipped; any later end mark counts.
      {"Get_Timeout=3000<E>Set_Timeout=2000", {false, 6000, 3000, 7000, true}},
      {"Ping_Timeout=2000 Get_Timeout=3000<E>", {false, 2000, 3000, 7000, true}},
      // Zero (no digits) and time-outs too short to mean anything fall back.
      {"Get_Timeout=abc<E>Set_Timeout=0<E>", kDefaults},
      {"Get_Timeout=99<E>Set_Timeout=100<E>", {false, 6000, 7000, 100, true}},
      // Only the first 19 characters of the number count.
      {"Get_Timeout=00000000000000025000<E>", {false, 6000, 2500, 7000, true}},
      {"Get_Timeout=99999999999999999<E>", {false, 6000, INT32_MAX, 7000, true}},
      {"Ping_Enable=yes", {true, 6000, 7000, 7000, true}},
      {"Ping_Enable=Y", {true, 6000, 7000, 7000, true}},
      {"Ping_Enable=no", kDefaults},
      {"Ping_Enable=1", kDefaults},
      {"Ping_Enable=", kDefaults},
      {"ping_enable=y", kDefaults},
      {"xPing_Enable=y", {true, 6000, 7000, 7000, true}},
      {"UsePCTime=no", {false, 6000, 7000, 7000, false}},
      {"UsePCTime=N", {false, 6000, 7000, 7000, false}},
      {"UsePCTime=0", kDefaults},
      {"UsePCTime=yes", kDefaults},
      {"MyUsePCTime=n", {false, 6000, 7000, 7000, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResetConfiguration();
    ApplyConfigurationText(c.text);
    const Settings& e = c.expected;
    EXPECT_EQ(Ping_Enable, e.ping);
    EXPECT_EQ(Ping_Timeout, e.pingTimeout);
    EXPECT_EQ(Get_Timeout, e.getTimeout);
    EXPECT_EQ(Set_Timeout, e.setTimeout);
    EXPECT_EQ(UsePCTime, e.pcTime);
  }
}

TEST_F(ConfigurationTest, KeysAbsentFromTheTextKeepEarlierValues) {
  Ping_Enable = true;
  // Neither the default 7000 nor the 2000 in the text, so a kept value cannot be mistaken for a
  // reset one.
  Get_Timeout = 300;
  UsePCTime = false;
  ApplyConfigurationText("Set_Timeout=2000<E>");
  EXPECT_TRUE(Ping_Enable);
  EXPECT_EQ(Get_Timeout, 300);
  EXPECT_FALSE(UsePCTime);
  EXPECT_EQ(Set_Timeout, 2000);
}

TEST_F(ConfigurationTest, LookupServerNamesAreTrimmedAndCut) {
  ApplyConfigurationText("DDNS_Server2=  lookup.example.net \r\n<E>DDNS_Server1=nowhere");
  EXPECT_EQ(DDNS_Server2, "lookup.example.net");
  EXPECT_EQ(DDNS_Server1, "");  // no end mark

  ResetConfiguration();
  std::string text = "DDNS_Server1=" + std::string(200, 'a') + "<E>";
  ApplyConfigurationText(text.c_str());
  EXPECT_EQ(DDNS_Server1, std::string(127, 'a'));
  EXPECT_EQ(DDNS_Server2, "");

  // The cut falls among blanks inside the value: they go too.
  text = "DDNS_Server1=" + std::string(120, 'b') + std::string(20, '\t') + "c<E>";
  // The first 127 characters are 120 letters and 7 tabs. Cutting comes before the final trimming,
  // since trimming first would stop at the c and leave the tabs in.
  ApplyConfigurationText(text.c_str());
  EXPECT_EQ(DDNS_Server1, std::string(120, 'b'));
}

TEST_F(ConfigurationTest, TextBeyondTheFirst1023BytesIsIgnored) {
  std::string inside = std::string(1000, ' ') + "Get_Timeout=5000<E>";  // ends at 1019
  ApplyConfigurationText(inside.c_str());
  EXPECT_EQ(Get_Timeout, 5000);

  // The end mark falls past byte 1,023.
  std::string straddling = std::string(1005, ' ') + "Set_Timeout=5000<E>";
  // The number ends at byte 1,021 and its end mark takes 1,022 to 1,024, so the mark loses its
  // last character and the key is skipped.
  ApplyConfigurationText(straddling.c_str());
  EXPECT_EQ(Set_Timeout, 7000);
}

TEST_F(ConfigurationTest, ReadsTheFileInTheProgramFolder) {
  // The filler and the two switches take 990 + 15 + 13 = 1,018 bytes, which leaves room for only
  // the first five characters of Get_Timeout.
  WriteFile(std::string(990, '#') + "Ping_Enable=y\r\nUsePCTime=n\r\n" + "Get_Timeout=4000<E>");
  EXPECT_EQ(ReadConfiguration(), 1);
  EXPECT_TRUE(Ping_Enable);
  EXPECT_FALSE(UsePCTime);
  EXPECT_EQ(Get_Timeout, 7000);  // beyond the first 1,023 bytes
}

TEST_F(ConfigurationTest, MissingFileLeavesTheDefaults) {
  platform::SetProgramFolder("/nonexistent-ipcam-folder");
  // The result is 1 for a missing file too, so it does not tell whether one was read.
  EXPECT_EQ(ReadConfiguration(), 1);
  EXPECT_FALSE(Ping_Enable);
  EXPECT_EQ(Ping_Timeout, 6000);
  EXPECT_EQ(Get_Timeout, 7000);
  EXPECT_EQ(Set_Timeout, 7000);
  EXPECT_TRUE(UsePCTime);
}

}  // namespace
