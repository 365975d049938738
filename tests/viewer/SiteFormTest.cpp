#include "viewer/SiteForm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A new site with a host, as OK takes it.
SiteRecord Camera() {
  SiteRecord site = NewSiteRecord();
  SetFieldText(site.host, u"cam.local");
  return site;
}

// Leading blanks and a plus sign are accepted, and the value must lie in 1 to 65535. Overlong
// digits have to be refused, not wrapped into range.
TEST(SiteFormTest, PortTextIsItsLeadingNumberWhenThatIsAPort) {
  const struct {
    std::u16string text;
    std::optional<int32_t> port;
  } cases[] = {
      {u"80", 80},
      {u"8080x", 8080},  // trailing text is ignored
      {u" \t+443", 443},
      {u"00080", 80},
      {u"65535", 65535},
      {u"1", 1},
      {u"x80", std::nullopt},
      {u"", std::nullopt},
      {u"0", std::nullopt},
      {u"-80", std::nullopt},
      {u"65536", std::nullopt},
      {u"4294967376", std::nullopt},  // 80 after a 32-bit wrap
      {u"99999999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(ParsePortText(c.text), c.port);
  }
}

TEST(SiteFormTest, NoHostOrNoPortLeavesTheRecordAsItWasAndNamesTheBox) {
  const struct {
    std::u16string host, port;
    SiteFormBox refused;
  } cases[] = {
      {u"", u"80", SiteFormBox::kHost},
      {u" \t ", u"80", SiteFormBox::kHost},
      {u"cam", u"70000", SiteFormBox::kPort},
      {u"", u"70000", SiteFormBox::kHost},  // the box above comes first
  };
  for (const auto& c : cases) {
    SiteRecord site = NewSiteRecord();
    const SiteRecord before = site;
    SiteForm form = FormOfSite(site);
    form.name = u"changed";
    form.host = c.host;
    form.port = c.port;
    SiteFormBox refused = SiteFormBox::kNone;
    EXPECT_FALSE(ReadSiteForm(form, site, &refused));
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(std::memcmp(&site, &before, sizeof site), 0);
  }
}

TEST(SiteFormTest, ListsButtonsAndTheirStoredValues) {
  SiteRecord site = Camera();
  site.streamIndex = 20;
  site.protocolType = 200;
  site.videoSize = 7;
  site.rotation = 9;
  SiteForm form = FormOfSite(site);
  EXPECT_EQ(form.streamRow, 4);
  EXPECT_EQ(form.protocolRow, 2);
  EXPECT_EQ(form.sizeButton, 0);  // Small shows for any size out of range ...
  EXPECT_TRUE(form.rotation);
  ASSERT_TRUE(ReadSiteForm(form, site));
  EXPECT_EQ(site.streamIndex, 4);
  EXPECT_EQ(site.protocolType, 2);
  EXPECT_EQ(site.videoSize, 7);  // ... but only a click changes it
  EXPECT_EQ(site.rotation, 1);

  // No selection is read as the byte 255.
  form.streamRow = -1;
  form.protocolRow = -1;
  ASSERT_TRUE(ReadSiteForm(form, site));
  EXPECT_EQ(site.streamIndex, 15);
  EXPECT_EQ(site.protocolType, 3);

  for (int size = 0; size < 3; ++size) {
    site.videoSize = size;
    EXPECT_EQ(FormOfSite(site).sizeButton, size);
  }
  EXPECT_EQ(StreamRowText(15), u"16");
  EXPECT_EQ(ProtocolRowText(0), u"Auto");
  EXPECT_EQ(ProtocolRowText(5), u"Type 5");
}

TEST(SiteFormTest, TextsAreCutToTheirFieldsInWholeCharacters) {
  SiteRecord site = NewSiteRecord();
  SiteForm form = FormOfSite(site);
  form.name = std::u16string(150, u'n');
  // 98 units and a pair make 100, one more than the 99 that fit, so the pair goes as a whole and
  // 98 remain.
  form.host = std::u16string(98, u'h') + u"\U0001F600";  // the pair would straddle the cut
  form.account = std::u16string(150, u'a');
  form.password = std::u16string(60, u'\u00e9');  // 2 bytes each
  ASSERT_TRUE(ReadSiteForm(form, site));
  EXPECT_EQ(FieldText(site.name), std::u16string(99, u'n'));
  EXPECT_EQ(FieldText(site.host), std::u16string(98, u'h'));
  EXPECT_EQ(FieldText(site.account), std::string(99, 'a'));
  EXPECT_EQ(site.account[99], '\0');
  EXPECT_EQ(FieldText(site.password).size(), 98u);
  EXPECT_EQ(Utf16OfField(FieldText(site.password)), std::u16string(49, u'\u00e9'));
}

TEST(SiteFormTest, EightBitTexts) {
  EXPECT_EQ(Utf16OfField("K\xc3\xa9\xf0\x9f\x98\x80"), u"K\u00e9\U0001F600");
  // What is no UTF-8 shows as replacement characters, one a byte.
  EXPECT_EQ(Utf16OfField("a\xe9z\xc0\xaf\xed\xa0\x80"), u"a\ufffdz\ufffd\ufffd\ufffd\ufffd\ufffd");
  EXPECT_EQ(Utf8Cut(u"a\U0001F600", 4), "a");
  EXPECT_EQ(Utf8Cut(u"a\U0001F600", 5), "a\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8Cut(u"\xd800x", 10), "\xef\xbf\xbdx");

  // A box left as it was filled keeps the stored bytes; a changed one is UTF-8.
  SiteRecord site = Camera();
  SetFieldText(site.account, "J\xf6rg");
  SetFieldText(site.password, "p\xe4ss");
  SiteForm form = FormOfSite(site);
  form.password = u"p\u00e4ss";
  ASSERT_TRUE(ReadSiteForm(form, site));
  EXPECT_EQ(FieldText(site.account), "J\xf6rg");
  EXPECT_EQ(FieldText(site.password), "p\xc3\xa4ss");
}

TEST(SiteFormTest, UntouchedFieldWithoutItsNulGetsOneOnOk) {
  // A list written elsewhere may fill a field to its end. Kept as it is, each
  // is cut to 99 bytes in whole characters: a two-byte character that would
  // straddle the cut goes, a byte that is no UTF-8 counts as one.
  const struct {
    std::string stored;
    std::string saved;
  } cases[] = {
      {std::string(100, 'a'), std::string(99, 'a')},
      {std::string(98, 'a') + "\xc3\xa9", std::string(98, 'a')},
      {std::string(97, 'a') + "\xe9\xe9\xe9", std::string(97, 'a') + "\xe9\xe9"},
  };
  for (const auto& c : cases) {
    SiteRecord site = Camera();
    std::memcpy(site.account, c.stored.data(), sizeof site.account);
    std::memcpy(site.password, c.stored.data(), sizeof site.password);
    ASSERT_TRUE(ReadSiteForm(FormOfSite(site), site));
    EXPECT_EQ(FieldText(site.account), c.saved);
    EXPECT_EQ(FieldText(site.password), c.saved);
    EXPECT_EQ(site.account[99], '\0');
    EXPECT_EQ(site.password[99], '\0');
  }
}

TEST(SiteFormTest, SelectionStandsForTheFirstSiteUnlessItNamesAnother) {
  SiteList.clear();
  EXPECT_EQ(SelectedSiteIndex(-1), std::nullopt);
  EXPECT_EQ(SelectedSiteIndex(0), std::nullopt);
  SiteList.assign(3, NewSiteRecord());
  const struct {
    int selection;
    // Any negative selection means the first site, while an index at or past the end gives none.
    std::optional<size_t> index;
  } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, std::nullopt}, {-7, 0}};
  for (const auto& c : cases) EXPECT_EQ(SelectedSiteIndex(c.selection), c.index) << c.selection;
  SiteList.clear();
}

}  // namespace
