#pragma once
// The library's process-wide settings, read once from the configuration
// file by IPCamInit before any camera exists and only read afterwards.

#include <cstdint>
#include <string>

namespace ipcam {

inline constexpr int32_t kDefaultPingTimeout = 6000;
inline constexpr int32_t kDefaultGetTimeout = 7000;
inline constexpr int32_t kDefaultSetTimeout = 7000;

extern bool Ping_Enable;
extern int32_t Ping_Timeout;
extern int32_t Get_Timeout;  // receive time-out, ms
extern int32_t Set_Timeout;  // send time-out, ms
extern bool UsePCTime;
// Host names of the two dynamic-DNS look-up servers; empty: not used.
extern std::string DDNS_Server1;
extern std::string DDNS_Server2;

// Restores every setting to its default and empties the look-up servers'
// address cache.
void ResetConfiguration();
// Reads "IPCamconfig.txt" from the program's folder. Returns 1.
int ReadConfiguration();
// The same rules over a text already in memory (the file's first 1,023 bytes).
void ApplyConfigurationText(const char* text);

}  // namespace ipcam
