#pragma once
// Text helpers shared by the command sets of both device families: bounded
// reads of fixed-width record fields, query strings with a length limit and
// with user-given values percent-encoded, and number reading and writing
// that checks digits and field widths.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ipcam {

// Longest query (the text after "?") a command sends. Together with the
// path, the request line and the credentials line it stays well inside the
// HTTP client's 2,048-byte request buffer.
inline constexpr size_t kQueryLimit = 1536;

// The NUL-terminated text of a fixed-width field, never reading past the
// width (a field filled to its last byte yields all of it).
std::string_view FieldText(const char* field, size_t width);
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// Copies text into a field, cut to width less one and NUL-terminated.
void SetField(char* field, size_t width, std::string_view text);
template <size_t N>
void SetField(char (&field)[N], std::string_view text) {
  SetField(field, N, text);
}

// Copies text into a field only when it fits whole (width less one);
// false, with the field untouched, when it does not.
bool SetFieldExact(char* field, size_t width, std::string_view text);
template <size_t N>
bool SetFieldExact(char (&field)[N], std::string_view text) {
  return SetFieldExact(field, N, text);
}

// Writes a number's decimal text into a field; false (field untouched) when
// the text does not fit, so that no number is silently cut.
bool SetFieldNumber(char* field, size_t width, int64_t value);
template <size_t N>
bool SetFieldNumber(char (&field)[N], int64_t value) {
  return SetFieldNumber(field, N, value);
}

// True for bytes that a query value may not carry at all: control
// characters other than CR and LF (which are percent-encoded), and DEL.
bool IsRefusedQueryByte(unsigned char byte);

// Appends value percent-encoded: every byte that could end or split the
// value ("&", "=", "#", "%", "+", space, CR, LF, quotes, brackets and bytes
// of 128 and above) becomes %XX; plain text is appended unchanged. False
// (nothing appended) when the value holds a refused byte.
bool AppendQueryValue(std::string& out, std::string_view value);

// Builds a query of key=value items joined by "&". Keys and composed words
// are the code's own and go out as they are; values that came from a user
// are percent-encoded. The first fault (a refused byte, a query beyond the
// limit) sticks and makes Result() IPCAM_CMD_PARAM_ER.
class QueryBuilder {
 public:
  explicit QueryBuilder(size_t limit = kQueryLimit) : limit_(limit) {}

  // keyWord ends in "=". Appends "&" before it unless the query is empty.
  QueryBuilder& Add(std::string_view keyWord, std::string_view userValue);
  // The same, skipped when the value is empty.
  QueryBuilder& AddIfNotEmpty(std::string_view keyWord, std::string_view userValue);
  // A key with a value that the code composed itself (a number, a word).
  QueryBuilder& AddWord(std::string_view keyWord, std::string_view word);
  // Text composed by the code, appended as it stands (no separator added).
  QueryBuilder& AppendRaw(std::string_view text);

  bool Ok() const { return ok_; }
  // 0, or IPCAM_CMD_PARAM_ER after a fault.
  int32_t Result() const;
  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }

 private:
  void Separate();
  void CheckLimit();

  size_t limit_;
  std::string text_;
  bool ok_ = true;
};

// The leading decimal integer of a text: optional blanks, an optional sign,
// then digits. Empty when there are no digits or the number does not fit 32
// bits.
std::optional<int32_t> ParseLeadingInt(std::string_view text);
// The same, 0 when there is no number.
int32_t LeadingInt(std::string_view text);
// A text made only of decimal digits (no sign, no blanks), for numbers at
// fixed positions; empty for anything else or a number beyond 32 bits.
std::optional<int32_t> ParseDigits(std::string_view text);

}  // namespace ipcam
