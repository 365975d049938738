/*
 * Pins down how query text is built and how numbers and fixed-width fields are read and written.
 * AppendQueryValue appends to the caller's string and answers with a bool, while QueryBuilder
 * chains items and reports a refusal later, through Ok or Result. The parsers return an empty
 * optional for text they refuse. The tests share no state, so they can run in any order.
 */
#include "camera/commands/QueryText.h"

#include <gtest/gtest.h>

#include <string>

#include "camera/commands/IPCamCommandRecords.h"

namespace {

TEST(QueryTextTest, PercentEncodesBytesThatWouldSplitOrEndAValue) {
  struct Case {
    std::string value;
    std::string encoded;
  } cases[] = {
      {"Gate", "Gate"},
      {"cam-1_a.b~(x)", "cam-1_a.b~(x)"},
      {"192.168.0.1:80/path", "192.168.0.1:80/path"},
      {"a&b", "a%26b"},
      {"k=v", "k%3Dv"},
      {"x#y", "x%23y"},
      {"100%", "100%25"},
      {"a+b c", "a%2Bb%20c"},
      {"line\r\nHost: evil", "line%0D%0AHost:%20evil"},
      {"\"<>", "%22%3C%3E"},
      {"\xE9t\xE9", "%E9t%E9"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(ipcam::AppendQueryValue(out, c.value)) << c.value;
    EXPECT_EQ(out, c.encoded) << c.value;
  }
}

TEST(QueryTextTest, RefusesOtherControlCharacters) {
  // The last value needs its explicit length of 3, since a plain literal would end at the NUL and
  // leave just "a".
  for (std::string value : {std::string("a\tb"), std::string("a\x01"), std::string("\x7F"),
                            std::string("a\0b", 3)}) {
    // Filled beforehand, so that a partial append before the refusal would show.
    std::string out = "kept";
    EXPECT_FALSE(ipcam::AppendQueryValue(out, value));
    EXPECT_EQ(out, "kept");
    ipcam::QueryBuilder builder;
    builder.Add("Name=", value);
    EXPECT_EQ(builder.Result(), IPCAM_CMD_PARAM_ER);
  }
}

TEST(QueryTextTest, BuilderJoinsItemsSkipsEmptyOnesAndRefusesOverLongQueries) {
  ipcam::QueryBuilder builder;
  // B= is dropped with its empty value, C= stays because Add keeps empty ones, and AddWord leaves
  // the & unencoded.
  builder.AddIfNotEmpty("A=", "1").AddIfNotEmpty("B=", "").Add("C=", "").AddWord("D=", "x&y");
  EXPECT_EQ(builder.Text(), "A=1&C=&D=x&y");
  EXPECT_EQ(builder.Result(), 0);

  // "A=12345678" is exactly 10 characters and still fits; "&B=1" would make it 14.
  ipcam::QueryBuilder limited(10);
  limited.Add("A=", "12345678");
  EXPECT_TRUE(limited.Ok());
  limited.Add("B=", "1");
  EXPECT_EQ(limited.Result(), IPCAM_CMD_PARAM_ER);
  // Encoding counts: three bytes per encoded byte.
  ipcam::QueryBuilder encoded(10);
  // "A=" and three times "%26" come to 11 characters, one over the limit.
  encoded.Add("A=", "&&&");
  EXPECT_FALSE(encoded.Ok());
}

TEST(QueryTextTest, ReadsLeadingIntegersWithinThirtyTwoBits) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"42", 42},          {"  -7x", -7},         {"+3", 3},
      {"12abc", 12},       {"", std::nullopt},    {"abc", std::nullopt},
      {"-", std::nullopt}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"\r\n\v\f 5", 5},   {"\n-8", -8},         {"\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ipcam::ParseLeadingInt(c.text), c.value) << c.text;
  // Unlike ParseLeadingInt, this gives 0 for text without a number, so the caller can't tell it
  // from a real "0".
  EXPECT_EQ(ipcam::LeadingInt("junk"), 0);
}

TEST(QueryTextTest, FixedPositionDigitsMustAllBeDigits) {
  EXPECT_EQ(ipcam::ParseDigits("0128"), 128);
  EXPECT_EQ(ipcam::ParseDigits("000"), 0);
  for (std::string_view bad : {std::string_view(""), std::string_view("-12"), std::string_view(" 12"),
                               std::string_view("1 2"), std::string_view("12a"),
                               std::string_view("\0\0\0", 3)})
    EXPECT_EQ(ipcam::ParseDigits(bad), std::nullopt) << bad;
}

TEST(QueryTextTest, FieldsAreReadWithinTheirWidthAndNumbersAreNeverCut) {
  char full[4] = {'a', 'b', 'c', 'd'};  // no NUL
  EXPECT_EQ(ipcam::FieldText(full), "abcd");

  char field[4] = "xy";
  // Three characters and the NUL fill the four bytes; 1000 and -100 would need five, and a refusal
  // keeps the old text.
  EXPECT_TRUE(ipcam::SetFieldNumber(field, 123));
  EXPECT_STREQ(field, "123");
  EXPECT_FALSE(ipcam::SetFieldNumber(field, 1000));
  EXPECT_FALSE(ipcam::SetFieldNumber(field, -100));
  EXPECT_STREQ(field, "123");
  EXPECT_TRUE(ipcam::SetFieldNumber(field, -99));
  EXPECT_STREQ(field, "-99");

  // The same four letters are refused here but cut to three by SetField.
  EXPECT_FALSE(ipcam::SetFieldExact(field, "long"));
  ipcam::SetField(field, "long");
  EXPECT_STREQ(field, "lon");
  ipcam::SetField(field, std::string_view());
  EXPECT_STREQ(field, "");
}

}  // namespace
