// Reads arbitrary bytes as the configuration file, through the file in the
// program's folder as the library reads it at start.

#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "camera/Configuration.h"
#include "platform/Process.h"
#include "tests/fuzz/FuzzFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = fuzz::ProgramFolderForRun();
  const std::string path = folder + "/IPCamconfig.txt";
  if (!fuzz::WriteFile(path, data, size)) std::abort();
  ipcam::ResetConfiguration();
  if (ipcam::ReadConfiguration() != 1) __builtin_trap();
  // Time-outs are never taken shorter than a device can answer in.
  for (int32_t timeout : {ipcam::Ping_Timeout, ipcam::Get_Timeout, ipcam::Set_Timeout})
    if (timeout < 100) __builtin_trap();
  for (const std::string* name : {&ipcam::DDNS_Server1, &ipcam::DDNS_Server2}) {
    if (name->size() > 127) __builtin_trap();
    if (!name->empty() && (std::isspace(static_cast<unsigned char>(name->front())) ||
                           std::isspace(static_cast<unsigned char>(name->back()))))
      __builtin_trap();
  }
  return 0;
}
