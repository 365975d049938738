// The GetMyself.cgi family's CGIs in the emulator. Values live in the
// device's settings map: the status block's picture, resolution, motion and
// audio values under plain names ("Brightness", "ResType", "RectLeft", ...),
// everything else as "<Group>.<Key>" ("Mail.Subject", "PTZ.PointName3").
// Set requests write the same entries that the gets read.

#include <string>
#include <string_view>
#include <vector>

#include "tools/emulator/Device.h"

namespace emu {
namespace {

// Replies whose payload the client finds behind "Expires": the header is
// the last one and the payload begins 37 bytes behind its first byte.
constexpr std::string_view kExpiresLine = "Expires: Sat, 1 Jan 2000 00:00:00\r\n\r\n";
// Ties the text to the distance clients count on: 33 characters of header plus two line ends.
static_assert(kExpiresLine.size() == 37);
// Offsets in the block run from 0 to 81.
constexpr size_t kStatusBlockSize = 82;
// Zero-based, and counted from the start of the whole reply, status line and headers included.
constexpr size_t kStreamAuthByte = 294;

// Callers append the payload directly behind this head. It carries no Content-Length, so the
// closing connection marks the end of the body. No header may be added after the Expires line, as
// that would move the payload.
std::string ExpiresHead() {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n" + std::string(kExpiresLine);
}

void SendLines(Connection& connection, const std::vector<std::pair<std::string, std::string>>& items) {
  connection.Send(HttpReply(200, MyselfLines(items), "text/plain"));
}

void SendOk(Connection& connection) { connection.Send(HttpReply(200, "OK\n", "text/plain")); }

// A get that lists a group's keys and the set that writes them.
struct Group {
  const char* getCgi;  // nullptr: set only
  const char* setCgi;  // nullptr: get only
  const char* name;
  // What the get lists, in this order. The set does not consult it and stores whatever keys the
  // query holds.
  std::vector<std::string> keys;
};

const std::vector<Group>& Groups() {
  // Built on the first call and kept for the life of the program. The same key in two groups is
  // two settings: "IP.CameraName" and "Name.CameraName" do not follow each other.
  static const std::vector<Group> groups = {
      {"GetCapability.cgi", nullptr, "Capability",
       {"Brightness", "Contrast", "Saturation", "Hue", "Sharpness", "Resolution", "Quality"}},
      {"GetMotionDetect.cgi", "SetMotionDetect.cgi", "Motion", {"Enable", "Sensitivity"}},
      {"GetName.cgi", "SetName.cgi", "Name", {"CameraName"}},
      {"GetMail.cgi", "SetMail.cgi", "Mail",
       {"MailServer", "Sender", "Receiver", "Receiver_Cc", "Receiver_Bcc", "Subject", "User", "PassWord",
        "CheckFlag", "Enable", "Interval"}},
      {"GetIP.cgi", "SetIP.cgi", "IP",
       {"CameraName", "DNS0", "DNS1", "DNS2", "Enable", "IPWay", "IP", "Netmask", "Gateway", "MailOnDhcp",
        "MailSubject"}},
      {"GetHttp.cgi", "SetHttp.cgi", "Http", {"Port0", "Port1"}},
      {"GetTime.cgi", "SetTime.cgi", "Time", {"Sec1970", "TimeZone", "NtpServer", "UseNtp"}},
      {"GetFtp.cgi", "SetFtp.cgi", "Ftp", {"FtpServer", "User", "Pass", "Account", "UploadPath", "Enable", "Interval"}},
      {"GetDDNS.cgi", "SetDDNS.cgi", "DDNS",
       {"Enable", "User", "Pass", "DomainName", "Interval", "Proxy", "ProxyUser", "ProxyPass", "Info"}},
      {nullptr, "PPPoE.cgi", "PPPoE", {}},
      {"GetLanguage.cgi", "SetLanguage.cgi", "Language", {"Language", "UseNtp", "SYS", "admin"}},
      {nullptr, "SetAdmin.cgi", "Admin", {}},
      {nullptr, "SetUserCheck.cgi", "User", {}},
      {"GetIO.cgi", nullptr, "IO", {"GPIOIN0", "GPIOIN1", "GPIOOUT1", "GPIOOUT2", "GPIOOUT3", "GPIOOUT4", "Interval"}},
      {"GetCCD.cgi", "SetCCD.cgi", "CCD", {"AES", "BLC", "AGC", "MIRROR"}},
      {"GetPTZ.cgi", "SetPTZ.cgi", "PTZ",
       {"PTZModel", "Speed", "CameraID", "Baudrate", "PointName0", "PointName1", "PointName2", "PointName3",
        "PointName4", "PointName5", "PointName6", "PointName7", "PointName8", "PointName9"}},
  };
  return groups;
}

// Every key=value item of a query, percent-decoded through Request::Param.
std::vector<std::string> QueryKeys(const Request& request) {
  std::vector<std::string> keys;
  std::string_view query = request.query;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    // Empty items are skipped and an item without "=" counts as a key, so "a=1&&b" gives "a" and
    // "b".
    if (!item.empty()) keys.emplace_back(item.substr(0, item.find('=')));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return keys;
}

// With prefix "Mail.", the query "Subject=Hi" writes "Mail.Subject". A key the group does not list
// is stored too, but the group's get will not show it.
void ApplyQuery(Device& device, const Request& request, const std::string& prefix) {
  for (const std::string& key : QueryKeys(request)) device.SetSetting(prefix + key, request.Param(key));
}

// Right-aligned, zero-padded to width, cut to width: a setting's place in
// the status block.
std::string Fixed(const std::string& value, size_t width) {
  // "7" at width 3 becomes "007" and an empty value "000". A value that is too long keeps its
  // leading characters: "12345" at width 4 becomes "1234".
  if (value.size() >= width) return value.substr(0, width);
  return std::string(width - value.size(), '0') + value;
}

// Overwrites as many characters as it inserts, so later offsets stay put. The text must end within
// the block; a longer one would make the block grow.
void Put(std::string& block, size_t offset, const std::string& text) { block.replace(offset, text.size(), text); }

// GetStatus.cgi: the 82-byte block behind "Expires", then filler up to the
// reply's byte 294 (the stream's credentials flag), then a few lines.
void GetStatus(Device& device, const Request&, Connection& connection) {
  // Positions that no setting fills read as the digit 0.
  std::string block(kStatusBlockSize, '0');
  // Each width passed to Fixed must match the room up to the next field: brightness takes bytes 15
  // to 17 and contrast starts at 18.
  Put(block, 15, Fixed(device.Setting("Brightness", "128"), 3));
  Put(block, 18, Fixed(device.Setting("Contrast", "128"), 3));
  Put(block, 21, Fixed(device.Setting("ResType", "2"), 1));
  Put(block, 22, Fixed(device.Setting("Ratio", "1"), 1));
  // The four edges lie back to back in bytes 40 to 55; the defaults span the whole range four
  // digits can hold.
  Put(block, 40, Fixed(device.Setting("RectLeft", "0"), 4));
  Put(block, 44, Fixed(device.Setting("RectTop", "0"), 4));
  Put(block, 48, Fixed(device.Setting("RectRight", "9999"), 4));
  Put(block, 52, Fixed(device.Setting("RectBottom", "9999"), 4));
  Put(block, 57, Fixed(device.Setting("Saturation", "128"), 3));
  Put(block, 66, Fixed(device.Setting("Hue", "128"), 3));
  // The last byte of the block.
  Put(block, 81, Fixed(device.Setting("Audio", "0"), 1));
  std::string reply = ExpiresHead() + block;
  // The head is 99 bytes long and the block 82, together 181, so 113 spaces bring the reply to 294
  // and the flag lands at index 294. The filler takes up any change in the head's length as long
  // as head and block fit in 294 bytes.
  if (reply.size() < kStreamAuthByte) reply.append(kStreamAuthByte - reply.size(), ' ');
  if (reply.size() == kStreamAuthByte) reply += Fixed(device.Setting("StreamAuth", "0"), 1);
  reply += "\n";
  // The line is sent unless HideTvStandard is exactly "1"; an unset tv_standard is reported as 0.
  if (device.Setting("HideTvStandard") != "1") reply += "tv_standard = " + device.Setting("tv_standard", "0") + "\n";
  connection.Send(reply);
}

// Uses the Expires head rather than HttpReply, so the lines begin at the same distance behind
// "Expires" as the status block does.
void GetMyself(Device& device, const Request&, Connection& connection) {
  connection.Send(ExpiresHead() + MyselfLines({{"CameraName", device.Setting("Name.CameraName")},
                                               {"Version", device.Setting("Version", "1.00")}}));
}

// Users: "Users" holds "name:privilege" entries, one a line.
std::vector<std::pair<std::string, std::string>> Users(const Device& device) {
  std::vector<std::pair<std::string, std::string>> users;
  std::string all = device.Setting("Users");
  // The view points into the local copy, which has to stay alive and unchanged while the loop cuts
  // it up.
  std::string_view text = all;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The first colon splits the entry and a missing one leaves the privilege empty:
    // "admin:admin\nguest" gives ("admin", "admin") and ("guest", "").
    size_t colon = line.find(':');
    users.emplace_back(std::string(line.substr(0, colon)),
                       colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return users;
}

// Inverse of Users. The newline goes between entries only, so an empty list is stored as "" and
// reads back as no users.
void StoreUsers(Device& device, const std::vector<std::pair<std::string, std::string>>& users) {
  std::string text;
  for (const auto& [name, privilege] : users) text += (text.empty() ? "" : "\n") + name + ":" + privilege;
  device.SetSetting("Users", text);
}

void GetUser(Device& device, const Request& request, Connection& connection) {
  // Only the exact value "true" adds privileges; each then follows its name on a line of its own.
  bool privileges = request.Param("ShowPrivilege") == "true";
  std::string body;
  for (const auto& [name, privilege] : Users(device)) {
    body += name + "\n";
    if (privileges) body += privilege + "\n";
  }
  connection.Send(ExpiresHead() + body);
}

// Adds or updates. A known user keeps its place and privilege and only the password entry changes;
// a new one is appended with privilege "user".
void SetUser(Device& device, const Request& request, Connection& connection) {
  auto users = Users(device);
  std::string name = request.Param("User");
  bool found = false;
  for (auto& user : users) found = found || user.first == name;
  if (!found) users.emplace_back(name, "user");
  StoreUsers(device, users);
  device.SetSetting("User.Pass." + name, request.Param("Pass"));
  SendOk(connection);
}

void DelUser(Device& device, const Request& request, Connection& connection) {
  auto users = Users(device);
  std::string name = request.Param("User");
  // An unknown name removes nothing and is still answered with OK.
  std::erase_if(users, [&](const auto& user) { return user.first == name; });
  StoreUsers(device, users);
  SendOk(connection);
}

// A value counts only when a comma follows it: "10,20,300,200," sets all four edges. At the first
// missing comma the loop stops, and the remaining edges keep their earlier values.
void SetMonitorRect(Device& device, const Request& request, Connection& connection) {
  std::string rect = request.Param("Rect");
  const char* names[] = {"RectLeft", "RectTop", "RectRight", "RectBottom"};
  size_t start = 0;
  for (const char* name : names) {
    size_t comma = rect.find(',', start);
    if (comma == std::string::npos) break;
    device.SetSetting(name, rect.substr(start, comma - start));
    start = comma + 1;
  }
  SendOk(connection);
}

void SetIo(Device& device, const Request& request, Connection& connection) {
  for (int n = 1; n <= 4; ++n) {
    std::string key = "GPIO" + std::to_string(n) + "Out";
    if (request.HasParam(key)) device.SetSetting("IO.GPIOOUT" + std::to_string(n), request.Param(key));
  }
  SendOk(connection);
}

// RS232.cgi: a speed is kept, presets are named and removed, every Dir is
// remembered as the last move.
void Rs232(Device& device, const Request& request, Connection& connection) {
  if (request.HasParam("Speed")) device.SetSetting("PTZ.Speed", request.Param("Speed"));
  std::string dir = request.Param("Dir");
  // rfind from position 0 matches only at the start. "Preset3" gives "3"; another move, or a bare
  // "Preset", gives an empty string, and no preset is touched.
  auto presetNumber = [&](std::string_view prefix) -> std::string {
    return dir.rfind(prefix, 0) == 0 ? dir.substr(prefix.size()) : std::string();
  };
  if (std::string n = presetNumber("Preset"); !n.empty())
    device.SetSetting("PTZ.PointName" + n, request.Param("PointName"));
  // Removing stores an empty name, so GetPTZ.cgi still lists the key, with no value.
  if (std::string n = presetNumber("Remove"); !n.empty()) device.SetSetting("PTZ.PointName" + n, "");
  // Preset calls are recorded here too, in full, such as "Preset3".
  if (!dir.empty()) device.SetSetting("PTZ.LastDir", dir);
  SendOk(connection);
}

void Install(Device& device) {
  // Defaults of a camera without DVR, PTZ presets or mail set up.
  const std::pair<const char*, const char*> defaults[] = {
      {"Motion.Enable", "0"},  {"Motion.Sensitivity", "1"}, {"CCD.AES", "1"},      {"CCD.BLC", "0"},
      {"CCD.AGC", "0"},        {"CCD.MIRROR", "0"},         {"PTZ.PTZModel", "0"}, {"PTZ.Speed", "1"},
      {"PTZ.CameraID", "1"},   {"PTZ.Baudrate", "9600"},    {"IO.GPIOIN0", "0"},   {"IO.GPIOIN1", "0"},
      {"IO.GPIOOUT1", "0"},    {"IO.GPIOOUT2", "0"},        {"IO.GPIOOUT3", "0"},  {"IO.GPIOOUT4", "0"},
      {"IO.Interval", "0"},    {"Http.Port0", "80"},        {"Language.Language", "English"},
  };
  // A setting that already has a value is left alone, so installing does not undo what was
  // configured earlier.
  for (const auto& [key, value] : defaults)
    if (!device.HasSetting(key)) device.SetSetting(key, value);

  // These generic handlers must be registered first: a later SetCgi for the same name wins, and
  // SetAdmin.cgi gets its own handler further down.
  for (const Group& group : Groups()) {
    std::string prefix = std::string(group.name) + ".";
    if (group.getCgi) {
      // Prefix and keys are captured by copy because the handler runs long after this loop. It
      // reads the settings on each request, so a value just set shows up in the next get; an unset
      // one is listed empty.
      device.SetCgi(group.getCgi, [prefix, keys = group.keys](Device& d, const Request&, Connection& c) {
        std::vector<std::pair<std::string, std::string>> items;
        for (const std::string& key : keys) items.emplace_back(key, d.Setting(prefix + key));
        SendLines(c, items);
      });
    }
    if (group.setCgi) {
      device.SetCgi(group.setCgi, [prefix](Device& d, const Request& request, Connection& c) {
        ApplyQuery(d, request, prefix);
        SendOk(c);
      });
    }
  }
  // Picture values the status block reports, set one a request.
  const std::pair<const char*, const char*> changes[] = {
      {"ChangeResolution.cgi", "ResType"}, {"ChangeCompressRatio.cgi", "Ratio"},
      {"ChangeBrightness.cgi", "Brightness"}, {"ChangeContrast.cgi", "Contrast"},
      {"ChangeSaturation.cgi", "Saturation"}, {"ChangeHue.cgi", "Hue"},
      {"ChangeSharpness.cgi", "Sharpness"}, {"ChangeAECFrequency.cgi", "Frequency"},
  };
  // "ChangeBrightness.cgi?Brightness=90" stores "90", which GetStatus then writes as "090". A
  // request without the expected key changes nothing and is still answered with OK. Sharpness and
  // Frequency are stored the same way, though GetStatus does not read them.
  for (const auto& [cgi, key] : changes) {
    device.SetCgi(cgi, [key = std::string(key)](Device& d, const Request& request, Connection& c) {
      if (request.HasParam(key)) d.SetSetting(key, request.Param(key));
      SendOk(c);
    });
  }
  device.SetCgi("GetStatus.cgi", &GetStatus);
  device.SetCgi("GetMyself.cgi", &GetMyself);
  device.SetCgi("GetVer1.cgi", [](Device& d, const Request&, Connection& c) {
    c.Send(HttpReply(200, "Version=" + d.Setting("Version", "1.00") + "\n", "text/plain"));
  });
  device.SetCgi("GetUser.cgi", &GetUser);
  device.SetCgi("SetUser.cgi", &SetUser);
  device.SetCgi("DelUser.cgi", &DelUser);
  device.SetCgi("SetMonitorRect.cgi", &SetMonitorRect);
  device.SetCgi("SetIO.cgi", &SetIo);
  device.SetCgi("RS232.cgi", &Rs232);
  // Takes the place of the group's plain handler. Besides the "Admin." entries it copies the
  // account name to "Language.admin", which GetLanguage.cgi lists as "admin".
  device.SetCgi("SetAdmin.cgi", [](Device& d, const Request& request, Connection& c) {
    ApplyQuery(d, request, "Admin.");
    if (request.HasParam("Admin")) d.SetSetting("Language.admin", request.Param("Admin"));
    SendOk(c);
  });
  // A camera that is no DVR answers without the DVRtype line.
  device.SetCgi("GetDVRtype.cgi", [](Device& d, const Request&, Connection& c) {
    // Presence decides, not content: a DVRtype set to an empty string still produces the line.
    std::string body = d.HasSetting("DVRtype") ? "DVRtype = " + d.Setting("DVRtype") + "\n" : "NoDVR\n";
    c.Send(HttpReply(200, body, "text/plain"));
  });
  // Kept apart from "PTZ.LastDir", so a test can tell which CGI received the move.
  device.SetCgi("MoveCamera.cgi", [](Device& d, const Request& request, Connection& c) {
    d.SetSetting("DVR.LastDir", request.Param("Dir"));
    SendOk(c);
  });
  // Nothing restarts; the request only leaves a mark in the settings, and only when RebootNow is
  // exactly "1".
  device.SetCgi("Reboot.cgi", [](Device& d, const Request& request, Connection& c) {
    if (request.Param("RebootNow") == "1") d.SetSetting("Rebooted", "1");
    SendOk(c);
  });
  // Only the mark is stored, and the other settings keep their values.
  device.SetCgi("SetFactoryDefault.cgi", [](Device& d, const Request&, Connection& c) {
    d.SetSetting("FactoryDefault", "1");
    SendOk(c);
  });
}

// The constructor runs during static initialisation, and no other code names this object. The file
// therefore has to be linked in directly: from a static library, a linker takes only the object
// files that something refers to.
const CgiModule kModule(Family::kMyself, &Install);

}  // namespace
}  // namespace emu
