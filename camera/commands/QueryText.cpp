/*
 * Reads and writes fixed-width text fields, builds query strings and parses decimal numbers.
 * Numbers and whole-or-nothing copies go through SetFieldExact, which checks the width and then
 * leaves the copying to SetField. QueryBuilder collects its text in one string and remembers the
 * first fault, after which its append calls do nothing; a caller chains them and then checks
 * Result() before using Text(), since a failed query can hold a partial item. LeadingInt is
 * ParseLeadingInt with 0 in place of no number.
 */
#include "camera/commands/QueryText.h"

#include <charconv>
#include <cstring>

#include "camera/commands/IPCamCommandRecords.h"

namespace ipcam {

std::string_view FieldText(const char* field, size_t width) {
  if (!field || width == 0) return {};
  return std::string_view(field, strnlen(field, width));
}

void SetField(char* field, size_t width, std::string_view text) {
  if (!field || width == 0) return;
  // Width is at least 1 here, so width - 1 cannot wrap; a width of 4 keeps 3 bytes and the
  // terminator.
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  // An empty view may carry a null pointer, which memcpy must not see.
  if (n > 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

bool SetFieldExact(char* field, size_t width, std::string_view text) {
  if (!field || width == 0 || text.size() > width - 1) return false;
  SetField(field, width, text);
  return true;
}

bool SetFieldNumber(char* field, size_t width, int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so 24 suffice.
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof(digits), value);
  if (error != std::errc()) return false;
  return SetFieldExact(field, width, std::string_view(digits, static_cast<size_t>(end - digits)));
}

bool IsRefusedQueryByte(unsigned char byte) {
  if (byte == '\r' || byte == '\n') return false;
  return byte < 0x20 || byte == 0x7F;
}

namespace {
// Bytes that pass unencoded: letters, digits and the punctuation that
// neither ends nor splits a query value.
bool IsPlainQueryByte(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
    return true;
  switch (byte) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '\'': case '(': case ')':
    case '*': case ',': case ';': case ':': case '@': case '/': case '?':
      return true;
    default:
      return false;
  }
}
}  // namespace

bool AppendQueryValue(std::string& out, std::string_view value) {
  // The whole value is checked before the first append, which is what leaves out unchanged on
  // refusal.
  for (unsigned char byte : value)
    if (IsRefusedQueryByte(byte)) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char byte : value) {
    if (IsPlainQueryByte(byte)) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back('%');
      // The byte is unsigned, so both indexes stay within 0 to 15: & is 0x26 and becomes %26.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return true;
}

void QueryBuilder::Separate() {
  if (!text_.empty()) text_.push_back('&');
}

void QueryBuilder::CheckLimit() {
  // Runs after the append, so the text can already be past the limit when the fault is set;
  // exactly the limit passes.
  if (text_.size() > limit_) ok_ = false;
}

QueryBuilder& QueryBuilder::Add(std::string_view keyWord, std::string_view userValue) {
  if (!ok_) return *this;
  Separate();
  text_.append(keyWord);
  if (!AppendQueryValue(text_, userValue)) ok_ = false;
  CheckLimit();
  return *this;
}

QueryBuilder& QueryBuilder::AddIfNotEmpty(std::string_view keyWord, std::string_view userValue) {
  if (userValue.empty()) return *this;
  return Add(keyWord, userValue);
}

QueryBuilder& QueryBuilder::AddWord(std::string_view keyWord, std::string_view word) {
  if (!ok_) return *this;
  Separate();
  text_.append(keyWord);
  text_.append(word);
  CheckLimit();
  return *this;
}

QueryBuilder& QueryBuilder::AppendRaw(std::string_view text) {
  if (!ok_) return *this;
  text_.append(text);
  CheckLimit();
  return *this;
}

int32_t QueryBuilder::Result() const { return ok_ ? 0 : IPCAM_CMD_PARAM_ER; }

std::optional<int32_t> ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  // The blanks that strtol skips in the C locale.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t first = i;
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    // Lets 2147483648 through for the sake of -2147483648; the range check after the sign rejects
    // the positive one. Stopping here also keeps a long run of digits from overflowing value.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
    ++i;
  }
  if (i == first) return std::nullopt;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t LeadingInt(std::string_view text) { return ParseLeadingInt(text).value_or(0); }

std::optional<int32_t> ParseDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit, so value stays far below the 64-bit limit however long the text is.
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

}  // namespace ipcam
