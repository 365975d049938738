/*
 * Checks how the global SiteList is read from and written to disk, byte for byte, as records of
 * 612 bytes in a temporary program folder. A typical test puts files there, calls LoadSiteList,
 * changes SiteList, calls SaveSiteList and compares the bytes that result. SITE_LIST_USER.DAT is
 * the file that saves write and loads prefer; SITE_LIST.DAT is a preset that counts only while the
 * user file is absent. The tests share SiteList, so the fixture empties it around each one. Tests
 * that alter other process-wide state, such as the file size limit, put it back themselves.
 */
#include "viewer/SiteList.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/viewer/TempFolder.h"

namespace {

// Repeatable filler: the same seed gives the same bytes, so a test can regenerate what it wrote
// instead of keeping it. A shorter run is the start of a longer one with the same seed.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  return bytes;
}

// The record's memory image, which can be compared directly with 612 bytes of a file.
std::vector<uint8_t> BytesOf(const SiteRecord& site) {
  const auto* p = reinterpret_cast<const uint8_t*>(&site);
  return {p, p + sizeof(site)};
}

class SiteListTest : public ::testing::Test {
 protected:
  void SetUp() override { SiteList.clear(); }
  void TearDown() override { SiteList.clear(); }
  TempProgramFolder folder_;
};

TEST_F(SiteListTest, RecordFieldsLieAtTheirByteOffsetsLittleEndian) {
  SiteRecord site = NewSiteRecord();
  SetFieldText(site.name, u"K\u00e9");
  SetFieldText(site.host, u"cam.example");
  // Four different bytes, so that the file shows their order: 4, 3, 2, 1 from offset 400.
  site.port = 0x01020304;
  SetFieldText(site.account, "guest");
  SetFieldText(site.password, "pw");
  site.videoSize = 2;
  site.rotation = 1;
  site.streamIndex = 15;
  site.protocolType = 5;
  site.spare = 0xEE;
  SiteList = {site};
  ASSERT_TRUE(SaveSiteList());
  const auto file = folder_.Read("SITE_LIST_USER.DAT");
  ASSERT_EQ(file.size(), 612u);
  // Name and host take 100 units of two bytes each, hence 200 and 400; account and password take
  // 100 bytes each, hence 504 and 604. The host's 11 characters end at 200 + 22 = 222, where its
  // NUL is expected.
  const std::vector<std::pair<size_t, std::vector<uint8_t>>> golden = {
      {0, {'K', 0, 0xE9, 0, 0, 0}},
      {200, {'c', 0, 'a', 0, 'm', 0, '.', 0}},
      {222, {0, 0}},
      {400, {4, 3, 2, 1}},
      {404, {'g', 'u', 'e', 's', 't', 0}},
      {504, {'p', 'w', 0}},
      {604, {2, 0, 0, 0, 1, 15, 5, 0xEE}},
  };
  for (const auto& [offset, expected] : golden) {
    SCOPED_TRACE(offset);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long>(offset)));
  }
}

TEST_F(SiteListTest, LoadThenSaveKeepsEveryByte) {
  // Arbitrary bytes give texts without a proper end and numbers out of range; loading must not
  // tidy them, or the saved file would differ.
  const auto bytes = Bytes(3 * 612, 7);
  folder_.Write("SITE_LIST_USER.DAT", bytes);
  LoadSiteList();
  ASSERT_EQ(SiteList.size(), 3u);
  ASSERT_TRUE(SaveSiteList());
  EXPECT_EQ(folder_.Read("SITE_LIST_USER.DAT"), bytes);
}

TEST_F(SiteListTest, LoadOrderAndShortReads) {
  struct Case {
    const char* what;
    int userBytes;    // -1: no user file
    int presetBytes;  // -1: no preset file
    size_t sites;
    uint32_t firstSeed;  // whose bytes the first site holds
  };
  // Only whole records count: 613 bytes give one site and drop the last byte, 611 give none. Even
  // then the user file hides the preset.
  const Case cases[] = {
      {"user file of 613 bytes", 613, 2 * 612, 1, 1},
      {"user file of 611 bytes", 611, 2 * 612, 0, 0},
      {"empty user file hides the preset", 0, 2 * 612, 0, 0},
      {"no user file: the preset", -1, 2 * 612, 2, 2},
      {"no file at all", -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempProgramFolder folder;
    if (c.userBytes >= 0) folder.Write("SITE_LIST_USER.DAT", Bytes(c.userBytes, 1));
    if (c.presetBytes >= 0) folder.Write("SITE_LIST.DAT", Bytes(c.presetBytes, 2));
    // The stale site remains only in the case without files, where a size of 0 proves that loading
    // emptied the list.
    SiteList.assign(1, NewSiteRecord());  // neither file: the list is emptied
    if (c.userBytes >= 0 || c.presetBytes >= 0) SiteList.clear();
    LoadSiteList();
    ASSERT_EQ(SiteList.size(), c.sites);
    if (c.sites > 0) {
      // Seed 1 marks the user file and seed 2 the preset, so the first record tells which file was
      // read.
      const auto expected = Bytes(612, c.firstSeed);
      EXPECT_EQ(BytesOf(SiteList[0]), expected);
    }
  }
}

// A user file that is there but cannot be read is reported, hides the
// preset, and is never written over. Each way fails for root too, but mode
// 000, which root reads all the same.
TEST_F(SiteListTest, AUserFileThatCannotBeReadIsReportedAndKept) {
  struct Case {
    const char* what;
    std::function<void(const TempProgramFolder&)> make;
    int code;
  };
  const Case cases[] = {
      {"a folder in its place",
       [](const TempProgramFolder& f) {
         std::filesystem::create_directory(f.File("SITE_LIST_USER.DAT"));
         f.Write("SITE_LIST_USER.DAT/keep", {1, 2, 3});
       },
       EISDIR},
      {"a link to itself",
       [](const TempProgramFolder& f) { std::filesystem::create_symlink("SITE_LIST_USER.DAT", f.File("SITE_LIST_USER.DAT")); },
       ELOOP},
      {"no right to read it",
       [](const TempProgramFolder& f) {
         f.Write("SITE_LIST_USER.DAT", Bytes(3 * 612, 6));
         ::chmod(f.File("SITE_LIST_USER.DAT").c_str(), 0);
       },
       EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.code == EACCES && ::geteuid() == 0) continue;
    TempProgramFolder folder;
    folder.Write("SITE_LIST.DAT", Bytes(2 * 612, 2));
    c.make(folder);
    // Looks at the entry itself without following it; following the link to itself would fail.
    const auto before = std::filesystem::symlink_status(folder.File("SITE_LIST_USER.DAT")).type();
    SiteListProblem problem;
    EXPECT_FALSE(LoadSiteList(&problem));
    EXPECT_EQ(problem.path, folder.File("SITE_LIST_USER.DAT"));
    EXPECT_EQ(problem.reason, std::strerror(c.code));
    EXPECT_TRUE(problem.userFile);
    EXPECT_TRUE(SiteList.empty());  // not the preset's sites

    // A list worth saving, so that the refusal comes from the unreadable file and not from having
    // nothing to write.
    SiteList = {NewSiteRecord()};
    std::string error;
    EXPECT_FALSE(SaveSiteList(&error));
    EXPECT_NE(error.find(folder.File("SITE_LIST_USER.DAT")), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::symlink_status(folder.File("SITE_LIST_USER.DAT")).type(), before);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"SITE_LIST.DAT", "SITE_LIST_USER.DAT"}));
    // The mode must be given back before the test itself can read the bytes.
    if (c.code == EACCES) {
      ::chmod(folder.File("SITE_LIST_USER.DAT").c_str(), 0600);
      EXPECT_EQ(folder.Read("SITE_LIST_USER.DAT"), Bytes(3 * 612, 6));
    }
    SiteList.clear();
  }
}

TEST_F(SiteListTest, APresetThatCannotBeReadIsReportedButTheUserFileIsWritten) {
  std::filesystem::create_directory(folder_.File("SITE_LIST.DAT"));
  SiteListProblem problem;
  EXPECT_FALSE(LoadSiteList(&problem));
  EXPECT_EQ(problem.path, folder_.File("SITE_LIST.DAT"));
  EXPECT_FALSE(problem.userFile);
  SiteList = {NewSiteRecord()};
  EXPECT_TRUE(SaveSiteList());
  EXPECT_EQ(folder_.Read("SITE_LIST_USER.DAT"), BytesOf(NewSiteRecord()));
}

TEST_F(SiteListTest, SavingFromThePresetWritesOnlyTheUserFile) {
  const auto preset = Bytes(2 * 612, 3);
  folder_.Write("SITE_LIST.DAT", preset);
  LoadSiteList();
  ASSERT_EQ(SiteList.size(), 2u);
  SiteList.erase(SiteList.begin());
  ASSERT_TRUE(SaveSiteList());
  // With the first of two sites erased, the second one's bytes, 612 to 1223, are all that is left.
  EXPECT_EQ(folder_.Read("SITE_LIST_USER.DAT"), std::vector<uint8_t>(preset.begin() + 612, preset.end()));
  EXPECT_EQ(folder_.Read("SITE_LIST.DAT"), preset);

  // An empty list must still leave a user file: without one, the next load would bring the
  // preset's sites back.
  SiteList.clear();
  ASSERT_TRUE(SaveSiteList());
  LoadSiteList();
  EXPECT_TRUE(SiteList.empty());  // the empty user file is read, not the preset
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"SITE_LIST.DAT", "SITE_LIST_USER.DAT"}));
}

TEST_F(SiteListTest, SavedFileIsReadableByItsOwnerOnly) {
  // The old file is readable by others, so the save must not carry its mode over.
  folder_.Write("SITE_LIST_USER.DAT", Bytes(612, 4));
  ::chmod(folder_.File("SITE_LIST_USER.DAT").c_str(), 0644);
  SiteList = {NewSiteRecord()};
  ASSERT_TRUE(SaveSiteList());
  struct stat info {};
  ASSERT_EQ(::stat(folder_.File("SITE_LIST_USER.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SiteListTest, AFailedSaveIsReportedAndLeavesNoTrace) {
  // The user file's name is taken by a folder: the new file cannot replace it.
  std::filesystem::create_directory(folder_.File("SITE_LIST_USER.DAT"));
  folder_.Write("SITE_LIST_USER.DAT/keep", {1, 2, 3});
  SiteList = {NewSiteRecord()};
  std::string error;
  EXPECT_FALSE(SaveSiteList(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"SITE_LIST_USER.DAT"});
  EXPECT_EQ(folder_.Read("SITE_LIST_USER.DAT/keep"), (std::vector<uint8_t>{1, 2, 3}));

  // Here there is no folder to hold even a new file.
  platform::SetProgramFolder(folder_.File("missing"));
  EXPECT_FALSE(SaveSiteList(&error));
  platform::SetProgramFolder(folder_.Path());
}

// A file size limit stands in for a full disk: the write of the new list
// fails part way, and the old list stays whole.
TEST_F(SiteListTest, ASaveThatRunsOutOfSpaceKeepsTheOldList) {
  const auto old = Bytes(612, 5);
  folder_.Write("SITE_LIST_USER.DAT", old);
  SiteList.assign(3, NewSiteRecord());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
  // Hence it comes before the limit.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Three records need 1836 bytes, so the write passes 1000 part way. Only the soft limit drops,
  // which lets the process raise it again.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  // The result is kept and checked after the limit is lifted, so that a failed check can't return
  // early with the limit in force.
  const bool ok = SaveSiteList(&error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(folder_.Read("SITE_LIST_USER.DAT"), old);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"SITE_LIST_USER.DAT"});
}

TEST_F(SiteListTest, NewSiteSavedUnchanged) {
  SiteList = {NewSiteRecord()};
  ASSERT_TRUE(SaveSiteList());
  std::vector<uint8_t> expected(612, 0);
  // Port 80 fits in the lowest of its four bytes; the rest stay 0.
  expected[400] = 80;
  std::memcpy(&expected[404], "admin", 5);
  std::memcpy(&expected[504], "tovex", 5);
  EXPECT_EQ(folder_.Read("SITE_LIST_USER.DAT"), expected);

  // The default is looked up at each NewSiteRecord call, so a change shows at once. It is put back
  // for the tests that follow.
  const std::string saved = DefaultSitePassword;
  DefaultSitePassword = "other";
  EXPECT_EQ(FieldText(NewSiteRecord().password), "other");
  DefaultSitePassword = saved;
}

TEST_F(SiteListTest, TextFieldsAreBoundedByTheirWidth) {
  SiteRecord site;
  // No field has a NUL now, so reading must stop at the field's width.
  std::memset(&site, 'x', sizeof(site));
  for (auto& unit : site.name) unit = u'N';
  EXPECT_EQ(FieldText(site.name), std::u16string(100, u'N'));
  EXPECT_EQ(FieldText(site.account), std::string(100, 'x'));
  EXPECT_EQ(FieldText(site.password), std::string(100, 'x'));

  // 150 units are cut to 99, which leaves the last for the NUL.
  SetFieldText(site.host, std::u16string(150, u'h'));
  EXPECT_EQ(FieldText(site.host), std::u16string(99, u'h'));
  EXPECT_EQ(site.host[99], u'\0');
  SetFieldText(site.account, "ab");
  EXPECT_EQ(FieldText(site.account), "ab");
  // The 98 bytes after the short text are cleared too, so nothing of the longer old text reaches
  // the file.
  EXPECT_TRUE(std::all_of(site.account + 2, site.account + 100, [](char c) { return c == 0; }));
}

}  // namespace
