// The CGIs of a GetNetwork.cgi device. Every get answers "key=value<br>"
// items from the device's settings (with a default for each key that no
// test has set), every set writes its query's values into the same
// settings, so that a get after a set reads the new value.
//
// Setting names are the device's keys, except where two CGIs share a key:
// "PPPOE.User", "PPPOE.Pwd", "PPPOE.Subj", "DDNS.User", "Mail.Subj". The
// outputs are kept once ("OutputMode", "OutputInterval", "Output1" to
// "Output4", "Slide1".., "Pt1"..) and reported in the key family of the
// device's model (the low 8 bits of the "CameraType" setting).
//
// GetNetwork.cgi answers the device's network keys (with defaults of a
// device on 127.0.0.1 without ports of its own) and the port table's other
// keys only when a test has set them, since an absent key means something
// of its own there ("Path_Live2").
//
// GetCameraType.cgi and GetStreamType.cgi answer only when their setting
// exists ("CameraType", "StreamType"); otherwise 404, like a device that
// does not know them. GetDVRCHANNEL.cgi leaves out dvr_channel until it is
// set, like a camera without a DVR.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/emulator/Device.h"

namespace emu {
namespace {

// Answers a camera's settings CGIs from two tables and a set of hand-written handlers. The
// device's settings are the one shared store: handlers keep nothing between requests, so what one
// writes the next one reads. Install turns each table row into a closure over that row and then
// registers the irregular handlers by name, and kModule hands Install over for the kNetwork
// family. At request time a row's key is resolved through SettingName; replies with items leave
// through SendItems, plain acknowledgements through SendOk. The rows hold bare pointers to their
// texts, so the tables and the composed motion keys have to live as long as the handlers do.
struct Item {
  const char* key = nullptr;      // the key in replies and queries
  const char* setting = nullptr;  // where the value lives; null: the key itself
  const char* fallback = "";
};

struct GetCgi {
  const char* name;
  std::vector<Item> items;
};

struct SetCgi {
  const char* name;
  std::vector<Item> items;  // the fallback is unused
};

// Get and set rows for the same value must yield the same name here, or a get would miss what a
// set wrote. {"Subj", "PPPOE.Subj"} gives "PPPOE.Subj" and {"Subj", "Mail.Subj"} gives
// "Mail.Subj", which keeps the two subjects apart, while {"Name"} gives "Name".
std::string SettingName(const Item& item) { return item.setting ? item.setting : item.key; }

// Joins the pairs in the order given: Name and IPCam become
// "<html><body>Name=IPCam<br></body></html>". An empty list gives a body without items, which is
// what GetDvrChannel sends while no channel is set.
std::string Body(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string body = "<html><body>";
  for (const auto& [key, value] : items) body += key + "=" + value + "<br>";
  return body + "</body></html>";
}

void SendItems(Connection& connection, const std::vector<std::pair<std::string, std::string>>& items) {
  connection.Send(HttpReply(200, Body(items)));
}

// Set handlers end here whatever they did, so an OK does not prove that a value was stored.
void SendOk(Connection& connection) { connection.Send(HttpReply(200, "<html><body>OK</body></html>")); }

// Builds the rows for both the motion get and the motion set, so that the two share one list of
// keys. The set passes false: the Motion1_Status to Motion3_Status values and Interval are
// reported but cannot be written through SetMotionDetect.cgi.
std::vector<Item> MotionItems(bool withStatus) {
  static const char* const kAreaKeys[] = {"ena", "ulr", "ulc", "lrr", "lrc"};
  static const char* const kAreaDefaults[] = {"0", "0", "0", "120", "160"};
  // Keeps the composed key texts alive.
  static const std::vector<std::string> names = [] {
    // The order counts, because the loops further down pick by index: 0 to 14 are the area keys,
    // 15 to 17 the level_sen keys and 18 to 20 the status keys. A key put in between shifts the
    // ones behind it.
    std::vector<std::string> list;
    for (int n = 1; n <= 3; ++n)
      for (const char* key : kAreaKeys) list.push_back("md" + std::to_string(n) + "_" + key);
    for (int n = 1; n <= 3; ++n) list.push_back("level_sen" + std::to_string(n));
    for (int n = 1; n <= 3; ++n) list.push_back("Motion" + std::to_string(n) + "_Status");
    return list;
  }();
  std::vector<Item> items = {{"md_enable", nullptr, "0"}};
  // i % 5 leads back to the position in kAreaKeys: index 8 is md2_lrr, 8 % 5 is 3, and the default
  // is "120". The pointers stay valid because names is static and const; a short text can sit
  // inside its string object, so growing or moving the list would break them.
  for (size_t i = 0; i < 15; ++i) items.push_back({names[i].c_str(), nullptr, kAreaDefaults[i % 5]});
  for (size_t i = 15; i < 18; ++i) items.push_back({names[i].c_str(), nullptr, "5"});
  if (withStatus) {
    for (size_t i = 18; i < 21; ++i) items.push_back({names[i].c_str(), nullptr, "0"});
    items.push_back({"Interval", nullptr, "10"});
  }
  return items;
}

// Built on the first call and kept until the program ends. Install's closures refer to the rows in
// place, so the vector must not change after that.
const std::vector<GetCgi>& GetCgis() {
  static const std::vector<GetCgi> cgis = {
      {"GetTime.cgi",
       {{"TimeZone", nullptr, "8"},
        {"UseNtp", nullptr, "0"},
        {"Localtime", nullptr, "2026/12/26 08:00:00"},
        {"NtpIP", nullptr, "pool.ntp.org"}}},
      {"GetName.cgi", {{"Name", nullptr, "IPCam"}}},
      {"GetLanguage.cgi", {{"Language", nullptr, "English"}}},
      {"GetAdjust.cgi",
       {{"Brightness", nullptr, "5"},
        {"Contrast", nullptr, "2"},
        {"Saturation", nullptr, "5"},
        {"Hue", nullptr, "5"}}},
      {"GetMultimedia.cgi",
       {{"VBR", nullptr, "10"},
        {"Bitrate", nullptr, "1000"},
        {"Resolution", nullptr, "vga"},
        {"Fps", nullptr, "30"},
        {"GOPSelect", nullptr, "1"},
        {"Audio", nullptr, "1"},
        {"Mode", nullptr, "mpeg4"},
        {"Format", nullptr, "NTSC"},
        {"Compression_Type", nullptr, "1"},
        {"Jpeg_Quality", nullptr, "0"}}},
      {"GetPPPOE.cgi",
       {{"User", "PPPOE.User", ""},
        {"Pwd", "PPPOE.Pwd", ""},
        {"Adsl_En", nullptr, "0"},
        {"SendMail", nullptr, "0"},
        {"Subj", "PPPOE.Subj", ""}}},
      {"GetDDNS.cgi",
       {{"User", "DDNS.User", ""},
        {"Ddns_En", nullptr, "0"},
        {"State", nullptr, "idle"},
        {"updata_time", nullptr, "10"}}},
      {"GetMotionDetect.cgi", MotionItems(true)},
      {"GetMail.cgi",
       {{"Smtp", nullptr, ""},
        {"Sender", nullptr, ""},
        {"Dest", nullptr, ""},
        {"Bcc", nullptr, ""},
        {"Subj", "Mail.Subj", ""}}},
      {"GetFTP.cgi",
       {{"FTP_Server", nullptr, ""},
        {"FTP_User", nullptr, ""},
        {"FTP_Pwd", nullptr, ""},
        {"FTP_Port", nullptr, "21"},
        {"FTP_Path", nullptr, "/"}}},
      {"GetCCD.cgi",
       {{"AES", nullptr, "1"}, {"BLC", nullptr, "0"}, {"AGC", nullptr, "0"}, {"FLC", nullptr, "0"}}},
      {"GetStatus.cgi", {{"tv_standard", nullptr, "NTSC"}, {"mode", nullptr, "0"}}},
      {"GetPDA.cgi", {{"pda_en", nullptr, "1"}}},
  };
  return cgis;
}

// Where a get row names a setting of its own, the set row has to name the same one. Some reported
// keys have no set row, among them State, GOPSelect and Compression_Type, so clients cannot change
// those through these CGIs.
const std::vector<SetCgi>& SetCgis() {
  static const std::vector<SetCgi> cgis = {
      {"SetTime.cgi", {{"UseNtp"}, {"TimeZone"}, {"NtpIP"}, {"Localtime"}}},
      {"SetName.cgi", {{"Name"}}},
      {"SetLanguage.cgi", {{"Language"}}},
      {"SetAdjust.cgi", {{"Hue"}, {"Saturation"}, {"Contrast"}, {"Brightness"}}},
      {"SetMultimedia.cgi",
       {{"Jpeg_Quality"}, {"Audio"}, {"Resolution"}, {"Bitrate"}, {"VBR"}, {"Mode"}, {"Fps"}, {"Format"}}},
      {"SetNetwork.cgi",
       {{"Audio_Port"}, {"Video_Port"}, {"Http_Port"}, {"Dns"}, {"Gateway"}, {"Netmask"}, {"Ipaddr"},
        {"Proto"}}},
      {"SetPPPOE.cgi",
       {{"Subj", "PPPOE.Subj"}, {"SendMail"}, {"Adsl_En"}, {"Pwd", "PPPOE.Pwd"}, {"User", "PPPOE.User"}}},
      {"SetDDNS.cgi", {{"updata_time"}, {"User", "DDNS.User"}, {"Ddns_En"}}},
      {"SetMotionDetect.cgi", MotionItems(false)},
      {"SetMail.cgi", {{"Subj", "Mail.Subj"}, {"Smtp"}, {"Sender"}, {"Dest"}, {"Bcc"}}},
      {"SetFTP.cgi", {{"FTP_Path"}, {"FTP_Port"}, {"FTP_Pwd"}, {"FTP_User"}, {"FTP_Server"}}},
      {"SetCCD.cgi", {{"FLC"}, {"AGC"}, {"BLC"}, {"AES"}}},
  };
  return cgis;
}

// Keeps the low byte of the number: 313 is 0x139 and gives 0x39, which is 57. An unset type, or
// text that is not a number, gives 0, which GetGpio treats as an older model.
int Model(const Device& device) {
  return std::atoi(device.Setting("CameraType", "0").c_str()) & 0xFF;
}

// A counter that was never set starts from 0, so the first call stores "1".
void Increment(Device& device, const std::string& setting) {
  device.SetSetting(setting, std::to_string(std::atoi(device.Setting(setting, "0").c_str()) + 1));
}

// ---- Irregular CGIs -----------------------------------------------------------

// A "Version" setting answers as it stands; otherwise the version follows
// the firmware that the device's streams are framed for, so that a client
// reading it expects the framing it gets.
void GetVersion(Device& device, const Request&, Connection& connection) {
  std::string version = device.Setting("Version");
  if (version.empty()) {
    const std::string firmware = device.Setting("stream.firmware");
    char text[24] = "V1.06";
    // Two decimals are printed whatever the setting holds, so the "1.040000" that SetStreamOptions
    // stores for 1.04 is reported as "V1.04". Without a firmware setting the initial "V1.06"
    // stands.
    if (!firmware.empty()) std::snprintf(text, sizeof(text), "V%.2f", std::atof(firmware.c_str()));
    version = text;
  }
  SendItems(connection, {{"Version", version}});
}

void GetUser(Device& device, const Request&, Connection& connection) {
  std::vector<std::pair<std::string, std::string>> items = {
      {"Check", device.Setting("Check", "1")}, {"http_admin", device.Setting("http_admin", "admin")}};
  // All 20 slots are listed, free ones with an empty value, so the reply has 22 items whatever the
  // number of users. The slot count has to agree with SetUser and DelUser.
  for (int n = 1; n <= 20; ++n) {
    std::string key = "http_user" + std::to_string(n);
    items.emplace_back(key, device.Setting(key, ""));
  }
  SendItems(connection, items);
}

// Adds the user or changes the one of that name.
void SetUser(Device& device, const Request& request, Connection& connection) {
  if (request.HasParam("Check")) device.SetSetting("Check", request.Param("Check"));
  std::string user = request.Param("User");
  if (!user.empty()) {
    std::string slot;
    // The whole range is searched for the name before a free slot is considered. With "guest" in
    // slot 3 and slot 2 free, a single loop taking whichever came first would store the name a
    // second time in slot 2.
    for (int n = 1; n <= 20 && slot.empty(); ++n) {
      std::string key = "http_user" + std::to_string(n);
      if (device.Setting(key) == user) slot = key;
    }
    // Does nothing when the name was found, since slot is no longer empty. Otherwise the lowest
    // free slot is taken, so one cleared by DelUser is used again.
    for (int n = 1; n <= 20 && slot.empty(); ++n) {
      std::string key = "http_user" + std::to_string(n);
      if (device.Setting(key).empty()) slot = key;
    }
    // With 20 other users stored, slot is still empty here: nothing is written, and the reply is
    // OK all the same.
    if (!slot.empty()) {
      device.SetSetting(slot, user);
      device.SetSetting(slot + ".Pass", request.Param("Pass"));
      device.SetSetting(slot + ".Authority", request.Param("Authority"));
    }
  }
  SendOk(connection);
}

void DelUser(Device& device, const Request& request, Connection& connection) {
  std::string user = request.Param("User");
  for (int n = 1; n <= 20; ++n) {
    std::string key = "http_user" + std::to_string(n);
    // A free slot would compare equal to an empty name, hence the first test. The other users keep
    // their slot numbers, which leaves a gap for SetUser to fill.
    if (!user.empty() && device.Setting(key) == user) device.SetSetting(key, "");
  }
  SendOk(connection);
}

void GetGpio(Device& device, const Request&, Connection& connection) {
  // Model 57 and up report the Input and Output names, lower ones the Alarm and COM names. The
  // reply keys differ but the settings read are the same, so a changed CameraType renames the
  // values without losing them.
  bool newer = Model(device) >= 57;
  std::vector<std::pair<std::string, std::string>> items = {
      {newer ? "Input1_Status" : "Alarm1_Status", device.Setting("Input1", "0")},
      {newer ? "Input2_Status" : "Alarm2_Status", device.Setting("Input2", "0")},
      {newer ? "Input_Interval" : "Alarm_Interval", device.Setting("InputInterval", "5")},
      {newer ? "Output_Mode" : "COM_Module", device.Setting("OutputMode", "0")},
      {newer ? "Output_Interval" : "COM_Interval", device.Setting("OutputInterval", "5")},
  };
  for (int n = 1; n <= 4; ++n) {
    std::string key = newer ? "Output" + std::to_string(n) : "COM" + std::to_string(n) + "OUT";
    items.emplace_back(key, device.Setting("Output" + std::to_string(n), "0"));
  }
  SendItems(connection, items);
}

// Takes both key families whatever the model is, unlike GetGpio, and maps them onto the shared
// settings. When a request holds both spellings, the COM one is applied later and wins: Out1STA=1
// together with COM1STA=0 leaves Output1 at 0.
void SetGpio(Device& device, const Request& request, Connection& connection) {
  auto apply = [&](const std::string& key, const std::string& setting) {
    if (request.HasParam(key)) device.SetSetting(setting, request.Param(key));
  };
  apply("Output_Mode", "OutputMode");
  // The key in the query has no underscore, though GetGpio reports the value as COM_Module.
  apply("COMModule", "OutputMode");
  apply("Output_Interval", "OutputInterval");
  apply("CInterval", "OutputInterval");
  for (int n = 1; n <= 4; ++n) {
    std::string digit = std::to_string(n);
    apply("Out" + digit + "STA", "Output" + digit);
    apply("COM" + digit + "STA", "Output" + digit);
    apply("Out" + digit + "Slide", "Slide" + digit);
    apply("COM" + digit + "Slide", "Slide" + digit);
    // PT has a COM spelling alone. GetGpio reports neither the Slide nor the Pt values, so they
    // are read back from the settings.
    apply("COM" + digit + "PT", "Pt" + digit);
  }
  SendOk(connection);
}

// The eight bytes hold "PName", two digits and the terminating null, so n has to stay within 0 to
// 99: 100 would be cut to "PName10", the key of preset 10. The callers keep to 0 to 31.
std::string PresetKey(int n) {
  char key[8];
  std::snprintf(key, sizeof(key), "PName%02d", n);
  return key;
}

void GetPtz(Device& device, const Request&, Connection& connection) {
  std::vector<std::pair<std::string, std::string>> items = {
      {"PTZModel", device.Setting("PTZModel", "5")},
      {"PTZSpeed", device.Setting("PTZSpeed", "3")},
      {"PTZID", device.Setting("PTZID", "1")},
      {"PTZBaudrate", device.Setting("PTZBaudrate", "9600")},
  };
  for (int n = 0; n < 32; ++n) {
    std::string name = device.Setting(PresetKey(n));
    // A removed preset is stored as an empty text by SetPtz, so this test makes it vanish from the
    // reply just like one that was never set.
    if (!name.empty()) items.emplace_back(PresetKey(n), name);
  }
  SendItems(connection, items);
}

// Numbers behind a Dir word such as "Preset3"; -1 when there is none.
int DirNumber(const std::string& dir, std::string_view prefix) {
  // A dir shorter than the prefix compares as different. The second test turns away a bare
  // "Preset", which the digit loop would let through and atoi would read as 0, a valid preset.
  if (dir.compare(0, prefix.size(), prefix) != 0 || dir.size() == prefix.size()) return -1;
  for (size_t i = prefix.size(); i < dir.size(); ++i)
    if (dir[i] < '0' || dir[i] > '9') return -1;
  // "Preset12" gives 12 and "Preset07" gives 7. "Preset1a" has been turned away by the loop, where
  // atoi alone would have accepted the 1.
  return std::atoi(dir.c_str() + prefix.size());
}

void SetPtz(Device& device, const Request& request, Connection& connection) {
  for (const char* key : {"PTZModel", "PTZSpeed", "PTZID", "PTZBaudrate"})
    if (request.HasParam(key)) device.SetSetting(key, request.Param(key));
  if (request.HasParam("Dir")) {
    std::string dir = request.Param("Dir");
    // Recorded for any Dir word, including those that name no preset.
    device.SetSetting("LastDir", dir);
    // At most one of the two numbers is not -1, since a word starts with one prefix or the other.
    // "Preset3" stores PointName under PName03, "Remove3" empties that key, and numbers from 32 on
    // change no preset because GetPtz stops at 31.
    int preset = DirNumber(dir, "Preset");
    int removed = DirNumber(dir, "Remove");
    if (preset >= 0 && preset < 32) device.SetSetting(PresetKey(preset), request.Param("PointName"));
    if (removed >= 0 && removed < 32) device.SetSetting(PresetKey(removed), "");
  }
  if (request.HasParam("CMD")) device.SetSetting("LastCMD", request.Param("CMD"));
  SendOk(connection);
}

void GetDvrChannel(Device& device, const Request&, Connection& connection) {
  std::vector<std::pair<std::string, std::string>> items;
  if (device.HasSetting("dvr_channel")) items.emplace_back("dvr_channel", device.Setting("dvr_channel"));
  SendItems(connection, items);
}

void SetDvrKey(Device& device, const Request& request, Connection& connection) {
  device.SetSetting("LastDVRControl", request.Param("DVRControl"));
  SendOk(connection);
}

void GetNetwork(Device& device, const Request&, Connection& connection) {
  // Built anew for each request, because Http_Port falls back to the device's current port. These
  // are the same eight keys that SetNetwork.cgi writes.
  const std::pair<const char*, std::string> network[] = {
      {"Proto", "dhcp"},         {"Ipaddr", "127.0.0.1"}, {"Netmask", "255.0.0.0"},
      {"Gateway", "127.0.0.1"},  {"Dns", "127.0.0.1"},    {"Http_Port", std::to_string(device.Port())},
      {"Video_Port", "0"},       {"Audio_Port", "0"},
  };
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& [key, fallback] : network) items.emplace_back(key, device.Setting(key, fallback));
  // Rtsp_Port and RTSP_Port are two separate settings, and a reply may hold both.
  for (const char* key : {"Audio_I2P_Port", "Rtsp_Port", "RTSP_Port", "Path_Live1", "Path_Live2", "Path_3GPP"})
    if (device.HasSetting(key)) items.emplace_back(key, device.Setting(key));
  SendItems(connection, items);
}

// Makes a handler for one setting. The key is captured by value, since the parameter is gone by
// the time a request arrives.
CgiHandler AnswerWhenSet(std::string key) {
  return [key](Device& device, const Request&, Connection& connection) {
    if (!device.HasSetting(key)) {
      connection.Send(HttpReply(404, "<html><body>404 Not Found</body></html>"));
      return;
    }
    SendItems(connection, {{key, device.Setting(key)}});
  };
}

void Install(Device& device) {
  for (const GetCgi& cgi : GetCgis()) {
    // The closure keeps a reference to the row inside the static table. Looping over copies of the
    // rows would leave that reference dangling once the loop moves on.
    device.SetCgi(cgi.name, [&cgi](Device& device, const Request&, Connection& connection) {
      std::vector<std::pair<std::string, std::string>> items;
      for (const Item& item : cgi.items) items.emplace_back(item.key, device.Setting(SettingName(item), item.fallback));
      SendItems(connection, items);
    });
  }
  for (const SetCgi& cgi : SetCgis()) {
    device.SetCgi(cgi.name, [&cgi](Device& device, const Request& request, Connection& connection) {
      // Parameters missing from the query leave their settings alone, so a client may send a part
      // of them. The query is searched by key and the store by setting name: User sent to
      // SetDDNS.cgi lands in "DDNS.User".
      for (const Item& item : cgi.items)
        if (request.HasParam(item.key)) device.SetSetting(SettingName(item), request.Param(item.key));
      SendOk(connection);
    });
  }
  device.SetCgi("Reboot.cgi", [](Device& device, const Request& request, Connection& connection) {
    // The query has to be exactly this word; anything else is answered OK as well but not counted.
    // The handler leaves its trace in the "Reboots" setting alone.
    if (request.query == "RebootNow") Increment(device, "Reboots");
    SendOk(connection);
  });
  device.SetCgi("SetFactoryDefault.cgi", [](Device& device, const Request& request, Connection& connection) {
    // Counts in the same way as Reboot.cgi, and the handler leaves the other settings as they are.
    if (request.query == "DefaultNow") Increment(device, "FactoryDefaults");
    SendOk(connection);
  });
  // The port table is asked for without credentials, and the devices give it.
  device.SetCgi("GetNetwork.cgi", &GetNetwork, Device::Access::kWithoutCredentials);
  device.SetCgi("GetVer.cgi", &GetVersion);
  device.SetCgi("GetUser.cgi", &GetUser);
  device.SetCgi("SetUser.cgi", &SetUser);
  device.SetCgi("DelUser.cgi", &DelUser);
  device.SetCgi("GetGPIO.cgi", &GetGpio);
  device.SetCgi("SetGPIO.cgi", &SetGpio);
  device.SetCgi("GetPTZ.cgi", &GetPtz);
  device.SetCgi("SetPTZ.cgi", &SetPtz);
  device.SetCgi("GetDVRCHANNEL.cgi", &GetDvrChannel);
  device.SetCgi("SetDVRKey.cgi", &SetDvrKey);
  device.SetCgi("GetCameraType.cgi", AnswerWhenSet("CameraType"));
  device.SetCgi("GetStreamType.cgi", AnswerWhenSet("StreamType"));
}

// A static object, so Install is handed over during start-up. StreamCgis.cpp hands over an
// installer for kNetwork too, and C++ does not fix the order of static objects across source
// files, so neither installer may rely on the other having run.
const CgiModule kModule(Family::kNetwork, &Install);

}  // namespace
}  // namespace emu
