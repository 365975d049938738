#include "viewer/SiteList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Process.h"

std::string DefaultSiteAccount = "admin";
std::string DefaultSitePassword = "tovex";

std::vector<SiteRecord> SiteList;

namespace {

constexpr int32_t kNewSitePort = 80;
constexpr char16_t kReplacementUnit = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The lead byte tells the length and each further byte carries 6 bits: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The user file that LoadSiteList could not read, not to be written over.
std::string unreadableUserFile;

std::string SitePath(const char* file) { return platform::ProgramFolder() + "/" + file; }

bool Fail(std::string* error, int code) {
  if (error) *error = std::strerror(code);
  return false;
}

// How far reading one site list file got.
struct FileRead {
  bool missing = false;
  std::string failure;  // empty when the file was read whole
};

FileRead ReadSiteFile(const std::string& path) {
  // Without blocking: a pipe in the file's place must not hold the start.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int code = errno;
    return code == ENOENT ? FileRead{true, {}} : FileRead{false, std::strerror(code)};
  }
  FileRead result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.failure = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    result.failure = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    result.failure = "not a regular file";
  }
  SiteRecord site;
  auto* bytes = reinterpret_cast<uint8_t*>(&site);
  size_t filled = 0;
  while (result.failure.empty()) {
    const ssize_t n = ::read(fd, bytes + filled, sizeof(site) - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.failure = std::strerror(errno);
    } else if (n == 0) {
      break;  // a trailing partial record is dropped
    } else if ((filled += static_cast<size_t>(n)) == sizeof(site)) {
      SiteList.push_back(site);
      filled = 0;
    }
  }
  ::close(fd);
  return result;
}

// write may take only part of the data, so the rest is offered again; an interrupted call is
// simply repeated.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, yet the caller reports errno.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SiteRecord NewSiteRecord() {
  SiteRecord site;
  // Clears the spare byte and the unused ends of the text fields too, since the whole record goes
  // to disk.
  std::memset(&site, 0, sizeof(site));
  site.port = kNewSitePort;
  SetFieldText(site.account, DefaultSiteAccount);
  SetFieldText(site.password, DefaultSitePassword);
  return site;
}

std::optional<size_t> SelectedSiteIndex(int selection) {
  const size_t index = selection <= 0 ? 0 : static_cast<size_t>(selection);
  // Also covers an empty list, where even index 0 is out of range.
  if (index >= SiteList.size()) return std::nullopt;
  return index;
}

bool LoadSiteList(SiteListProblem* problem) {
  unreadableUserFile.clear();
  const std::string userPath = SitePath(kUserSiteFile);
  std::string path = userPath;
  FileRead read = ReadSiteFile(path);
  if (read.missing) {
    path = SitePath(kPresetSiteFile);
    read = ReadSiteFile(path);
  }
  if (read.missing) {
    SiteList.clear();
    return true;
  }
  if (read.failure.empty()) return true;
  const bool userFile = path == userPath;
  if (userFile) unreadableUserFile = path;
  if (problem) *problem = SiteListProblem{path, read.failure, userFile};
  return false;
}

bool SaveSiteList(std::string* error) {
  const std::string path = SitePath(kUserSiteFile);
  if (!unreadableUserFile.empty() && unreadableUserFile == path) {
    if (error) *error = path + " could not be read at start and is kept as it is";
    return false;
  }
  std::string temporary = path + ".XXXXXX";
  // Created readable and writable by the owner only: the passwords are plain.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return Fail(error, errno);

  const auto* bytes = reinterpret_cast<const uint8_t*>(SiteList.data());
  bool ok = WriteAll(fd, bytes, SiteList.size() * sizeof(SiteRecord)) && ::fsync(fd) == 0;
  int code = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return Fail(error, code);
  }
  // Make the rename itself durable; a failure here leaves a complete file.
  const int folder = ::open(platform::ProgramFolder().c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

namespace {

// The character that starts at bytes[i] and its length in bytes; a length of
// 0 for a byte that is no part of a character.
std::pair<char32_t, size_t> Utf8CharAt(std::string_view bytes, size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length; ++k) {
    const auto next = i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0;
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)))
    return {0, 0};
  return {c, length};
}

}  // namespace

std::u16string Utf16OfField(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto [c, length] = Utf8CharAt(bytes, i);
    if (length == 0) {
      out += kReplacementUnit;
    } else if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += std::max<size_t>(length, 1);
  }
  return out;
}

std::string_view Utf8BytesCut(std::string_view bytes, size_t maxBytes) {
  size_t end = 0;
  while (end < bytes.size()) {
    const size_t length = std::max<size_t>(Utf8CharAt(bytes, end).second, 1);
    if (end + length > maxBytes) break;
    end += length;
  }
  return bytes.substr(0, end);
}

std::u16string_view Utf16Cut(std::u16string_view text, size_t maxUnits) {
  size_t n = std::min(text.size(), maxUnits);
  if (n < text.size() && n > 0 && IsHighSurrogate(text[n - 1]) && IsLowSurrogate(text[n])) --n;
  return text.substr(0, n);
}

std::string Utf8Cut(std::u16string_view text, size_t maxBytes, char32_t lone) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Joins a pair into one character, so that it is written as 4 bytes and is kept or dropped
      // as a whole.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      c = lone;
    }
    std::string bytes;
    AppendUtf8(bytes, c);
    // Ends at the first character that does not fit, even if a shorter one later would, so the
    // result is a true beginning of the text.
    if (out.size() + bytes.size() > maxBytes) break;
    out += bytes;
  }
  return out;
}
