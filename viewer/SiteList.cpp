#include "viewer/SiteList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Process.h"

std::string DefaultSiteAccount = "admin";
std::string DefaultSitePassword = "tovex";

std::vector<SiteRecord> SiteList;

namespace {

constexpr int32_t kNewSitePort = 80;

std::string SitePath(const char* file) { return platform::ProgramFolder() + "/" + file; }

bool Fail(std::string* error, int code) {
  if (error) *error = std::strerror(code);
  return false;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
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
  std::memset(&site, 0, sizeof(site));
  site.port = kNewSitePort;
  SetFieldText(site.account, DefaultSiteAccount);
  SetFieldText(site.password, DefaultSitePassword);
  return site;
}

std::optional<size_t> SelectedSiteIndex(int selection) {
  const size_t index = selection <= 0 ? 0 : static_cast<size_t>(selection);
  if (index >= SiteList.size()) return std::nullopt;
  return index;
}

void LoadSiteList() {
  std::FILE* file = std::fopen(SitePath(kUserSiteFile).c_str(), "rb");
  if (!file) file = std::fopen(SitePath(kPresetSiteFile).c_str(), "rb");
  if (!file) {
    SiteList.clear();
    return;
  }
  SiteRecord site;
  while (std::fread(&site, 1, sizeof(site), file) == sizeof(site)) SiteList.push_back(site);
  std::fclose(file);
}

bool SaveSiteList(std::string* error) {
  const std::string path = SitePath(kUserSiteFile);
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
