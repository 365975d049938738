// The CGI-level requests of the GetNetwork.cgi family, described by one
// table (CGI name, shape, channel, fields with their keys in record order
// for replies or in wire order for queries) and carried out by one runner.

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera/commands/NetworkCommandSet.h"
#include "camera/commands/QueryText.h"

namespace {

// Ties one CGI key to the bytes of a record that hold its text. RunRequest and ReadFields only add
// the offset to the record's start and use the width as the buffer size, so one pair of loops can
// serve records of quite different layouts.
struct Field {
  std::string_view key;
  uint16_t offset;
  uint16_t width;
};

// The key is the member's own name turned into text, so renaming a record member also changes what
// is looked up in replies or sent to the camera. Use FIELD_AS when the two must differ.
#define FIELD(Record, member) Field{#member, offsetof(Record, member), sizeof(Record::member)}
#define FIELD_AS(Record, member, key) Field{key, offsetof(Record, member), sizeof(Record::member)}
// Addresses one element of an array member, counted from 0, and takes the width of that element
// rather than of the whole array. The cast would silently wrap an offset above 65535, so such
// arrays must lie below that limit in their record.
#define FIELD_AT(Record, member, index, key)                                       \
  Field{key, static_cast<uint16_t>(offsetof(Record, member) + (index) * sizeof(Record::member[0])), \
        sizeof(Record::member[0])}

// Picks the branch in RunRequest. The two get shapes also differ in their success value: kGetMany
// gives 0, while kGetOne hands back what FindTagValue returned, which is 1 for a key that was
// found.
enum class Shape : uint8_t {
  kGetMany,    // several reply keys; fails only when the reply holds none of them
  kGetOne,     // one reply key; the reader's result
  kSetItems,   // the non-empty fields as key=value items, in wire order
  kSetAlways,  // one item, sent also when its field is empty
  kFixed,      // a fixed query word
  kCustom,
};

using Chooser = bool (*)(const NetworkCommandSet& commandSet, const IPCamCgiClient& client,
                         const uint8_t* record);

// One row of kRequests, filled by position, so a new member has to go after the existing ones or
// every row shifts. recordSize is both the number of bytes ReadFields copies out and back and the
// size published through NetworkCgiCommands.
struct CgiRequest {
  int32_t code;
  std::string_view cgi;
  Shape shape;
  bool channel;  // "?CH=%d" on a get, the "CH=%d&" prefix on a set
  std::span<const Field> fields;
  size_t recordSize;
  // The other key list of the requests whose keys depend on the model, the
  // firmware or the record, and when to take it.
  Chooser useOther = nullptr;
  // Taken together with otherChannel as a pair when useOther says yes. The row's own channel flag
  // is then ignored, so it has to be repeated here if the other form needs the channel too.
  std::span<const Field> otherFields = {};
  bool otherChannel = false;
  std::string_view fixedQuery = {};
  IPCamCommandHandler custom = nullptr;
};

// ---- Field lists ----------------------------------------------------------

using Time = IPCamNetworkTime;
// Order has no effect on the result of a get, since each key is searched for in the whole reply.
// It matters only where a shorter form is cut from the front of a list, as for kGetAdjust and
// kGetMotionLong.
constexpr Field kGetTime[] = {FIELD(Time, TimeZone), FIELD(Time, UseNtp), FIELD(Time, Localtime),
                              FIELD(Time, NtpIP)};
// For a set, this order is the order in which the items go into the query.
constexpr Field kSetTime[] = {FIELD(Time, UseNtp), FIELD(Time, TimeZone), FIELD(Time, NtpIP),
                              FIELD(Time, Localtime)};
constexpr Field kName[] = {FIELD(IPCamNetworkName, Name)};
constexpr Field kVersion[] = {FIELD(IPCamNetworkVersion, Version)};
constexpr Field kLanguage[] = {FIELD(IPCamNetworkLanguage, Language)};

using Adjust = IPCamNetworkAdjust;
// Brightness and Contrast must stay the first two entries: the GetAdjust row uses just that prefix
// when no model is known.
constexpr Field kGetAdjust[] = {FIELD(Adjust, Brightness), FIELD(Adjust, Contrast),
                                FIELD(Adjust, Saturation), FIELD(Adjust, Hue)};
constexpr Field kSetAdjust[] = {FIELD(Adjust, Hue), FIELD(Adjust, Saturation),
                                FIELD(Adjust, Contrast), FIELD(Adjust, Brightness)};
// The set list without Hue and Saturation, taken when NoSaturationOrHue holds.
constexpr Field kSetAdjustTwo[] = {FIELD(Adjust, Contrast), FIELD(Adjust, Brightness)};

using GetMm = IPCamNetworkGetMultimedia;
// Mode and Format are looked up with a leading '>', which a member name cannot supply, hence
// FIELD_AS for these two.
constexpr Field kGetMultimedia[] = {
    FIELD(GetMm, VBR),         FIELD(GetMm, Bitrate),       FIELD(GetMm, Resolution),
    FIELD(GetMm, Fps),         FIELD(GetMm, GOPSelect),     FIELD(GetMm, Audio),
    FIELD_AS(GetMm, Mode, ">Mode"), FIELD_AS(GetMm, Format, ">Format"),
    FIELD(GetMm, Compression_Type), FIELD(GetMm, Jpeg_Quality)};
using SetMm = IPCamNetworkSetMultimedia;
// Works on a different record from the get and has no GOPSelect or Compression_Type, so those two
// can be read but not written here. Mode and Format go out under their plain names.
constexpr Field kSetMultimedia[] = {FIELD(SetMm, Jpeg_Quality), FIELD(SetMm, Audio),
                                    FIELD(SetMm, Resolution),   FIELD(SetMm, Bitrate),
                                    FIELD(SetMm, VBR),          FIELD(SetMm, Mode),
                                    FIELD(SetMm, Fps),          FIELD(SetMm, Format)};

using Net = IPCamNetworkNetwork;
constexpr Field kGetNetwork[] = {FIELD(Net, Proto),     FIELD(Net, Ipaddr),     FIELD(Net, Netmask),
                                 FIELD(Net, Gateway),   FIELD(Net, Dns),        FIELD(Net, Http_Port),
                                 FIELD(Net, Video_Port), FIELD(Net, Audio_Port)};
constexpr Field kSetNetwork[] = {FIELD(Net, Audio_Port), FIELD(Net, Video_Port), FIELD(Net, Http_Port),
                                 FIELD(Net, Dns),        FIELD(Net, Gateway),    FIELD(Net, Netmask),
                                 FIELD(Net, Ipaddr),     FIELD(Net, Proto)};

using Pppoe = IPCamNetworkPppoe;
constexpr Field kGetPppoe[] = {FIELD(Pppoe, User), FIELD(Pppoe, Pwd), FIELD(Pppoe, Adsl_En),
                               FIELD(Pppoe, SendMail), FIELD(Pppoe, Subj)};
constexpr Field kSetPppoe[] = {FIELD(Pppoe, Subj), FIELD(Pppoe, SendMail), FIELD(Pppoe, Adsl_En),
                               FIELD(Pppoe, Pwd), FIELD(Pppoe, User)};

// State is read only; kSetDdns has no entry for it.
constexpr Field kGetDdns[] = {FIELD(IPCamNetworkGetDdns, User), FIELD(IPCamNetworkGetDdns, Ddns_En),
                              FIELD(IPCamNetworkGetDdns, State),
                              FIELD(IPCamNetworkGetDdns, updata_time)};
constexpr Field kSetDdns[] = {FIELD(IPCamNetworkSetDdns, updata_time), FIELD(IPCamNetworkSetDdns, User),
                              FIELD(IPCamNetworkSetDdns, Ddns_En)};

using GetMd = IPCamNetworkGetMotion;
// The number is pasted into the member name before FIELD turns that name into text, so
// MOTION_AREA(GetMd, 2) yields the keys "md2_ena", "md2_ulr" and so on, five per area.
#define MOTION_AREA(R, n) \
  FIELD(R, md##n##_ena), FIELD(R, md##n##_ulr), FIELD(R, md##n##_ulc), FIELD(R, md##n##_lrr), FIELD(R, md##n##_lrc)
constexpr Field kGetMotionLong[] = {
    FIELD(GetMd, md_enable), MOTION_AREA(GetMd, 1), MOTION_AREA(GetMd, 2), MOTION_AREA(GetMd, 3),
    FIELD(GetMd, level_sen1), FIELD(GetMd, level_sen2), FIELD(GetMd, level_sen3),
    FIELD(GetMd, Motion1_Status), FIELD(GetMd, Motion2_Status), FIELD(GetMd, Motion3_Status),
    FIELD(GetMd, Interval)};
// The first 19 entries are md_enable, three areas of five fields (15) and the three level_sen
// values: 1 + 15 + 3. The status fields and Interval follow and are left out, so inserting
// anything earlier in the long list means changing this number.
constexpr std::span<const Field> kGetMotionShort(kGetMotionLong, 19);
using SetMd = IPCamNetworkSetMotion;
// The same five fields as MOTION_AREA in reverse, because a set sends them in list order.
#define MOTION_AREA_WIRE(R, n) \
  FIELD(R, md##n##_lrc), FIELD(R, md##n##_lrr), FIELD(R, md##n##_ulc), FIELD(R, md##n##_ulr), FIELD(R, md##n##_ena)
constexpr Field kSetMotion[] = {FIELD(SetMd, level_sen3), FIELD(SetMd, level_sen2),
                                FIELD(SetMd, level_sen1), MOTION_AREA_WIRE(SetMd, 3),
                                MOTION_AREA_WIRE(SetMd, 2), MOTION_AREA_WIRE(SetMd, 1),
                                FIELD(SetMd, md_enable)};

using Mail = IPCamNetworkMail;
constexpr Field kGetMail[] = {FIELD(Mail, Smtp), FIELD(Mail, Sender), FIELD(Mail, Dest),
                              FIELD(Mail, Bcc), FIELD(Mail, Subj)};
// Not the plain reverse of kGetMail: Subj goes first and the rest keep their order.
constexpr Field kSetMail[] = {FIELD(Mail, Subj), FIELD(Mail, Smtp), FIELD(Mail, Sender),
                              FIELD(Mail, Dest), FIELD(Mail, Bcc)};

using Ftp = IPCamNetworkFtp;
constexpr Field kGetFtp[] = {FIELD(Ftp, FTP_Server), FIELD(Ftp, FTP_User), FIELD(Ftp, FTP_Pwd),
                             FIELD(Ftp, FTP_Port), FIELD(Ftp, FTP_Path)};
constexpr Field kSetFtp[] = {FIELD(Ftp, FTP_Path), FIELD(Ftp, FTP_Port), FIELD(Ftp, FTP_Pwd),
                             FIELD(Ftp, FTP_User), FIELD(Ftp, FTP_Server)};

using Ccd = IPCamNetworkCcd;
constexpr Field kGetCcd[] = {FIELD(Ccd, AES), FIELD(Ccd, BLC), FIELD(Ccd, AGC), FIELD(Ccd, FLC)};
constexpr Field kSetCcd[] = {FIELD(Ccd, FLC), FIELD(Ccd, AGC), FIELD(Ccd, BLC), FIELD(Ccd, AES)};

using GetUser = IPCamNetworkGetUser;
// Keys count from 1 and array elements from 0, so USER(20) reads "http_user20" into http_user[19].
#define USER(i) FIELD_AT(GetUser, http_user, (i) - 1, "http_user" #i)
constexpr Field kGetUser[] = {FIELD(GetUser, Check), FIELD(GetUser, http_admin),
                              USER(1),  USER(2),  USER(3),  USER(4),  USER(5),  USER(6),  USER(7),
                              USER(8),  USER(9),  USER(10), USER(11), USER(12), USER(13), USER(14),
                              USER(15), USER(16), USER(17), USER(18), USER(19), USER(20)};
constexpr Field kSetUser[] = {FIELD(IPCamNetworkSetUser, Authority), FIELD(IPCamNetworkSetUser, Pass),
                              FIELD(IPCamNetworkSetUser, User), FIELD(IPCamNetworkSetUser, Check)};
constexpr Field kDelUser[] = {FIELD(IPCamNetworkDelUser, User)};

using GetIo = IPCamNetworkGetGpio;
constexpr Field kGetGpioNew[] = {
    FIELD_AS(GetIo, input1, "Input1_Status"), FIELD_AS(GetIo, input2, "Input2_Status"),
    FIELD_AS(GetIo, inputInterval, "Input_Interval"), FIELD_AS(GetIo, outputMode, "Output_Mode"),
    FIELD_AS(GetIo, outputInterval, "Output_Interval"), FIELD_AT(GetIo, output, 0, "Output1"),
    FIELD_AT(GetIo, output, 1, "Output2"), FIELD_AT(GetIo, output, 2, "Output3"),
    FIELD_AT(GetIo, output, 3, "Output4")};
// Fills the same members as kGetGpioNew from other key names, so callers read one record layout
// whichever list was used.
constexpr Field kGetGpioOld[] = {
    FIELD_AS(GetIo, input1, "Alarm1_Status"), FIELD_AS(GetIo, input2, "Alarm2_Status"),
    FIELD_AS(GetIo, inputInterval, "Alarm_Interval"), FIELD_AS(GetIo, outputMode, "COM_Module"),
    FIELD_AS(GetIo, outputInterval, "COM_Interval"), FIELD_AT(GetIo, output, 0, "COM1OUT"),
    FIELD_AT(GetIo, output, 1, "COM2OUT"), FIELD_AT(GetIo, output, 2, "COM3OUT"),
    FIELD_AT(GetIo, output, 3, "COM4OUT")};
using SetIo = IPCamNetworkSetGpio;
constexpr Field kSetGpioNew[] = {
    FIELD_AT(SetIo, slide, 3, "Out4Slide"), FIELD_AT(SetIo, slide, 2, "Out3Slide"),
    FIELD_AT(SetIo, slide, 1, "Out2Slide"), FIELD_AT(SetIo, slide, 0, "Out1Slide"),
    FIELD_AT(SetIo, state, 3, "Out4STA"),   FIELD_AT(SetIo, state, 2, "Out3STA"),
    FIELD_AT(SetIo, state, 1, "Out2STA"),   FIELD_AT(SetIo, state, 0, "Out1STA"),
    FIELD_AS(SetIo, mode, "Output_Mode"),   FIELD_AS(SetIo, interval, "Output_Interval")};
// Besides the renamed keys, this form sends the four pt members. kSetGpioNew has no keys for them,
// so on newer models their values are not sent.
constexpr Field kSetGpioOld[] = {
    FIELD_AT(SetIo, pt, 3, "COM4PT"),       FIELD_AT(SetIo, pt, 2, "COM3PT"),
    FIELD_AT(SetIo, pt, 1, "COM2PT"),       FIELD_AT(SetIo, pt, 0, "COM1PT"),
    FIELD_AT(SetIo, slide, 3, "COM4Slide"), FIELD_AT(SetIo, slide, 2, "COM3Slide"),
    FIELD_AT(SetIo, slide, 1, "COM2Slide"), FIELD_AT(SetIo, slide, 0, "COM1Slide"),
    FIELD_AT(SetIo, state, 3, "COM4STA"),   FIELD_AT(SetIo, state, 2, "COM3STA"),
    FIELD_AT(SetIo, state, 1, "COM2STA"),   FIELD_AT(SetIo, state, 0, "COM1STA"),
    FIELD_AS(SetIo, mode, "COMModule"),     FIELD_AS(SetIo, interval, "CInterval")};

constexpr Field kStatus[] = {FIELD(IPCamNetworkStatus, tv_standard), FIELD(IPCamNetworkStatus, mode)};

using GetPtz = IPCamNetworkGetPtz;
// Only the part of the PTZ reply that fits the generic reader; GetPtzWithPresets reads the preset
// names itself.
constexpr Field kGetPtzNumbers[] = {FIELD(GetPtz, PTZModel), FIELD(GetPtz, PTZSpeed),
                                    FIELD(GetPtz, PTZID), FIELD(GetPtz, PTZBaudrate)};
using SetPtz = IPCamNetworkSetPtz;
constexpr Field kSetPtz[] = {FIELD(SetPtz, RemoveName), FIELD(SetPtz, Dir), FIELD(SetPtz, PointName),
                             FIELD(SetPtz, PTZBaudrate), FIELD(SetPtz, PTZID), FIELD(SetPtz, PTZSpeed),
                             FIELD(SetPtz, PTZModel)};

constexpr Field kPda[] = {FIELD(IPCamNetworkPda, pda_en)};
constexpr Field kDvrChannel[] = {FIELD(IPCamNetworkDvrChannel, dvr_channel)};
constexpr Field kDvrKey[] = {FIELD_AS(IPCamNetworkDvrKey, key, "DVRControl")};
constexpr Field kCameraType[] = {FIELD(IPCamNetworkCameraType, CameraType)};
constexpr Field kStreamType[] = {FIELD(IPCamNetworkStreamType, StreamType)};

// ---- Choosers -------------------------------------------------------------

bool NoModelKnown(const NetworkCommandSet& set, const IPCamCgiClient&, const uint8_t*) {
  return set.cameraModel.load() <= 0;
}
bool OlderIoModel(const NetworkCommandSet& set, const IPCamCgiClient&, const uint8_t*) {
  // Model 56 gets the old key names and 57 the new ones. Zero and negative values are below 57 as
  // well, so the old names are also used while no model is known.
  return set.cameraModel.load() < 57;
}
// Chooses the 23-key reply form and, with it, the channel argument. Model 59 takes it whatever its
// firmware; other models need 1.06, so 1.05 gets the 19-key form without a channel.
bool LongMotionForm(const NetworkCommandSet& set, const IPCamCgiClient& client, const uint8_t*) {
  // Versions come from decimal text ("1.06"); allow for its binary rounding.
  return client.FirmwareVersion() >= 1.06 - 1e-9 || set.cameraModel.load() == 59;
}
bool NoSaturationOrHue(const NetworkCommandSet&, const IPCamCgiClient&, const uint8_t* record) {
  const auto* adjust = reinterpret_cast<const IPCamNetworkAdjust*>(record);
  // A 33 in either member drops both from the query: Saturation 33 with Hue 10 sends only Contrast
  // and Brightness. The cast above holds only because the SetAdjust row alone uses this chooser.
  return ipcam::LeadingInt(ipcam::FieldText(adjust->Saturation)) == 33 ||
         ipcam::LeadingInt(ipcam::FieldText(adjust->Hue)) == 33;
}

// Declared ahead because the table takes its address, while the body needs ReadFields, which comes
// later.
int32_t GetPtzWithPresets(IPCamCommandSet* commandSet, IPCamCgiClient* client,
                          IPCamCommandRecord* record);

// ---- The table ------------------------------------------------------------

constexpr CgiRequest kRequests[] = {
    {IPCAM_NETWORK_GET_TIME, "GetTime.cgi", Shape::kGetMany, false, kGetTime, sizeof(Time)},
    {IPCAM_NETWORK_SET_TIME, "SetTime.cgi", Shape::kSetItems, false, kSetTime, sizeof(Time)},
    {IPCAM_NETWORK_GET_NAME, "GetName.cgi", Shape::kGetOne, false, kName, sizeof(IPCamNetworkName)},
    {IPCAM_NETWORK_SET_NAME, "SetName.cgi", Shape::kSetItems, false, kName, sizeof(IPCamNetworkName)},
    {IPCAM_NETWORK_GET_VERSION, "GetVer.cgi", Shape::kGetOne, false, kVersion, sizeof(IPCamNetworkVersion)},
    {IPCAM_NETWORK_SET_LANGUAGE, "SetLanguage.cgi", Shape::kSetItems, false, kLanguage,
     sizeof(IPCamNetworkLanguage)},
    {IPCAM_NETWORK_GET_LANGUAGE, "GetLanguage.cgi", Shape::kGetOne, false, kLanguage,
     sizeof(IPCamNetworkLanguage)},
    {IPCAM_NETWORK_REBOOT, "Reboot.cgi", Shape::kFixed, false, {}, sizeof(IPCamCommandRecord),
     nullptr, {}, false, "RebootNow"},
    {IPCAM_NETWORK_FACTORY_DEFAULT, "SetFactoryDefault.cgi", Shape::kFixed, false, {},
     sizeof(IPCamCommandRecord), nullptr, {}, false, "DefaultNow"},
    {IPCAM_NETWORK_GET_ADJUST, "GetAdjust.cgi", Shape::kGetMany, false, kGetAdjust, sizeof(Adjust),
     &NoModelKnown, std::span<const Field>(kGetAdjust, 2), false},
    {IPCAM_NETWORK_SET_ADJUST, "SetAdjust.cgi", Shape::kSetItems, false, kSetAdjust, sizeof(Adjust),
     &NoSaturationOrHue, kSetAdjustTwo, false},
    {IPCAM_NETWORK_GET_MULTIMEDIA, "GetMultimedia.cgi", Shape::kGetMany, true, kGetMultimedia,
     sizeof(GetMm)},
    {IPCAM_NETWORK_SET_MULTIMEDIA, "SetMultimedia.cgi", Shape::kSetItems, true, kSetMultimedia,
     sizeof(SetMm)},
    {IPCAM_NETWORK_GET_NETWORK, "GetNetwork.cgi", Shape::kGetMany, false, kGetNetwork, sizeof(Net)},
    {IPCAM_NETWORK_SET_NETWORK, "SetNetwork.cgi", Shape::kSetItems, false, kSetNetwork, sizeof(Net)},
    {IPCAM_NETWORK_GET_PPPOE, "GetPPPOE.cgi", Shape::kGetMany, false, kGetPppoe, sizeof(Pppoe)},
    {IPCAM_NETWORK_SET_PPPOE, "SetPPPOE.cgi", Shape::kSetItems, false, kSetPppoe, sizeof(Pppoe)},
    {IPCAM_NETWORK_GET_DDNS, "GetDDNS.cgi", Shape::kGetMany, false, kGetDdns, sizeof(IPCamNetworkGetDdns)},
    {IPCAM_NETWORK_SET_DDNS, "SetDDNS.cgi", Shape::kSetItems, false, kSetDdns, sizeof(IPCamNetworkSetDdns)},
    {IPCAM_NETWORK_GET_MOTION_DETECT, "GetMotionDetect.cgi", Shape::kGetMany, false, kGetMotionShort,
     sizeof(GetMd), &LongMotionForm, kGetMotionLong, true},
    {IPCAM_NETWORK_SET_MOTION_DETECT, "SetMotionDetect.cgi", Shape::kSetItems, true, kSetMotion,
     sizeof(SetMd)},
    {IPCAM_NETWORK_GET_MAIL, "GetMail.cgi", Shape::kGetMany, false, kGetMail, sizeof(Mail)},
    {IPCAM_NETWORK_SET_MAIL, "SetMail.cgi", Shape::kSetItems, false, kSetMail, sizeof(Mail)},
    {IPCAM_NETWORK_GET_FTP, "GetFTP.cgi", Shape::kGetMany, false, kGetFtp, sizeof(Ftp)},
    {IPCAM_NETWORK_SET_FTP, "SetFTP.cgi", Shape::kSetItems, false, kSetFtp, sizeof(Ftp)},
    {IPCAM_NETWORK_GET_CCD, "GetCCD.cgi", Shape::kGetMany, false, kGetCcd, sizeof(Ccd)},
    {IPCAM_NETWORK_SET_CCD, "SetCCD.cgi", Shape::kSetItems, false, kSetCcd, sizeof(Ccd)},
    {IPCAM_NETWORK_GET_USER, "GetUser.cgi", Shape::kGetMany, false, kGetUser, sizeof(GetUser)},
    {IPCAM_NETWORK_SET_USER, "SetUser.cgi", Shape::kSetItems, false, kSetUser, sizeof(IPCamNetworkSetUser)},
    {IPCAM_NETWORK_DEL_USER, "DelUser.cgi", Shape::kSetAlways, false, kDelUser, sizeof(IPCamNetworkDelUser)},
    {IPCAM_NETWORK_GET_GPIO, "GetGPIO.cgi", Shape::kGetMany, false, kGetGpioNew, sizeof(GetIo),
     &OlderIoModel, kGetGpioOld, false},
    {IPCAM_NETWORK_SET_GPIO, "SetGPIO.cgi", Shape::kSetItems, false, kSetGpioNew, sizeof(SetIo),
     &OlderIoModel, kSetGpioOld, false},
    {IPCAM_NETWORK_GET_STATUS, "GetStatus.cgi", Shape::kGetMany, false, kStatus, sizeof(IPCamNetworkStatus)},
    {IPCAM_NETWORK_GET_PTZ, "GetPTZ.cgi", Shape::kCustom, true, kGetPtzNumbers, sizeof(GetPtz),
     nullptr, {}, false, {}, &GetPtzWithPresets},
    {IPCAM_NETWORK_SET_PTZ, "SetPTZ.cgi", Shape::kSetItems, true, kSetPtz, sizeof(SetPtz)},
    {IPCAM_NETWORK_GET_PDA, "GetPDA.cgi", Shape::kGetOne, false, kPda, sizeof(IPCamNetworkPda)},
    {IPCAM_NETWORK_GET_DVR_CHANNEL, "GetDVRCHANNEL.cgi", Shape::kGetOne, false, kDvrChannel,
     sizeof(IPCamNetworkDvrChannel)},
    {IPCAM_NETWORK_SET_DVR_KEY, "SetDVRKey.cgi", Shape::kSetAlways, false, kDvrKey,
     sizeof(IPCamNetworkDvrKey)},
    {IPCAM_NETWORK_GET_CAMERA_TYPE, "GetCameraType.cgi", Shape::kGetOne, false, kCameraType,
     sizeof(IPCamNetworkCameraType)},
    {IPCAM_NETWORK_GET_STREAM_TYPE, "GetStreamType.cgi", Shape::kGetOne, false, kStreamType,
     sizeof(IPCamNetworkStreamType)},
};
// FindRequest uses the code as an index, so the table needs one row per code, in code order and
// without gaps. This checks the count only; the order is checked on each lookup.
static_assert(std::size(kRequests) == 40);

// Finds the row by subtraction instead of a search. The range test must come first, since it keeps
// the index from going negative or past the last code.
const CgiRequest* FindRequest(int32_t code) {
  if (code < IPCAM_NETWORK_GET_TIME || code > IPCAM_NETWORK_GET_STREAM_TYPE) return nullptr;
  const CgiRequest& request = kRequests[code - IPCAM_NETWORK_GET_TIME];
  // A row out of place does not run under the wrong code: the lookup fails and the caller gets
  // IPCAM_CMD_UNKNOWN_ER.
  return request.code == code ? &request : nullptr;
}

// ---- The runner -------------------------------------------------------------

std::string ChannelArgument(const NetworkCommandSet& set) {
  // With channel 2 this gives "CH=2". Callers add the "?" for a get or the "&" for a set.
  return "CH=" + std::to_string(set.channel.load());
}

// Reads the keys into a copy of the record and keeps it only when the reply
// held at least one of them: a page without any (an error page sent with
// status 200) is a failure and leaves the record as it was.
int32_t ReadFields(std::string_view reply, std::span<const Field> fields, uint8_t* record,
                   size_t recordSize, bool oneValue) {
  // With a single key there is nothing to count, so the lookup writes straight into the record and
  // its own result goes back to the caller. Only the first field of the list is used.
  if (oneValue) {
    const Field& field = fields.front();
    return FindTagValue(reply, field.key, reinterpret_cast<char*>(record + field.offset), field.width);
  }
  // The copy starts from the caller's bytes, not from zeros, so that the code and the members
  // outside the field list survive when it is copied back.
  std::vector<uint8_t> copy(record, record + recordSize);
  int found = 0;
  for (const Field& field : fields) {
    // Any result other than 1 just leaves the field uncounted. A reply with three of eight keys
    // still succeeds, and the caller is not told which ones were missing.
    if (FindTagValue(reply, field.key, reinterpret_cast<char*>(copy.data() + field.offset),
                     field.width) == 1)
      ++found;
  }
  if (found == 0) return IPCAM_CMD_NO_VALUE_ER;
  std::memcpy(record, copy.data(), recordSize);
  return 0;
}

// Carries out one table row. The record must be non-null and at least recordSize bytes long,
// because the row's offsets are applied to it without further checks.
int32_t RunRequest(const CgiRequest& request, NetworkCommandSet& set, IPCamCgiClient& client,
                   IPCamCommandRecord* record) {
  // A custom handler takes over completely: the row's shape, channel flag and field list are not
  // looked at here.
  if (request.custom) return request.custom(&set, &client, record);
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  // The chooser runs before any request is sent and sees the caller's record, which is how
  // SetAdjust can decide by the values about to be sent.
  bool other = request.useOther && request.useOther(set, client, bytes);
  std::span<const Field> fields = other ? request.otherFields : request.fields;
  bool channel = other ? request.otherChannel : request.channel;
  std::string cgi(request.cgi);

  switch (request.shape) {
    case Shape::kGetMany:
    case Shape::kGetOne: {
      // On channel 2 this gives "GetMultimedia.cgi?CH=2"; rows without a channel ask for the bare
      // CGI name.
      std::string path = channel ? cgi + "?" + ChannelArgument(set) : cgi;
      int32_t result = client.Get(path.c_str());
      // A failed transfer leaves before the reply is read, so the record keeps its old contents.
      if (result < 0) return result;
      return ReadFields(ReplyText(client), fields, bytes, request.recordSize,
                        request.shape == Shape::kGetOne);
    }
    case Shape::kSetItems:
    case Shape::kSetAlways: {
      ipcam::QueryBuilder items;
      for (const Field& field : fields) {
        std::string keyWord = std::string(field.key) + "=";
        // The width has to be passed along because the pointer no longer carries the size of the
        // array it came from.
        std::string_view value =
            ipcam::FieldText(reinterpret_cast<const char*>(bytes + field.offset), field.width);
        // With kSetItems an empty member leaves out its key altogether, so callers cannot send
        // "key=" to clear a value that way. DelUser and SetDVRKey use kSetAlways, where an empty
        // member still produces the item.
        if (request.shape == Shape::kSetAlways)
          items.Add(keyWord, value);
        else
          items.AddIfNotEmpty(keyWord, value);
      }
      // An item that could not be added stops the request here, before anything reaches the
      // camera.
      if (!items.Ok()) return items.Result();
      ipcam::QueryBuilder query;
      // The prefix brings its own "&" and is added raw, as is the finished item text. If every
      // field was empty, the request still goes out with just "CH=2&", or with an empty query when
      // the row has no channel.
      if (channel) query.AppendRaw(ChannelArgument(set) + "&");
      query.AppendRaw(items.Text());
      if (!query.Ok()) return query.Result();
      // The client's result is the outcome of a set; the reply text is not examined.
      return client.GetWithQuery(cgi.c_str(), query.Text().c_str());
    }
    case Shape::kFixed: {
      // A string_view does not promise a terminating zero, and the client takes C strings, so the
      // word is copied first.
      std::string query(request.fixedQuery);
      return client.GetWithQuery(cgi.c_str(), query.c_str());
    }
    // Reached only by a kCustom row without a handler, since the handler call above returns first.
    case Shape::kCustom:
      break;
  }
  return IPCAM_CMD_UNKNOWN_ER;
}

// GetPTZ.cgi: the four numbers and the preset names "PName00" to "PName31";
// from the first name the device does not give on, every entry is marked.
int32_t GetPtzWithPresets(IPCamCommandSet* commandSet, IPCamCgiClient* client,
                          IPCamCommandRecord* record) {
  NetworkCommandSet& set = AsNetwork(commandSet);
  std::string path = "GetPTZ.cgi?" + ChannelArgument(set);
  int32_t result = client->Get(path.c_str());
  if (result < 0) return result;
  // This view does not own the reply text, so all lookups below have to finish before the client
  // is used for another request.
  std::string_view reply = ReplyText(*client);

  IPCamNetworkGetPtz copy;
  // Names and numbers are gathered in one copy, so the caller's record changes completely or not
  // at all.
  std::memcpy(&copy, record, sizeof(copy));
  bool anyName = false;
  for (int n = 0; n < kPtzPresetCount; ++n) {
    char key[8];
    // "PName00" is seven characters plus the terminator, exactly the eight bytes of key. The
    // preset count must stay at or below 100 for the number to keep two digits.
    std::snprintf(key, sizeof(key), "PName%02d", n);
    if (FindTagValue(reply, key, copy.presetNames[n], kPtzPresetNameSize) == 1) {
      anyName = true;
      continue;
    }
    // If the reply holds PName00 to PName04 but no PName05, entries 5 to 31 are marked, and a
    // later PName07 would not be looked at. With all 32 names present this loop never runs.
    for (int m = n; m < kPtzPresetCount; ++m) {
      // The marker byte sets an entry the device did not give apart from a name that was found but
      // is empty.
      copy.presetNames[m][0] = static_cast<char>(kPtzPresetUnnamed);
      copy.presetNames[m][1] = '\0';
    }
    break;
  }
  // A failure here leaves the copy untouched, so names already read are not lost.
  int32_t numbers = ReadFields(reply, kGetPtzNumbers, reinterpret_cast<uint8_t*>(&copy),
                               sizeof(copy), false);
  // Either part is enough for success: names without numbers, or numbers without names. Only a
  // reply with neither is a failure, and then the marked entries are discarded along with the
  // copy.
  if (numbers < 0 && !anyName) return IPCAM_CMD_NO_VALUE_ER;
  std::memcpy(record, &copy, sizeof(copy));
  return 0;
}

// Shared by all rows. It goes by the code stored in the record, which must therefore be set before
// the call, and it reads that code without a null check.
int32_t RunTableRequest(IPCamCommandSet* commandSet, IPCamCgiClient* client, IPCamCommandRecord* record) {
  const CgiRequest* request = FindRequest(record->code);
  if (!request) return IPCAM_CMD_UNKNOWN_ER;
  return RunRequest(*request, AsNetwork(commandSet), *client, record);
}

// Builds the published rows from kRequests, so a code or record size is stated once and the two
// tables cannot drift apart.
constexpr auto MakeRows() {
  std::array<NetworkCommandRow, std::size(kRequests)> rows{};
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = NetworkCommandRow{kRequests[i].code, &RunTableRequest, kRequests[i].recordSize};
  return rows;
}
constexpr auto kRows = MakeRows();

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const NetworkCommandRow> NetworkCgiCommands() { return kRows; }

// Direct entry for a single request. The null test belongs here because RunTableRequest reads the
// record's code at once.
int32_t RunNetworkCgi(NetworkCommandSet& commandSet, IPCamCgiClient& client, IPCamCommandRecord* record) {
  if (!record) return IPCAM_CMD_NULL_BUF_ER;
  return RunTableRequest(&commandSet, &client, record);
}

// Zeroed members count as empty and are left out of the query, so the caller fills in only what
// should be sent. The code is set after the memset, which would otherwise wipe it. The record must
// not be null.
void InitSetMotionRecord(IPCamNetworkSetMotion* record) {
  std::memset(record, 0, sizeof(*record));
  record->code = IPCAM_NETWORK_SET_MOTION_DETECT;
}

// Works like InitSetMotionRecord: only the outputs the caller fills in afterwards are named in the
// query. The members are the same for old and new models; the key names are chosen when the
// request runs.
void InitSetGpioRecord(IPCamNetworkSetGpio* record) {
  std::memset(record, 0, sizeof(*record));
  record->code = IPCAM_NETWORK_SET_GPIO;
}
