#pragma once
// The user's sites and the two site list files in the program's folder:
// records of 612 bytes one after another, little-endian, no header.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The video sizes of a site: the resolution class asked of the device.
enum VideoSize : int32_t { kVideoSmall = 0, kVideoMiddle = 1, kVideoBig = 2, kVideoSizeCount = 3 };

struct SiteRecord {
  char16_t name[100];  // UTF-16LE, up to the first NUL or the field's end
  char16_t host[100];  // host name or dotted IPv4 address
  int32_t port;        // HTTP port
  char account[100];   // 8-bit text
  char password[100];  // 8-bit text, plain (the file format requires it)
  int32_t videoSize;   // a VideoSize; another value stays as read
  uint8_t rotation;    // 0 upright, else turned
  uint8_t streamIndex; // 0 to 15: stream streamIndex + 1
  uint8_t protocolType;
  uint8_t spare;       // kept as read
};
static_assert(std::endian::native == std::endian::little, "site records are stored as they lie in memory");
static_assert(sizeof(SiteRecord) == 612);
static_assert(offsetof(SiteRecord, name) == 0);
static_assert(offsetof(SiteRecord, host) == 200);
static_assert(offsetof(SiteRecord, port) == 400);
static_assert(offsetof(SiteRecord, account) == 404);
static_assert(offsetof(SiteRecord, password) == 504);
static_assert(offsetof(SiteRecord, videoSize) == 604);
static_assert(offsetof(SiteRecord, rotation) == 608);
static_assert(offsetof(SiteRecord, streamIndex) == 609);
static_assert(offsetof(SiteRecord, protocolType) == 610);
static_assert(offsetof(SiteRecord, spare) == 611);

// A field's text up to its first NUL or its end, never further.
template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != u'\0') ++n;
  return std::u16string(field, n);
}
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

// Stores text cut to N - 1 units so the field keeps its NUL; the rest of the
// field is cleared.
template <size_t N>
void SetFieldText(char16_t (&field)[N], const std::u16string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : u'\0';
}
template <size_t N>
void SetFieldText(char (&field)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}

// The 8-bit texts are UTF-8. Utf16OfField reads each byte that is no part
// of a character as U+FFFD; Utf8Cut keeps the whole characters that fit in
// maxBytes and writes a lone surrogate as the character lone.
std::u16string Utf16OfField(std::string_view bytes);
std::string Utf8Cut(std::u16string_view text, size_t maxBytes, char32_t lone = 0xFFFD);
// The same cuts of text as it is: bytes to at most maxBytes without parting
// a character (a byte that is no part of one counts as one of its own), and
// UTF-16 text to at most maxUnits without parting a surrogate pair.
std::string_view Utf8BytesCut(std::string_view bytes, size_t maxBytes);
std::u16string_view Utf16Cut(std::u16string_view text, size_t maxUnits);

// Settings: the account and password that a new site starts with.
extern std::string DefaultSiteAccount;
extern std::string DefaultSitePassword;

inline constexpr char kUserSiteFile[] = "SITE_LIST_USER.DAT";
inline constexpr char kPresetSiteFile[] = "SITE_LIST.DAT";

// A new site: all zeros, port 80, the default account and password.
SiteRecord NewSiteRecord();

// The user's sites, in the files' order. The user-interface thread alone
// loads, changes and saves it.
extern std::vector<SiteRecord> SiteList;

// The site that a list box selection stands for: the first one for a
// selection of 0 or less (none, -1, included), else the one at its position;
// empty when the list has no such site.
std::optional<size_t> SelectedSiteIndex(int selection);

// A site list file that is there but could not be read.
struct SiteListProblem {
  std::string path;
  std::string reason;
  bool userFile = false;
};

// Appends the records of the user file or, only when there is no user file,
// of the preset file; a trailing partial record is dropped. False, with the
// file and the reason in *problem when given, when the file to read could not
// be read whole (what came before the failure stays in SiteList). A user file
// that could not be read is never written over in this run: SaveSiteList
// refuses, so that the sites in it are not lost.
bool LoadSiteList(SiteListProblem* problem = nullptr);

// Writes all of SiteList as the user file, readable by its owner only. The
// old file is replaced only once the new one is completely on disk, so a
// failed save keeps it. False (with the reason in *error when given) when
// the list could not be saved or the user file was not to be written over.
bool SaveSiteList(std::string* error = nullptr);
