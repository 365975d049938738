// Reads arbitrary bytes as a site list file, then saves the list and reads
// it back: the first byte says whether the bytes are the user's file or the
// preset file (with no user file), the rest is the file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzFolder.h"
#include "viewer/SiteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string folder = fuzz::ProgramFolderForRun();
  const std::string user = folder + "/" + kUserSiteFile;
  const std::string preset = folder + "/" + kPresetSiteFile;
  ::unlink(user.c_str());
  ::unlink(preset.c_str());
  const bool asPreset = (data[0] & 1) != 0;
  if (!fuzz::WriteFile(asPreset ? preset : user, data + 1, size - 1)) std::abort();

  SiteList.clear();
  LoadSiteList();
  const size_t file = size - 1;
  if (SiteList.size() != file / sizeof(SiteRecord)) __builtin_trap();
  if (!SiteList.empty() && std::memcmp(SiteList.data(), data + 1, SiteList.size() * sizeof(SiteRecord)) != 0)
    __builtin_trap();
  // Every field is read up to its first NUL or its end, never further.
  for (const SiteRecord& site : SiteList) {
    if (FieldText(site.name).size() > 100 || FieldText(site.host).size() > 100 ||
        FieldText(site.account).size() > 100 || FieldText(site.password).size() > 100)
      __builtin_trap();
  }

  // What was read is what is written: the whole records, byte for byte.
  const std::vector<SiteRecord> loaded = SiteList;
  if (!SaveSiteList()) std::abort();
  SiteList.clear();
  LoadSiteList();
  if (SiteList.size() != loaded.size() ||
      (!loaded.empty() && std::memcmp(SiteList.data(), loaded.data(), loaded.size() * sizeof(SiteRecord)) != 0))
    __builtin_trap();
  return 0;
}
