#pragma once
// A program folder of the fuzz run's own, for the readers of files that the
// program keeps beside itself; in memory where the machine offers it, since
// every input is written there.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Process.h"

namespace fuzz {

// Made once; removed with what is in it when the run ends.
inline std::string ProgramFolderForRun() {
  struct Folder {
    std::string path;
    Folder() {
      struct stat shm {};
      path = (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp");
      path += "/ipcam-fuzz-XXXXXX";
      if (!mkdtemp(path.data())) std::abort();
      platform::SetProgramFolder(path);
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static Folder folder;
  return folder.path;
}

inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace fuzz
