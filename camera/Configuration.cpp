#include "camera/Configuration.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "camera/NameResolution.h"
#include "platform/Process.h"

namespace ipcam {

bool Ping_Enable = false;
int32_t Ping_Timeout = kDefaultPingTimeout;
int32_t Get_Timeout = kDefaultGetTimeout;
int32_t Set_Timeout = kDefaultSetTimeout;
bool UsePCTime = true;
std::string DDNS_Server1;
std::string DDNS_Server2;

namespace {

constexpr size_t kTextLimit = 1023;
constexpr size_t kNumberDigits = 19;
constexpr size_t kServerNameLimit = 127;
// Shorter time-outs are taken for typing slips: 0 would make the socket
// options wait for ever, and a few milliseconds no device can answer in.
constexpr int32_t kShortestTimeout = 100;
constexpr const char* kEnd = "<E>";

// Leading blanks, an optional sign, then digits up to the first other
// character; no digits give 0. Clamped to 32 bits.
int64_t ReadDecimal(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < length && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return value;
}

// The text between the key and the first "<E>" after it; null when the key
// or the end mark is missing.
const char* ValueUpToEnd(const char* text, const char* key, size_t* length) {
  const char* found = std::strstr(text, key);
  if (!found) return nullptr;
  const char* value = found + std::strlen(key);
  const char* end = std::strstr(value, kEnd);
  if (!end) return nullptr;
  *length = size_t(end - value);
  return value;
}

// The letter right after the key, or NUL when the key is missing or ends
// the text.
bool LetterAfter(const char* text, const char* key, char* letter) {
  const char* found = std::strstr(text, key);
  if (!found) return false;
  *letter = found[std::strlen(key)];
  return true;
}

void ReadServerName(const char* text, const char* key, std::string* name) {
  size_t length = 0;
  const char* value = ValueUpToEnd(text, key, &length);
  if (!value) return;
  size_t begin = 0;
  while (begin < length && std::isspace(static_cast<unsigned char>(value[begin]))) ++begin;
  // Cut before the blanks at the end are trimmed, so that a cut name does
  // not end in a blank.
  length = begin + std::min(length - begin, kServerNameLimit);
  while (length > begin && std::isspace(static_cast<unsigned char>(value[length - 1]))) --length;
  name->assign(value + begin, length - begin);
}

}  // namespace

void ResetConfiguration() {
  Ping_Enable = false;
  Ping_Timeout = kDefaultPingTimeout;
  Get_Timeout = kDefaultGetTimeout;
  Set_Timeout = kDefaultSetTimeout;
  UsePCTime = true;
  DDNS_Server1.clear();
  DDNS_Server2.clear();
  ClearLookupServerCache();
}

void ApplyConfigurationText(const char* source) {
  if (!source) return;
  char text[kTextLimit + 1] = {};
  std::strncpy(text, source, kTextLimit);

  char letter = 0;
  if (LetterAfter(text, "Ping_Enable=", &letter)) Ping_Enable = letter == 'y' || letter == 'Y';

  struct NumberKey {
    const char* key;
    int32_t* value;
    int32_t fallback;
  };
  const NumberKey numbers[] = {
      {"Ping_Timeout=", &Ping_Timeout, kDefaultPingTimeout},
      {"Get_Timeout=", &Get_Timeout, kDefaultGetTimeout},
      {"Set_Timeout=", &Set_Timeout, kDefaultSetTimeout},
  };
  for (const NumberKey& number : numbers) {
    size_t length = 0;
    const char* value = ValueUpToEnd(text, number.key, &length);
    if (!value) continue;
    int64_t read = ReadDecimal(value, std::min(length, kNumberDigits));
    if (read < 0) break;  // a negative number ends the numeric keys
    *number.value = read < kShortestTimeout ? number.fallback : int32_t(read);
  }

  if (LetterAfter(text, "UsePCTime=", &letter)) UsePCTime = !(letter == 'n' || letter == 'N');

  ReadServerName(text, "DDNS_Server1=", &DDNS_Server1);
  ReadServerName(text, "DDNS_Server2=", &DDNS_Server2);
}

int ReadConfiguration() {
  const std::string path = platform::ProgramFolder() + "/IPCamconfig.txt";
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char text[kTextLimit + 1] = {};
    size_t n = std::fread(text, 1, kTextLimit, file);
    std::fclose(file);
    text[n] = '\0';
    ApplyConfigurationText(text);
  }
  ClearLookupServerCache();
  return 1;
}

}  // namespace ipcam
