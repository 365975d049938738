#pragma once
// The site editor's controls as plain values, and the rules that carry a
// SiteRecord into them and back: which entry of each list, which size
// button, and how every text is cut to its field.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/SiteList.h"

struct SiteForm {
  std::u16string name;
  std::u16string host;
  std::u16string port;
  std::u16string account;
  std::u16string password;
  bool rotation = false;
  int streamRow = 0;    // entry of the stream list, -1 for none
  int protocolRow = 0;  // entry of the protocol list, -1 for none
  int sizeButton = 0;   // 0 Small, 1 Middle, 2 Big
};

inline constexpr int kStreamRows = 16;
inline constexpr int kProtocolRows = 6;

// "1" to "16"; "Auto", then "Type 1" to "Type 5".
std::u16string StreamRowText(int row);
std::u16string ProtocolRowText(int row);

// What the editor shows for a record.
SiteForm FormOfSite(const SiteRecord& site);

// The leading signed decimal number of the text when it is a port, 1 to
// 65535; empty for no number, or one out of range however long.
std::optional<int32_t> ParsePortText(std::u16string_view text);
inline constexpr char kBadPortMessage[] = "The port must be a number from 1 to 65535.";

inline constexpr char kNoHostMessage[] = "The IP must be a host name or an IPv4 address.";

// The box whose text keeps a form from being taken.
enum class SiteFormBox { kNone, kHost, kPort };

// Takes the form into the record; its videoSize is left alone (the size
// buttons set it when clicked). False, with the record unchanged and the box
// in *refused when given, when the host is empty (or blanks only: no site
// could be started with it) or the port text is not a port. A text longer
// than its field keeps the whole characters that fit.
bool ReadSiteForm(const SiteForm& form, SiteRecord& site, SiteFormBox* refused = nullptr);
