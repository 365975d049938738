// The GetMyself.cgi family's CGI-level requests. Most are rows of one table
// (CGI name, record fields with their widths, keys in wire or lookup order)
// run by one runner; the few with a shape of their own are written out.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "camera/commands/MyselfCommandSet.h"
#include "camera/commands/QueryText.h"

namespace {

using ipcam::FieldText;
using ipcam::SetField;

// The payload position of a field is not stored: Slot adds up the widths of the fields before it.
// The order of a field table is therefore part of the record layout. Swapping two fields of equal
// width keeps the total size, so the size assertions still hold, but each key then reaches the
// other's bytes.
struct Field {
  std::string_view key;
  uint16_t width;
};

// TableHandler sends kRead to RunRead and the other three to RunWrite, where the shape decides how
// an empty field is treated.
enum class Shape : uint8_t {
  kRead,      // Get, then every field from the reply line of its key
  kTemplate,  // every key goes out, an empty field as a key without value
  kBuild,     // keys of empty fields are left out
  kFixed,     // a query the code composes itself
};

// The spans and the path only refer to their data, so a row must be built from constants that live
// as long as the program, as the tables here do.
struct CgiRow {
  int32_t code;
  const char* path;
  Shape shape;
  std::span<const Field> fields;  // record order
  // Writers: keys in wire order, empty for the one field of a one-field
  // record. Readers: lookup order; empty means from the last field to the
  // first.
  std::span<const std::string_view> keys;
  // Used by kFixed rows only, and it may be empty. RunWrite then never looks at the record's
  // fields.
  std::string_view fixedQuery;
};

// The sum starts with the four bytes of the command code in front of the payload. For
// kGetMotionFields this gives 4 + 4 + 4 = 12. It equals a sizeof only if the record has no
// padding.
constexpr size_t RecordSize(std::span<const Field> fields) {
  size_t size = sizeof(int32_t);
  for (const Field& field : fields) size += field.width;
  return size;
}

// Marks the open last field of a record. It stands only at the end of the field tables, so no
// other field's offset depends on it.
constexpr uint16_t kOpen = kMyselfOpenFieldSize;

// ---- Fields in record order -------------------------------------------
constexpr Field kCapabilityFields[] = {{"Brightness", 4}, {"Contrast", 4},   {"Saturation", 4},
                                       {"Hue", 4},        {"Sharpness", 4},  {"Resolution", 4},
                                       {"Quality", kOpen}};
constexpr Field kGetMotionFields[] = {{"Enable", 4}, {"Sensitivity", 4}};
// Shared by the GetName.cgi and SetName.cgi rows, so a change of width affects reading and writing
// alike.
constexpr Field kNameFields[] = {{"CameraName", kOpen}};
constexpr Field kGetMailFields[] = {{"MailServer", 50},   {"Sender", 50},  {"Receiver", 50},
                                    {"Receiver_Cc", 50},  {"Receiver_Bcc", 50},
                                    {"Subject", 50},      {"User", 50},    {"PassWord", 50},
                                    {"CheckFlag", 50},    {"Enable", 4},   {"Interval", kOpen}};
constexpr Field kGetIpFields[] = {{"CameraName", 30}, {"DNS0", 30},       {"DNS1", 30},
                                  {"DNS2", 30},       {"Enable", 30},     {"IPWay", 30},
                                  {"IP", 30},         {"Netmask", 30},    {"Gateway", 30},
                                  {"MailOnDhcp", 30}, {"MailSubject", kOpen}};
// Serves both GetHttp.cgi and SetHttp.cgi. Only the writer needs a key list, because it sends
// Port1 before Port0.
constexpr Field kHttpFields[] = {{"Port0", 6}, {"Port1", kOpen}};
constexpr Field kGetTimeFields[] = {{"Sec1970", 20}, {"TimeZone", 10}, {"NtpServer", 30},
                                    {"UseNtp", kOpen}};
constexpr Field kGetFtpFields[] = {{"FtpServer", 50}, {"User", 50},       {"Pass", 50},
                                   {"Account", 50},   {"UploadPath", 50}, {"Enable", 4},
                                   {"Interval", kOpen}};
constexpr Field kGetDdnsFields[] = {{"Enable", 4},   {"User", 30},      {"Pass", 20},
                                    {"DomainName", 50}, {"Interval", 50}, {"Proxy", 50},
                                    {"ProxyUser", 30}, {"ProxyPass", 20}, {"Info", kOpen}};
constexpr Field kGetLanguageFields[] = {{"Language", 10}, {"UseNtp", 10}, {"SYS", 4}, {"admin", kOpen}};
constexpr Field kGetIoFields[] = {{"GPIOIN0", 10},  {"GPIOIN1", 10},  {"GPIOOUT1", 10}, {"GPIOOUT2", 10},
                                  {"GPIOOUT3", 10}, {"GPIOOUT4", 10}, {"Interval", 10}};
constexpr Field kCcdFields[] = {{"AES", 10}, {"BLC", 10}, {"AGC", 10}, {"MIRROR", 10}};
constexpr Field kGetPtzFields[] = {
    {"PTZModel", 10},   {"Speed", 10},      {"CameraID", 10},   {"Baudrate", 10},
    {"PointName0", 20}, {"PointName1", 20}, {"PointName2", 20}, {"PointName3", 20},
    {"PointName4", 20}, {"PointName5", 20}, {"PointName6", 20}, {"PointName7", 20},
    {"PointName8", 20}, {"PointName9", 20}};
// The key contains its own equals sign. FindLineValue searches for "=" from the start of the
// match, so it finds the one inside the key and the value still begins behind it.
constexpr Field kDvrTypeFields[] = {{"DVRtype = ", 4}};

constexpr Field kResTypeFields[] = {{"ResType", 4}};
constexpr Field kRatioFields[] = {{"Ratio", 4}};
constexpr Field kBrightnessFields[] = {{"Brightness", 4}};
constexpr Field kContrastFields[] = {{"Contrast", 4}};
constexpr Field kSaturationFields[] = {{"Saturation", 4}};
constexpr Field kHueFields[] = {{"Hue", 4}};
constexpr Field kSharpnessFields[] = {{"Sharpness", kOpen}};
constexpr Field kFrequencyFields[] = {{"Frequency", kOpen}};
constexpr Field kSetMotionFields[] = {{"Sensitivity", 6}, {"Enable", 6}};
constexpr Field kSetUserFields[] = {{"User", 20}, {"Pass", kOpen}};
constexpr Field kDelUserFields[] = {{"User", kOpen}};
constexpr Field kUserCheckFields[] = {{"Check", kOpen}};
constexpr Field kAdminFields[] = {{"Admin", 20}, {"aPass", kOpen}};
constexpr Field kSetLanguageFields[] = {{"Language", kOpen}};
constexpr Field kMoveCameraFields[] = {{"Dir", 32}};
constexpr Field kSetMailFields[] = {{"Enable", 6},   {"MailServer", 50}, {"Sender", 20},
                                    {"Receiver", 50}, {"Subject", 50},   {"User", 20},
                                    {"PassWord", 20}, {"CheckFlag", 20}, {"Interval", kOpen}};
constexpr Field kSetIpFields[] = {{"Interface", 20}, {"IPWay", 30}, {"IP", 30}, {"Netmask", kOpen}};
constexpr Field kSetTimeFields[] = {{"UseNtp", 10}, {"NtpServer", 30}, {"Sec1970", 20}, {"TimeZone", kOpen}};
constexpr Field kSetFtpFields[] = {{"Enable", 10}, {"FtpServer", 30}, {"User", 20}, {"Pass", 20},
                                   {"UploadPath", kOpen}};
constexpr Field kSetDdnsFields[] = {{"Enable", 10}, {"User", 20}, {"Interval", 10}, {"Info", kOpen}};
constexpr Field kPppoeFields[] = {{"Action", 20},   {"ConnectOnBoot", 10}, {"User", 20},
                                  {"Pass", 20},     {"Mail", 10},          {"MailServer", 30},
                                  {"Sender", 30},   {"Receiver", 500},     {"Subject", 100},
                                  {"MailUser", 20}, {"MailPassWord", 20},  {"CheckFlag", kOpen}};
constexpr Field kSetIoFields[] = {{"GPIO1Out", 4}, {"GPIO2Out", 4}, {"GPIO3Out", 4}, {"GPIO4Out", 4}};
constexpr Field kSetPtzFields[] = {{"Baudrate", 8}, {"CameraID", 4}, {"PTZModel", 4}};
constexpr Field kRs232Fields[] = {{"Speed", 10}, {"Dir", 20}, {"PointName", 20}, {"RemoveName", 20}};

// The table and the records must describe the same bytes.
static_assert(RecordSize(kCapabilityFields) == sizeof(IPCamMyselfCapability));
static_assert(RecordSize(kGetMotionFields) == sizeof(IPCamMyselfGetMotion));
static_assert(RecordSize(kNameFields) == sizeof(IPCamMyselfName));
static_assert(RecordSize(kGetMailFields) == sizeof(IPCamMyselfGetMail));
static_assert(RecordSize(kGetIpFields) == sizeof(IPCamMyselfGetIp));
static_assert(RecordSize(kHttpFields) == sizeof(IPCamMyselfHttp));
static_assert(RecordSize(kGetTimeFields) == sizeof(IPCamMyselfGetTime));
static_assert(RecordSize(kGetFtpFields) == sizeof(IPCamMyselfGetFtp));
static_assert(RecordSize(kGetDdnsFields) == sizeof(IPCamMyselfGetDdns));
static_assert(RecordSize(kGetLanguageFields) == sizeof(IPCamMyselfGetLanguage));
static_assert(RecordSize(kGetIoFields) == sizeof(IPCamMyselfGetIo));
static_assert(RecordSize(kCcdFields) == sizeof(IPCamMyselfCcd));
static_assert(RecordSize(kGetPtzFields) == sizeof(IPCamMyselfGetPtz));
static_assert(RecordSize(kDvrTypeFields) == sizeof(IPCamMyselfDvrType));
static_assert(RecordSize(kResTypeFields) == sizeof(IPCamMyselfResolution));
static_assert(RecordSize(kRatioFields) == sizeof(IPCamMyselfRatio));
// Contrast, Saturation and Hue are also one field of four bytes, so this check holds for their
// tables too.
static_assert(RecordSize(kBrightnessFields) == sizeof(IPCamMyselfValue));
// The Frequency table has the same single open field, so its size is covered here as well.
static_assert(RecordSize(kSharpnessFields) == sizeof(IPCamMyselfOpenValue));
static_assert(RecordSize(kSetMotionFields) == sizeof(IPCamMyselfSetMotion));
static_assert(RecordSize(kSetUserFields) == sizeof(IPCamMyselfSetUser));
static_assert(RecordSize(kDelUserFields) == sizeof(IPCamMyselfDelUser));
static_assert(RecordSize(kUserCheckFields) == sizeof(IPCamMyselfUserCheck));
static_assert(RecordSize(kAdminFields) == sizeof(IPCamMyselfAdmin));
static_assert(RecordSize(kSetLanguageFields) == sizeof(IPCamMyselfSetLanguage));
static_assert(RecordSize(kMoveCameraFields) == sizeof(IPCamMyselfMoveCamera));
static_assert(RecordSize(kSetMailFields) == sizeof(IPCamMyselfSetMail));
static_assert(RecordSize(kSetIpFields) == sizeof(IPCamMyselfSetIp));
static_assert(RecordSize(kSetTimeFields) == sizeof(IPCamMyselfSetTime));
static_assert(RecordSize(kSetFtpFields) == sizeof(IPCamMyselfSetFtp));
static_assert(RecordSize(kSetDdnsFields) == sizeof(IPCamMyselfSetDdns));
static_assert(RecordSize(kPppoeFields) == sizeof(IPCamMyselfPppoe));
static_assert(RecordSize(kSetIoFields) == sizeof(IPCamMyselfSetIo));
static_assert(RecordSize(kSetPtzFields) == sizeof(IPCamMyselfSetPtz));
static_assert(RecordSize(kRs232Fields) == sizeof(IPCamMyselfRs232));

// ---- Key orders ---------------------------------------------------------
using Keys = std::string_view;
// RunRead stops at the first key it can't find, so this order decides which fields are already
// filled when a lookup fails.
constexpr Keys kCcdLookup[] = {"MIRROR", "BLC", "AGC", "AES"};
// Differs from the record, where Sensitivity comes first. The key list sets only the order in the
// query, while Slot still finds each value by its place in the record.
constexpr Keys kSetMotionWire[] = {"Enable", "Sensitivity"};
constexpr Keys kSetUserWire[] = {"User", "Pass"};
constexpr Keys kAdminWire[] = {"Admin", "aPass"};
constexpr Keys kSetMailWire[] = {"Interval", "PassWord", "User", "Subject", "Receiver",
                                 "Sender",   "MailServer", "Enable", "CheckFlag"};
constexpr Keys kSetIpWire[] = {"Netmask", "IPWay", "IP", "Interface"};
constexpr Keys kSetHttpWire[] = {"Port1", "Port0"};
constexpr Keys kSetTimeWire[] = {"TimeZone", "Sec1970", "NtpServer", "UseNtp"};
constexpr Keys kSetFtpWire[] = {"User", "UploadPath", "Pass", "FtpServer", "Enable"};
constexpr Keys kSetDdnsWire[] = {"Info", "Interval", "User", "Enable"};
constexpr Keys kPppoeWire[] = {"CheckFlag", "MailPassWord", "MailUser", "Subject", "Receiver", "Sender",
                               "MailServer", "Mail", "Pass", "User", "ConnectOnBoot", "Action"};
constexpr Keys kSetIoWire[] = {"GPIO4Out", "GPIO3Out", "GPIO2Out", "GPIO1Out"};
constexpr Keys kSetPtzWire[] = {"PTZModel", "CameraID", "Baudrate"};
constexpr Keys kRs232Wire[] = {"PointName", "RemoveName", "Dir", "Speed"};

// A writer without keys sends its first field only, so each writer with more than one field must
// list its keys. A reader may leave them out and gets all its fields looked up from last to first.
constexpr CgiRow kRows[] = {
    {IPCAM_MYSELF_GET_CAPABILITY, "GetCapability.cgi", Shape::kRead, kCapabilityFields, {}, {}},
    {IPCAM_MYSELF_REBOOT, "Reboot.cgi", Shape::kFixed, {}, {}, "RebootNow=1"},
    {IPCAM_MYSELF_FACTORY_DEFAULT, "SetFactoryDefault.cgi", Shape::kFixed, {}, {}, ""},
    {IPCAM_MYSELF_SET_RESOLUTION, "ChangeResolution.cgi", Shape::kTemplate, kResTypeFields, {}, {}},
    {IPCAM_MYSELF_SET_COMPRESS_RATIO, "ChangeCompressRatio.cgi", Shape::kTemplate, kRatioFields, {}, {}},
    {IPCAM_MYSELF_SET_BRIGHTNESS, "ChangeBrightness.cgi", Shape::kTemplate, kBrightnessFields, {}, {}},
    {IPCAM_MYSELF_SET_CONTRAST, "ChangeContrast.cgi", Shape::kTemplate, kContrastFields, {}, {}},
    {IPCAM_MYSELF_SET_SATURATION, "ChangeSaturation.cgi", Shape::kTemplate, kSaturationFields, {}, {}},
    {IPCAM_MYSELF_SET_HUE, "ChangeHue.cgi", Shape::kTemplate, kHueFields, {}, {}},
    {IPCAM_MYSELF_SET_SHARPNESS, "ChangeSharpness.cgi", Shape::kTemplate, kSharpnessFields, {}, {}},
    {IPCAM_MYSELF_SET_AEC_FREQUENCY, "ChangeAECFrequency.cgi", Shape::kTemplate, kFrequencyFields, {}, {}},
    {IPCAM_MYSELF_GET_MOTION_DETECT, "GetMotionDetect.cgi", Shape::kRead, kGetMotionFields, {}, {}},
    {IPCAM_MYSELF_SET_MOTION_DETECT, "SetMotionDetect.cgi", Shape::kTemplate, kSetMotionFields,
     kSetMotionWire, {}},
    {IPCAM_MYSELF_GET_NAME, "GetName.cgi", Shape::kRead, kNameFields, {}, {}},
    {IPCAM_MYSELF_SET_NAME, "SetName.cgi", Shape::kTemplate, kNameFields, {}, {}},
    {IPCAM_MYSELF_SET_USER, "SetUser.cgi", Shape::kTemplate, kSetUserFields, kSetUserWire, {}},
    {IPCAM_MYSELF_DEL_USER, "DelUser.cgi", Shape::kTemplate, kDelUserFields, {}, {}},
    {IPCAM_MYSELF_SET_USER_CHECK, "SetUserCheck.cgi", Shape::kTemplate, kUserCheckFields, {}, {}},
    {IPCAM_MYSELF_GET_MAIL, "GetMail.cgi", Shape::kRead, kGetMailFields, {}, {}},
    {IPCAM_MYSELF_SET_MAIL, "SetMail.cgi", Shape::kBuild, kSetMailFields, kSetMailWire, {}},
    {IPCAM_MYSELF_GET_IP, "GetIP.cgi", Shape::kRead, kGetIpFields, {}, {}},
    {IPCAM_MYSELF_SET_IP, "SetIP.cgi", Shape::kBuild, kSetIpFields, kSetIpWire, {}},
    {IPCAM_MYSELF_GET_HTTP, "GetHttp.cgi", Shape::kRead, kHttpFields, {}, {}},
    {IPCAM_MYSELF_SET_HTTP, "SetHttp.cgi", Shape::kBuild, kHttpFields, kSetHttpWire, {}},
    {IPCAM_MYSELF_GET_TIME, "GetTime.cgi", Shape::kRead, kGetTimeFields, {}, {}},
    {IPCAM_MYSELF_SET_TIME, "SetTime.cgi", Shape::kBuild, kSetTimeFields, kSetTimeWire, {}},
    {IPCAM_MYSELF_GET_FTP, "GetFtp.cgi", Shape::kRead, kGetFtpFields, {}, {}},
    {IPCAM_MYSELF_SET_FTP, "SetFtp.cgi", Shape::kBuild, kSetFtpFields, kSetFtpWire, {}},
    {IPCAM_MYSELF_GET_DDNS, "GetDDNS.cgi", Shape::kRead, kGetDdnsFields, {}, {}},
    {IPCAM_MYSELF_SET_DDNS, "SetDDNS.cgi", Shape::kBuild, kSetDdnsFields, kSetDdnsWire, {}},
    {IPCAM_MYSELF_SET_PPPOE, "PPPoE.cgi", Shape::kBuild, kPppoeFields, kPppoeWire, {}},
    {IPCAM_MYSELF_SET_ADMIN, "SetAdmin.cgi", Shape::kTemplate, kAdminFields, kAdminWire, {}},
    {IPCAM_MYSELF_GET_LANGUAGE, "GetLanguage.cgi", Shape::kRead, kGetLanguageFields, {}, {}},
    {IPCAM_MYSELF_SET_LANGUAGE, "SetLanguage.cgi", Shape::kBuild, kSetLanguageFields, {}, {}},
    {IPCAM_MYSELF_GET_IO, "GetIO.cgi", Shape::kRead, kGetIoFields, {}, {}},
    {IPCAM_MYSELF_SET_IO, "SetIO.cgi", Shape::kBuild, kSetIoFields, kSetIoWire, {}},
    {IPCAM_MYSELF_GET_CCD, "GetCCD.cgi", Shape::kRead, kCcdFields, kCcdLookup, {}},
    {IPCAM_MYSELF_GET_PTZ, "GetPTZ.cgi", Shape::kRead, kGetPtzFields, {}, {}},
    {IPCAM_MYSELF_SET_PTZ, "SetPTZ.cgi", Shape::kBuild, kSetPtzFields, kSetPtzWire, {}},
    {IPCAM_MYSELF_RS232, "RS232.cgi", Shape::kBuild, kRs232Fields, kRs232Wire, {}},
    {IPCAM_MYSELF_GET_DVR_TYPE, "GetDVRtype.cgi", Shape::kRead, kDvrTypeFields, {}, {}},
    {IPCAM_MYSELF_MOVE_CAMERA, "MoveCamera.cgi", Shape::kTemplate, kMoveCameraFields, {}, {}},
};

// Sets the size of the two fixed arrays in RunWrite. The longest field table is kGetPtzFields with
// 14 entries, so a table may grow to 16 before this must be raised.
constexpr size_t kMaxFields = 16;

// Every key a row names is one of its fields, and no row has more fields
// than the runner makes room for.
constexpr bool RowsAreConsistent() {
  for (const CgiRow& row : kRows) {
    if (row.fields.size() > kMaxFields || row.keys.size() > kMaxFields) return false;
    for (std::string_view key : row.keys) {
      bool named = false;
      for (const Field& field : row.fields) named = named || field.key == key;
      if (!named) return false;
    }
  }
  return true;
}
// Checked while compiling, because a misspelt key would otherwise show up only at run time, as an
// empty slot from Slot.
static_assert(RowsAreConsistent());

// Returns null for a code without a row. The pointer refers to the constant table and needs no
// release.
const CgiRow* FindRow(int32_t code) {
  for (const CgiRow& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

// A field of the record by its key: its bytes and width.
struct FieldSlot {
  char* text = nullptr;
  size_t width = 0;
};

// Walks the fields in record order and adds up widths until the key matches. For NtpServer in
// kGetTimeFields it passes Sec1970 (20) and TimeZone (10), so the slot starts at payload byte 30
// and is 30 bytes wide.
FieldSlot Slot(const CgiRow& row, IPCamCommandRecord* record, std::string_view key) {
  size_t offset = 0;
  for (const Field& field : row.fields) {
    // The slot points into the caller's record, so readers write their values straight into it.
    if (field.key == key) return {reinterpret_cast<char*>(record->Payload()) + offset, field.width};
    offset += field.width;
  }
  // An unknown key gives a null pointer and width 0, which FindLineValue answers with
  // IPCAM_CMD_NULL_BUF_ER.
  return {};
}

// Makes one request and takes all values from that single reply. The first failed lookup ends the
// run with its error, and fields filled before it keep their new values. Success is 0, not the
// client's own result.
int32_t RunRead(const CgiRow& row, IPCamCgiClient& client, IPCamCommandRecord* record) {
  int result = client.Get(row.path);
  // On a failed request the record is left as it was, since no lookup has run yet.
  if (result < 0) return result;
  auto lookUp = [&](std::string_view key) {
    FieldSlot slot = Slot(row, record, key);
    return FindLineValue(client, key, slot.text, slot.width);
  };
  if (!row.keys.empty()) {
    for (std::string_view key : row.keys)
      if (int32_t found = lookUp(key); found < 0) return found;
    return 0;
  }
  // With no key list the fields are tried from last to first. GetMotionDetect.cgi, for example,
  // looks up Sensitivity before Enable.
  for (auto field = row.fields.rbegin(); field != row.fields.rend(); ++field)
    if (int32_t found = lookUp(field->key); found < 0) return found;
  return 0;
}

// Collects the values in wire order, builds the whole query and only then sends it, so a value
// that can't be encoded stops the command before the camera sees anything. The client's result is
// returned unchanged.
int32_t RunWrite(const CgiRow& row, IPCamCgiClient& client, IPCamCommandRecord* record) {
  // The string copy supplies the terminating zero that a string_view doesn't promise. It lives
  // until the call returns.
  if (row.shape == Shape::kFixed) return client.GetWithQuery(row.path, std::string(row.fixedQuery).c_str());
  // Lets a one-field row run through the same loop as a row with a key list. The array must
  // outlive the span made from it on the next line.
  std::array<std::string_view, 1> single{row.fields.empty() ? "" : row.fields[0].key};
  std::span<const std::string_view> keys = row.keys.empty() ? std::span<const std::string_view>(single) : row.keys;
  // A fixed array keeps each string in its place while the loop runs, so a pair that merely refers
  // to its key text stays valid until the query is built. A growing container could move the
  // strings.
  std::array<std::string, kMaxFields> keyWords;
  std::array<MyselfQueryPair, kMaxFields> pairs;
  size_t count = 0;
  for (std::string_view key : keys) {
    FieldSlot slot = Slot(row, record, key);
    // The equals sign belongs to the key text, the same form SetCcd uses for its pairs.
    keyWords[count] = std::string(key) + "=";
    pairs[count] = {keyWords[count], FieldText(slot.text, slot.width)};
    ++count;
  }
  std::string query;
  // The two branches differ only for empty fields. If Sensitivity is empty, the kTemplate request
  // SetMotionDetect.cgi still carries "Sensitivity=", while a kBuild request would drop the key.
  if (row.shape == Shape::kBuild) {
    if (int32_t built = BuildQuery(&query, std::span(pairs.data(), count)); built < 0) return built;
  } else {
    ipcam::QueryBuilder builder;
    for (size_t i = 0; i < count; ++i) builder.Add(pairs[i].first, pairs[i].second);
    // The builder is asked once, after all pairs were added, so the loop above needs no check of
    // its own.
    if (!builder.Ok()) return builder.Result();
    query = builder.Text();
  }
  return client.GetWithQuery(row.path, query.c_str());
}

// Shared by all rows of kRows. The handler signature carries no row, so the row is found again
// from the record's code.
int32_t TableHandler(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  const CgiRow* row = FindRow(record->code);
  if (!row) return IPCAM_CMD_UNKNOWN_ER;
  return row->shape == Shape::kRead ? RunRead(*row, *client, record) : RunWrite(*row, *client, record);
}

// ---- Requests with a shape of their own -----------------------------------

constexpr const char* kStatusCgi = "GetStatus.cgi";

// Returns 0 if the status reply contains "tv_standard" and 1 if it doesn't. A negative value means
// the request itself failed, so callers must tell three outcomes apart.
int32_t CheckStatus(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord*) {
  int result = client->Get(kStatusCgi);
  if (result < 0) return result;
  return MyselfReplyText(*client).find("tv_standard") == std::string_view::npos ? 1 : 0;
}

// Success is 1 here, not 0 as in most of the handlers. A reply without the "Expires" header gives
// -1.
int32_t GetStatus(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* status = reinterpret_cast<IPCamMyselfStatus*>(record);
  // Cleared before the request, so a failure leaves zeros rather than an older status, and a short
  // reply leaves zeros behind the copied bytes.
  std::memset(status->block, 0, sizeof(status->block));
  int result = client->Get(kStatusCgi);
  if (result < 0) return result;
  std::string_view reply = MyselfReplyText(*client);
  size_t start = MyselfBlockStart(reply);
  if (start == std::string_view::npos) return -1;
  // The start may lie beyond the end of the reply, where substr would throw. In that case the
  // block stays zero and the call still counts as a success.
  if (start < reply.size()) {
    // Takes at most the size of the block, so the copy below can't run past the record. The bytes
    // are copied raw, without a terminating zero.
    std::string_view block = reply.substr(start, kMyselfStatusBlockSize);
    std::memcpy(status->block, block.data(), block.size());
  }
  return 1;
}

int32_t GetVersion(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* version = reinterpret_cast<IPCamMyselfVersion*>(record);
  int result = client->Get("GetVer1.cgi");
  if (result < 0) return result;
  std::string_view reply = MyselfReplyText(*client);
  size_t found = reply.find("Version");
  // A reply without the word is an error page, not a version.
  if (found == std::string_view::npos) return IPCAM_CMD_NO_VALUE_ER;
  // Skips the seven letters of "Version" and one separator, so "Version=1.2" followed by a line
  // feed yields "1.2". The min keeps substr from throwing when the reply ends right after the
  // word.
  std::string_view value = reply.substr(std::min(reply.size(), found + 8));
  SetField(version->Version, value.substr(0, value.find('\n')));
  return 0;
}

int32_t GetMyself(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* body = reinterpret_cast<IPCamMyselfBody*>(record);
  int result = client->Get("GetMyself.cgi");
  if (result < 0) return result;
  std::string_view reply = MyselfReplyText(*client);
  size_t start = MyselfBlockStart(reply);
  if (start == std::string_view::npos) return -1;
  // A block start beyond the reply is pulled back to its end, which stores an empty body instead
  // of making substr throw.
  SetField(body->body, reply.substr(std::min(start, reply.size())));
  return 0;
}

// Sends no request and reports success. It gives IPCAM_MYSELF_GET_JPEG a handler, so the code is
// known to RunMyselfCgi and counted in the assertion on kCgiCount.
int32_t Nothing(IPCamCommandSet*, IPCamCgiClient*, IPCamCommandRecord*) { return 0; }

// Appends a user value that must not split the comma-separated list.
bool AppendListValue(std::string& out, std::string_view value) {
  // The value is encoded into a string of its own, so a failure leaves the caller's list
  // untouched.
  std::string encoded;
  if (!ipcam::AppendQueryValue(encoded, value)) return false;
  // Commas are replaced after the encoding, so the encoder never gets to see the percent sign of
  // "%2C".
  for (char c : encoded) {
    if (c == ',')
      out += "%2C";
    else
      out += c;
  }
  return true;
}

// Sends the edges as one value in the order left, top, right, bottom, with a comma behind each,
// the last included: edges 1, 2, 30 and 40 give "Rect=1,2,30,40,".
int32_t SetMonitorRect(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* rect = reinterpret_cast<IPCamMyselfMonitorRect*>(record);
  std::string text = "Rect=";
  for (const char* edge : {rect->Left, rect->Top, rect->Right, rect->Bottom}) {
    // The loop variable is a plain pointer that no longer knows its array size, so the width of
    // Left is used for all four. The four fields must therefore be equally wide.
    if (!AppendListValue(text, FieldText(edge, sizeof(rect->Left)))) return IPCAM_CMD_PARAM_ER;
    text += ',';
  }
  ipcam::QueryBuilder query;
  // Added raw because the values are already encoded and the separating commas must stay as they
  // are.
  query.AppendRaw(text);
  if (!query.Ok()) return query.Result();
  return client->GetWithQuery("SetMonitorRect.cgi", query.Text().c_str());
}

// Fills the record with buffers that the caller owns and gives back through ReleaseMyselfUserList.
// Each entry is a name line, followed by a privilege line when showPrivilege is 1.
int32_t GetUser(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* list = reinterpret_cast<IPCamMyselfUserList*>(record);
  // Set before the request, so after a failure the release function finds nothing to free. A list
  // filled earlier must be released before the record is used again, since its pointers are not
  // freed here.
  list->count = 0;
  int result = client->Get(list->showPrivilege ? "GetUser.cgi?ShowPrivilege=true"
                                               : "GetUser.cgi?ShowPrivilege=false");
  if (result < 0) return result;
  std::string_view reply = MyselfReplyText(*client);
  size_t position = MyselfBlockStart(reply);
  if (position == std::string_view::npos) return -1;
  // Uses new[] to match the delete[] in ReleaseMyselfUserList. The text is fitted to a buffer of
  // fixed size, whatever the length of the line.
  auto allocate = [](size_t size, std::string_view text) {
    char* field = new char[size];
    SetField(field, size, text);
    return field;
  };
  // Entries beyond the record's twenty are not read.
  while (position < reply.size() && list->count < kMyselfUserCount) {
    size_t end = reply.find('\n', position);
    if (end == std::string_view::npos) break;  // text behind the last line feed is no entry
    uint32_t entry = list->count;
    list->names[entry] = allocate(kMyselfUserNameSize, reply.substr(position, end - position));
    // Allocated even when no privilege is read, so each counted entry has two valid buffers and
    // the privilege is then an empty text.
    list->privileges[entry] = allocate(kMyselfPrivilegeSize, "");
    position = end + 1;
    if (list->showPrivilege == 1 && position <= reply.size()) {
      // Unlike a name, a privilege may end with the reply instead of a line feed. If nothing
      // follows the name, it is empty and the position moves past the end, which stops the loop.
      size_t lineEnd = std::min(reply.find('\n', position), reply.size());
      SetField(list->privileges[entry], kMyselfPrivilegeSize, reply.substr(position, lineEnd - position));
      position = lineEnd + 1;
    }
    // Raised only after both buffers are stored, so the count never includes a half-built entry.
    list->count = entry + 1;
  }
  return 0;
}

// Reads one character of the status reply. The answer is written only after the reply has proved
// to be a status, and success returns the client's result rather than 0.
int32_t GetStreamAuth(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* auth = reinterpret_cast<IPCamMyselfStreamAuth*>(record);
  int result = client->Get(kStatusCgi);
  if (result < 0) return result;
  std::string_view reply = MyselfReplyText(*client);
  // A status reply always carries its block; anything else is an error page.
  if (MyselfBlockStart(reply) == std::string_view::npos) return IPCAM_CMD_NO_VALUE_ER;
  // The index counts from the first character of the reply, not from the block. A reply too short
  // to hold it counts as "0".
  bool asks = reply.size() > myself_status::kStreamAuthByte && reply[myself_status::kStreamAuthByte] == '1';
  auth->answer = asks ? '1' : '0';
  return result;
}

// Sends one request for each setting, in the order AES, BLC, AGC, MIRROR. If one fails, its error
// is returned at once and the settings sent before it are not taken back.
int32_t SetCcd(IPCamCommandSet*, IPCamCgiClient* client, IPCamCommandRecord* record) {
  auto* ccd = reinterpret_cast<IPCamMyselfCcd*>(record);
  const MyselfQueryPair items[] = {{"AES=", FieldText(ccd->AES)},
                                   {"BLC=", FieldText(ccd->BLC)},
                                   {"AGC=", FieldText(ccd->AGC)},
                                   {"MIRROR=", FieldText(ccd->MIRROR)}};
  // Every query is checked before the first request changes anything.
  std::array<std::string, 4> queries;
  // Each query gets a span of exactly one pair, which keeps the four settings in separate
  // requests.
  for (size_t i = 0; i < queries.size(); ++i)
    if (int32_t built = BuildQuery(&queries[i], std::span(&items[i], 1)); built < 0) return built;
  int result = 0;
  for (const std::string& query : queries) {
    result = client->GetWithQuery("SetCCD.cgi", query.c_str());
    if (result < 0) return result;
  }
  return result;
}

// Takes the record size from the type. That type must be the one the handler casts its record to,
// as the compiler can't check the pair.
template <typename Record>
constexpr MyselfCommandRow Own(int32_t code, IPCamCommandHandler handler) {
  return {code, handler, sizeof(Record)};
}

constexpr MyselfCommandRow kIrregular[] = {
    Own<IPCamMyselfEmpty>(IPCAM_MYSELF_CHECK_STATUS, CheckStatus),
    Own<IPCamMyselfStatus>(IPCAM_MYSELF_GET_STATUS, GetStatus),
    Own<IPCamMyselfVersion>(IPCAM_MYSELF_GET_VERSION, GetVersion),
    Own<IPCamMyselfBody>(IPCAM_MYSELF_GET_MYSELF, GetMyself),
    Own<IPCamMyselfEmpty>(IPCAM_MYSELF_GET_JPEG, Nothing),
    Own<IPCamMyselfMonitorRect>(IPCAM_MYSELF_SET_MONITOR_RECT, SetMonitorRect),
    Own<IPCamMyselfUserList>(IPCAM_MYSELF_GET_USER, GetUser),
    Own<IPCamMyselfStreamAuth>(IPCAM_MYSELF_GET_STREAM_AUTH, GetStreamAuth),
    Own<IPCamMyselfCcd>(IPCAM_MYSELF_SET_CCD, SetCcd),
};

constexpr size_t kCgiCount = std::size(kRows) + std::size(kIrregular);
// Holds only while the rows number as many as the codes from CHECK_STATUS to MOVE_CAMERA, both
// included. It compares counts, not codes, so a new command needs its row in exactly one of the
// two tables.
static_assert(kCgiCount == IPCAM_MYSELF_MOVE_CAMERA - IPCAM_MYSELF_CHECK_STATUS + 1);

// Joins both tables into one list on the first call and returns the same list afterwards. C++ runs
// the initialisation of a local static once, even when several threads arrive together.
const std::array<MyselfCommandRow, kCgiCount>& CgiCommands() {
  static const std::array<MyselfCommandRow, kCgiCount> commands = [] {
    std::array<MyselfCommandRow, kCgiCount> all{};
    size_t n = 0;
    for (const CgiRow& row : kRows) {
      // Fixed queries use no field of the record, so they are listed with the empty record. Other
      // rows get the size that the assertions above tie to their structures.
      size_t size = row.shape == Shape::kFixed ? sizeof(IPCamMyselfEmpty) : RecordSize(row.fields);
      all[n++] = {row.code, TableHandler, size};
    }
    for (const MyselfCommandRow& row : kIrregular) all[n++] = row;
    return all;
  }();
  return commands;
}

}  // namespace

// The result is a view into the client's reply and owns no text. A handler must finish with it
// before the same client makes another request.
std::string_view MyselfReplyText(const IPCamCgiClient& client) {
  return FieldText(client.Reply(), IPCamCgiClient::kReplyCapacity);
}

// Adds a fixed distance to the first letter of the first "Expires" and does not compare the result
// with the length of the reply. Callers must do that before they cut a substring there.
size_t MyselfBlockStart(std::string_view reply) {
  size_t found = reply.find("Expires");
  if (found == std::string_view::npos) return std::string_view::npos;
  return found + myself_status::kBlockBehindExpires;
}

namespace {

// Where the key begins a line of its own: at the start of a line, followed
// by nothing but blanks up to the line's "=" (a key that carries its own
// "=", such as "DVRtype = ", counts too). npos when no line is the key's.
size_t FindKeyLine(std::string_view reply, std::string_view key) {
  // Tries each occurrence in turn. For "IP" in "IPWay=1", line feed, "IP = 10", the match at 0
  // fails on the letter W, and the one at 8 is accepted because only a blank stands before the
  // equals sign.
  for (size_t at = reply.find(key); at != std::string_view::npos; at = reply.find(key, at + 1)) {
    if (at != 0 && reply[at - 1] != '\n') continue;
    size_t equals = reply.find('=', at);
    // Rejects an equals sign that belongs to a later line. On a last line without a line feed the
    // second find gives npos, the largest value, so the comparison lets the line pass.
    if (equals == std::string_view::npos || equals > reply.find('\n', at)) continue;
    bool blanks = true;
    // For a key with its own equals sign the start already lies behind that sign, so the loop
    // doesn't run and the line is accepted.
    for (size_t i = at + key.size(); i < equals && blanks; ++i) blanks = reply[i] == ' ' || reply[i] == '\t';
    if (blanks) return at;
  }
  return std::string_view::npos;
}

}  // namespace

// The key's own line wins over an earlier occurrence inside another key
// ("IP" in "IPWay"), a header or a value; without such a line the first
// occurrence anywhere is taken, as devices with odd replies rely on.
int32_t FindLineValue(std::string_view reply, std::string_view key, char* destination, size_t width) {
  if (!destination) return IPCAM_CMD_NULL_BUF_ER;
  // An empty key would match at position 0 and return the first value of the reply, whatever it
  // belongs to.
  if (key.empty()) return IPCAM_CMD_NO_VALUE_ER;
  size_t found = FindKeyLine(reply, key);
  if (found == std::string_view::npos) found = reply.find(key);
  if (found == std::string_view::npos) return IPCAM_CMD_NO_VALUE_ER;
  // After the fallback search the match may have no equals sign on its own line. The next one in
  // the reply is then used, even if it stands on a later line.
  size_t equals = reply.find('=', found);
  if (equals == std::string_view::npos) return IPCAM_CMD_NO_VALUE_ER;
  // The value follows "= "; a line written without the blank keeps its
  // first character.
  size_t start = equals + 1;
  // Drops one blank at most: "Hue = 5" and "Hue =5" both give "5", while a second blank would stay
  // part of the value.
  if (start < reply.size() && reply[start] == ' ') ++start;
  std::string_view value = reply.substr(start);
  // The value ends only at a line feed or at the end of the reply, so a carriage return before the
  // line feed is handed on with it.
  SetField(destination, width, value.substr(0, value.find('\n')));
  return 0;
}

int32_t FindLineValue(const IPCamCgiClient& client, std::string_view key, char* destination, size_t width) {
  return FindLineValue(MyselfReplyText(client), key, destination, width);
}

// Pairs with an empty value are left out, and keys must bring their own equals sign. The caller's
// string is assigned only on success, so after an error it still holds its old text.
int32_t BuildQuery(std::string* query, std::span<const MyselfQueryPair> pairs) {
  ipcam::QueryBuilder builder;
  for (const auto& [key, value] : pairs) builder.AddIfNotEmpty(key, value);
  if (!builder.Ok()) return builder.Result();
  *query = builder.Text();
  return 0;
}

// Zeroed outputs count as empty fields, and SetIO.cgi is a kBuild row that leaves those out. A
// caller therefore fills in just the outputs it wants to change, and the others don't appear in
// the query.
void InitSetIoRecord(IPCamMyselfSetIo* record) {
  std::memset(record, 0, sizeof(*record));
  // Must follow the memset, which clears the code as well.
  record->code = IPCAM_MYSELF_SET_IO;
}

// Frees what GetUser allocated. The pointers and the count are reset, so a second call does
// nothing. The count must have been set before, by GetUser or by the caller.
void ReleaseMyselfUserList(IPCamMyselfUserList* record) {
  // The second condition keeps the loop inside the arrays if the count is larger than they are.
  for (uint32_t i = 0; i < record->count && i < kMyselfUserCount; ++i) {
    delete[] record->names[i];
    delete[] record->privileges[i];
    record->names[i] = nullptr;
    record->privileges[i] = nullptr;
  }
  record->count = 0;
}

// Finds the handler by the record's code and returns its result unchanged, so the meaning of a
// positive value depends on the command. The record must be of the type that belongs to its code,
// because the handlers cast it without a check.
int32_t RunMyselfCgi(MyselfCommandSet& commandSet, IPCamCgiClient& client, IPCamCommandRecord* record) {
  for (const MyselfCommandRow& row : CgiCommands())
    if (row.code == record->code) return row.handler(&commandSet, &client, record);
  return IPCAM_CMD_UNKNOWN_ER;
}

// The span refers to the static list inside CgiCommands, so callers may keep it for as long as the
// program runs.
std::span<const MyselfCommandRow> MyselfCgiCommands() { return CgiCommands(); }
