/*
 * Gives each device request a numeric code and a byte-exact record that carries the request's
 * texts out or the reply's texts back. An API-level handler fills a zeroed record and hands it to
 * RunMyselfCgi, which stamps the code and passes it on as a plain IPCamCommandRecord. From there
 * the code alone tells which layout the bytes have, so it must come first and match the type. Get
 * and set records for the same setting often differ in order and width, so copy between them field
 * by field. The assertions at the end pin the layouts.
 */
#pragma once
// The GetMyself.cgi family's CGI-level command codes and their records.
// Part of the public interface: self-contained, packed, little-endian.

#include <cstddef>
#include <cstdint>

// ---- CGI-level codes ------------------------------------------------------
enum IPCamMyselfCode : int32_t {
  IPCAM_MYSELF_CHECK_STATUS = 0x2001,
  // One status reply serves GetVideo, GetAdjust and the rectangle part of GetMotion; each picks
  // its digits out of the same block.
  IPCAM_MYSELF_GET_STATUS = 0x2002,
  IPCAM_MYSELF_GET_CAPABILITY = 0x2003,
  IPCAM_MYSELF_GET_VERSION = 0x2004,
  IPCAM_MYSELF_GET_MYSELF = 0x2005,
  IPCAM_MYSELF_GET_JPEG = 0x2006,
  IPCAM_MYSELF_REBOOT = 0x2007,
  IPCAM_MYSELF_FACTORY_DEFAULT = 0x2008,
  // SetVideo sends this before the compression ratio and stops if it fails, so the ratio then
  // stays as it was.
  IPCAM_MYSELF_SET_RESOLUTION = 0x2009,
  IPCAM_MYSELF_SET_COMPRESS_RATIO = 0x200A,
  // SetAdjust sends this code and the next three one after another and stops at the first failure,
  // so earlier values may already have changed on the device.
  IPCAM_MYSELF_SET_BRIGHTNESS = 0x200B,
  IPCAM_MYSELF_SET_CONTRAST = 0x200C,
  IPCAM_MYSELF_SET_SATURATION = 0x200D,
  IPCAM_MYSELF_SET_HUE = 0x200E,
  IPCAM_MYSELF_SET_SHARPNESS = 0x200F,
  IPCAM_MYSELF_SET_AEC_FREQUENCY = 0x2010,
  // SetMotion sends this after IPCAM_MYSELF_SET_MOTION_DETECT has succeeded, and only when
  // detection is being switched on.
  IPCAM_MYSELF_SET_MONITOR_RECT = 0x2011,
  IPCAM_MYSELF_GET_MOTION_DETECT = 0x2012,
  IPCAM_MYSELF_SET_MOTION_DETECT = 0x2013,
  IPCAM_MYSELF_GET_NAME = 0x2014,
  IPCAM_MYSELF_SET_NAME = 0x2015,
  IPCAM_MYSELF_GET_USER = 0x2016,
  IPCAM_MYSELF_SET_USER = 0x2017,
  IPCAM_MYSELF_DEL_USER = 0x2018,
  IPCAM_MYSELF_GET_STREAM_AUTH = 0x2019,
  IPCAM_MYSELF_SET_USER_CHECK = 0x201A,
  IPCAM_MYSELF_GET_MAIL = 0x201B,
  IPCAM_MYSELF_SET_MAIL = 0x201C,
  IPCAM_MYSELF_GET_IP = 0x201D,
  IPCAM_MYSELF_SET_IP = 0x201E,
  IPCAM_MYSELF_GET_HTTP = 0x201F,
  IPCAM_MYSELF_SET_HTTP = 0x2020,
  IPCAM_MYSELF_GET_TIME = 0x2021,
  IPCAM_MYSELF_SET_TIME = 0x2022,
  IPCAM_MYSELF_GET_FTP = 0x2023,
  IPCAM_MYSELF_SET_FTP = 0x2024,
  IPCAM_MYSELF_GET_DDNS = 0x2025,
  IPCAM_MYSELF_SET_DDNS = 0x2026,
  IPCAM_MYSELF_SET_PPPOE = 0x2027,
  IPCAM_MYSELF_SET_ADMIN = 0x2028,
  IPCAM_MYSELF_GET_LANGUAGE = 0x2029,
  IPCAM_MYSELF_SET_LANGUAGE = 0x202A,
  IPCAM_MYSELF_GET_IO = 0x202B,
  IPCAM_MYSELF_SET_IO = 0x202C,
  IPCAM_MYSELF_GET_CCD = 0x202D,
  IPCAM_MYSELF_SET_CCD = 0x202E,
  IPCAM_MYSELF_GET_PTZ = 0x202F,
  IPCAM_MYSELF_SET_PTZ = 0x2030,
  IPCAM_MYSELF_RS232 = 0x2031,
  // The answer decides where later PTZ moves go: with a DVR known they become
  // IPCAM_MYSELF_MOVE_CAMERA, otherwise IPCAM_MYSELF_RS232.
  IPCAM_MYSELF_GET_DVR_TYPE = 0x2032,
  IPCAM_MYSELF_MOVE_CAMERA = 0x2033,
};

// ---- CGI-level records ------------------------------------------------------
// A code, then text fields named after the device's keys; each holds at most
// its width less one characters. Values read from a reply are cut to fit.
inline constexpr size_t kMyselfOpenFieldSize = 64;  // last fields no one else sizes
// Covers offsets 0 to 81, the last being myself_status::kAudio.
inline constexpr size_t kMyselfStatusBlockSize = 82;
inline constexpr size_t kMyselfStatusRecordBlock = 120;
inline constexpr size_t kMyselfBodySize = 8192;  // the whole reply fits
// Sizes both pointer arrays of the user list. The assertions spell out 20 and 40, so a change here
// must be carried there too.
inline constexpr int kMyselfUserCount = 20;
inline constexpr size_t kMyselfUserNameSize = 40;
inline constexpr size_t kMyselfPrivilegeSize = 20;
// GetPtz also loops to this count when it writes the caller's presetNames, so that array must hold
// at least as many.
inline constexpr int kMyselfPresetCount = 10;

#pragma pack(push, 1)

struct IPCamMyselfEmpty {  // 0x2001, 0x2006, 0x2007, 0x2008
  int32_t code;
};

// The block is raw bytes without a terminator, read by position. Callers zero it first, so a short
// reply leaves bytes that fail the digit check. Brightness "128" at offsets 15 to 17 is reported
// as 128 / 8 = 16.
struct IPCamMyselfStatus {  // 0x2002
  int32_t code;
  // The myself_status offsets count from here, not from the record's start: kResType 21 is byte 25
  // of the record.
  uint8_t block[kMyselfStatusRecordBlock];  // the first 82 bytes take the status block
};

struct IPCamMyselfCapability {  // 0x2003
  int32_t code;
  char Brightness[4], Contrast[4], Saturation[4], Hue[4], Sharpness[4], Resolution[4];
  char Quality[kMyselfOpenFieldSize];
};

struct IPCamMyselfVersion {  // 0x2004
  int32_t code;
  char Version[kMyselfOpenFieldSize];
};

struct IPCamMyselfBody {  // 0x2005
  int32_t code;
  char body[kMyselfBodySize];
};

// ResType is the row number in kResTypes: 640x480 goes out as "3", and the flag 0 as "4".
struct IPCamMyselfResolution {  // 0x2009
  int32_t code;
  char ResType[4];
};

struct IPCamMyselfRatio {  // 0x200A
  int32_t code;
  char Ratio[4];
};

// One layout for four codes lets SetAdjust loop over them. The highest setting, 32, becomes 32 * 8
// = 256, which just fills the three usable characters.
struct IPCamMyselfValue {  // 0x200B to 0x200E: Brightness, Contrast, Saturation, Hue
  int32_t code;
  char value[4];
};

struct IPCamMyselfOpenValue {  // 0x200F Sharpness, 0x2010 Frequency
  int32_t code;
  char value[kMyselfOpenFieldSize];
};

// Edges are on the device's 0 to 9999 scale: a left edge of 160 on the 320-wide grid is sent as
// 160 * 9999 / 320 = 4999. SetMotion uses the size of Left for all four fields, so their widths
// must stay equal.
struct IPCamMyselfMonitorRect {  // 0x2011
  int32_t code;
  char Left[6], Top[6], Right[6], Bottom[6];
};

struct IPCamMyselfGetMotion {  // 0x2012
  int32_t code;
  // Three characters at most keep GetMotion's subtraction from overflowing.
  char Enable[4], Sensitivity[4];
};

// The device counts sensitivity the other way round: level 2 is sent as "0" and level 0 as "2".
// Field order is also reversed from IPCamMyselfGetMotion.
struct IPCamMyselfSetMotion {  // 0x2013
  int32_t code;
  char Sensitivity[6], Enable[6];
};

struct IPCamMyselfName {  // 0x2014, 0x2015
  int32_t code;
  char CameraName[kMyselfOpenFieldSize];
};

// 0x2016. The handler allocates the texts; ReleaseMyselfUserList frees them.
struct IPCamMyselfUserList {
  int32_t code;
  // Packing puts these pointers at offset 4, unaligned where pointers take eight bytes, so read
  // them by value. A byte copy of the record shares the texts; release them through one copy only.
  char* names[kMyselfUserCount];
  char* privileges[kMyselfUserCount];
  uint32_t count;
  uint8_t showPrivilege;
};

// User takes 19 characters here, while IPCamMyselfDelUser takes 63.
struct IPCamMyselfSetUser {  // 0x2017
  int32_t code;
  char User[20];
  char Pass[kMyselfOpenFieldSize];
};

struct IPCamMyselfDelUser {  // 0x2018
  int32_t code;
  char User[kMyselfOpenFieldSize];
};

struct IPCamMyselfStreamAuth {  // 0x2019
  int32_t code;
  // A lone character with no terminator; it must not be read as a C string.
  char answer;  // "1" or "0"
};

struct IPCamMyselfUserCheck {  // 0x201A
  int32_t code;
  char Check[kMyselfOpenFieldSize];
};

struct IPCamMyselfGetMail {  // 0x201B
  int32_t code;
  char MailServer[50], Sender[50], Receiver[50], Receiver_Cc[50], Receiver_Bcc[50], Subject[50],
      User[50], PassWord[50], CheckFlag[50];
  char Enable[4];
  char Interval[kMyselfOpenFieldSize];
};

// Sender, User, PassWord and CheckFlag hold 19 characters here against 49 in IPCamMyselfGetMail,
// so a value read from the device may not fit when sent back.
struct IPCamMyselfSetMail {  // 0x201C
  int32_t code;
  char Enable[6], MailServer[50], Sender[20], Receiver[50], Subject[50], User[20], PassWord[20],
      CheckFlag[20];
  char Interval[kMyselfOpenFieldSize];
};

struct IPCamMyselfGetIp {  // 0x201D
  int32_t code;
  char CameraName[30], DNS0[30], DNS1[30], DNS2[30], Enable[30], IPWay[30], IP[30], Netmask[30],
      Gateway[30], MailOnDhcp[30];
  char MailSubject[kMyselfOpenFieldSize];
};

// The DNS and gateway values that IPCamMyselfGetIp reads have no field here.
struct IPCamMyselfSetIp {  // 0x201E
  int32_t code;
  char Interface[20], IPWay[30], IP[30];
  char Netmask[kMyselfOpenFieldSize];
};

struct IPCamMyselfHttp {  // 0x201F, 0x2020
  int32_t code;
  char Port0[6];
  char Port1[kMyselfOpenFieldSize];
};

struct IPCamMyselfGetTime {  // 0x2021
  int32_t code;
  char Sec1970[20], TimeZone[10], NtpServer[30];
  char UseNtp[kMyselfOpenFieldSize];
};

// Has the same 128 bytes as IPCamMyselfGetTime but another order: offset 64 holds TimeZone here
// and UseNtp there. Mixing up the two types would pass any size check.
struct IPCamMyselfSetTime {  // 0x2022
  int32_t code;
  char UseNtp[10], NtpServer[30], Sec1970[20];
  char TimeZone[kMyselfOpenFieldSize];
};

struct IPCamMyselfGetFtp {  // 0x2023
  int32_t code;
  char FtpServer[50], User[50], Pass[50], Account[50], UploadPath[50], Enable[4];
  char Interval[kMyselfOpenFieldSize];
};

// Server, user and password are narrower than in IPCamMyselfGetFtp, and Account and Interval have
// no place here.
struct IPCamMyselfSetFtp {  // 0x2024
  int32_t code;
  char Enable[10], FtpServer[30], User[20], Pass[20];
  char UploadPath[kMyselfOpenFieldSize];
};

struct IPCamMyselfGetDdns {  // 0x2025
  int32_t code;
  char Enable[4], User[30], Pass[20], DomainName[50], Interval[50], Proxy[50], ProxyUser[30],
      ProxyPass[20];
  char Info[kMyselfOpenFieldSize];
};

struct IPCamMyselfSetDdns {  // 0x2026
  int32_t code;
  char Enable[10], User[20], Interval[10];
  char Info[kMyselfOpenFieldSize];
};

struct IPCamMyselfPppoe {  // 0x2027
  int32_t code;
  char Action[20], ConnectOnBoot[10], User[20], Pass[20], Mail[10], MailServer[30], Sender[30],
      Receiver[500], Subject[100], MailUser[20], MailPassWord[20];
  char CheckFlag[kMyselfOpenFieldSize];
};

// Laid out exactly like IPCamMyselfSetUser; only the code tells them apart.
struct IPCamMyselfAdmin {  // 0x2028
  int32_t code;
  char Admin[20];
  char aPass[kMyselfOpenFieldSize];
};

struct IPCamMyselfGetLanguage {  // 0x2029
  int32_t code;
  char Language[10], UseNtp[10], SYS[4];
  char admin[kMyselfOpenFieldSize];
};

struct IPCamMyselfSetLanguage {  // 0x202A
  int32_t code;
  char Language[kMyselfOpenFieldSize];
};

// GetIo reports an output as 1 when its text reads as a nonzero number. It measures all four
// outputs by GPIOOUT1, so their widths must agree.
struct IPCamMyselfGetIo {  // 0x202B
  int32_t code;
  char GPIOIN0[10], GPIOIN1[10], GPIOOUT1[10], GPIOOUT2[10], GPIOOUT3[10], GPIOOUT4[10],
      Interval[10];
};

struct IPCamMyselfSetIo {  // 0x202C
  int32_t code;
  char GPIO1Out[4], GPIO2Out[4], GPIO3Out[4], GPIO4Out[4];
};

// Nine characters fit, so SetCcd refuses 1000000000. MIRROR carries the API record's field named
// fourth.
struct IPCamMyselfCcd {  // 0x202D, 0x202E
  int32_t code;
  char AES[10], BLC[10], AGC[10], MIRROR[10];
};

struct IPCamMyselfGetPtz {  // 0x202F
  int32_t code;
  // PTZModel is a row number in kPtzModelFlags, not the library's flag: "5" gives flag 1.
  char PTZModel[10], Speed[10], CameraID[10], Baudrate[10];
  char PointName[kMyselfPresetCount][20];  // keys PointName0 to PointName9
};

// CameraID holds three digits, so PtzSetup refuses an ID of 1000. A field left empty means its key
// is not sent.
struct IPCamMyselfSetPtz {  // 0x2030
  int32_t code;
  char Baudrate[8], CameraID[4], PTZModel[4];
};

// A diagonal reuses one record for two requests, with Dir first "Up" and then "Left", for example.
// Setting the speed leaves Dir empty; PointName is filled when a preset is stored, RemoveName when
// one is removed.
struct IPCamMyselfRs232 {  // 0x2031
  int32_t code;
  char Speed[10], Dir[20], PointName[20], RemoveName[20];
};

// "0", "1" and "2" mean 4, 8 and 16 for dvrType; an empty text means no DVR.
struct IPCamMyselfDvrType {  // 0x2032
  int32_t code;
  char DVRtype[4];
};

struct IPCamMyselfMoveCamera {  // 0x2033
  int32_t code;
  // The longest word in kDvrWords, such as QUAD_RIGHT, has ten characters, well within the 31
  // available.
  char Dir[32];
};

#pragma pack(pop)

// A failure from here on means callers built against the old layout would read wrong bytes; sums
// list the widths in field order.
static_assert(sizeof(IPCamMyselfEmpty) == 4);
static_assert(sizeof(IPCamMyselfStatus) == 124 && offsetof(IPCamMyselfStatus, block) == 4);
static_assert(sizeof(IPCamMyselfCapability) == 4 + 6 * 4 + 64);
static_assert(offsetof(IPCamMyselfCapability, Quality) == 28);
static_assert(sizeof(IPCamMyselfVersion) == 68);
static_assert(sizeof(IPCamMyselfBody) == 4 + 8192);
static_assert(sizeof(IPCamMyselfResolution) == 8 && sizeof(IPCamMyselfRatio) == 8);
static_assert(sizeof(IPCamMyselfValue) == 8 && sizeof(IPCamMyselfOpenValue) == 68);
static_assert(sizeof(IPCamMyselfMonitorRect) == 28);
static_assert(offsetof(IPCamMyselfMonitorRect, Top) == 10);
static_assert(offsetof(IPCamMyselfMonitorRect, Right) == 16);
static_assert(offsetof(IPCamMyselfMonitorRect, Bottom) == 22);
static_assert(sizeof(IPCamMyselfGetMotion) == 12 && offsetof(IPCamMyselfGetMotion, Sensitivity) == 8);
static_assert(sizeof(IPCamMyselfSetMotion) == 16 && offsetof(IPCamMyselfSetMotion, Enable) == 10);
static_assert(sizeof(IPCamMyselfName) == 68);
// Without packing, eight-byte pointers would start at 8.
static_assert(offsetof(IPCamMyselfUserList, names) == 4);
static_assert(offsetof(IPCamMyselfUserList, privileges) == 4 + 20 * sizeof(char*));
static_assert(offsetof(IPCamMyselfUserList, count) == 4 + 40 * sizeof(char*));
static_assert(offsetof(IPCamMyselfUserList, showPrivilege) == 8 + 40 * sizeof(char*));
// The 9 is code, count and the one-byte flag, with no padding after it: 329 bytes with eight-byte
// pointers.
static_assert(sizeof(IPCamMyselfUserList) == 9 + 40 * sizeof(char*));
static_assert(sizeof(IPCamMyselfSetUser) == 88 && offsetof(IPCamMyselfSetUser, Pass) == 24);
static_assert(sizeof(IPCamMyselfDelUser) == 68);
static_assert(sizeof(IPCamMyselfStreamAuth) == 5 && offsetof(IPCamMyselfStreamAuth, answer) == 4);
static_assert(sizeof(IPCamMyselfUserCheck) == 68);
static_assert(sizeof(IPCamMyselfGetMail) == 4 + 9 * 50 + 4 + 64);
static_assert(offsetof(IPCamMyselfGetMail, Enable) == 454);
static_assert(offsetof(IPCamMyselfGetMail, Interval) == 458);
static_assert(sizeof(IPCamMyselfSetMail) == 4 + 6 + 50 + 20 + 50 + 50 + 20 + 20 + 20 + 64);
static_assert(offsetof(IPCamMyselfSetMail, MailServer) == 10);
static_assert(offsetof(IPCamMyselfSetMail, Interval) == 240);
static_assert(sizeof(IPCamMyselfGetIp) == 4 + 10 * 30 + 64);
static_assert(offsetof(IPCamMyselfGetIp, MailSubject) == 304);
static_assert(sizeof(IPCamMyselfSetIp) == 4 + 20 + 30 + 30 + 64);
static_assert(offsetof(IPCamMyselfSetIp, Netmask) == 84);
static_assert(sizeof(IPCamMyselfHttp) == 74 && offsetof(IPCamMyselfHttp, Port1) == 10);
static_assert(sizeof(IPCamMyselfGetTime) == 4 + 20 + 10 + 30 + 64);
static_assert(offsetof(IPCamMyselfGetTime, UseNtp) == 64);
static_assert(sizeof(IPCamMyselfSetTime) == 4 + 10 + 30 + 20 + 64);
static_assert(offsetof(IPCamMyselfSetTime, TimeZone) == 64);
static_assert(sizeof(IPCamMyselfGetFtp) == 4 + 5 * 50 + 4 + 64);
static_assert(offsetof(IPCamMyselfGetFtp, Enable) == 254);
static_assert(sizeof(IPCamMyselfSetFtp) == 4 + 10 + 30 + 20 + 20 + 64);
static_assert(offsetof(IPCamMyselfSetFtp, UploadPath) == 84);
static_assert(sizeof(IPCamMyselfGetDdns) == 4 + 4 + 30 + 20 + 50 + 50 + 50 + 30 + 20 + 64);
static_assert(offsetof(IPCamMyselfGetDdns, Info) == 258);
static_assert(sizeof(IPCamMyselfSetDdns) == 4 + 10 + 20 + 10 + 64);
static_assert(offsetof(IPCamMyselfSetDdns, Info) == 44);
static_assert(sizeof(IPCamMyselfPppoe) == 4 + 20 + 10 + 20 + 20 + 10 + 30 + 30 + 500 + 100 + 20 + 20 + 64);
static_assert(offsetof(IPCamMyselfPppoe, Receiver) == 144);
// Receiver begins at 144, and 500 + 100 + 20 + 20 bytes later comes 784.
static_assert(offsetof(IPCamMyselfPppoe, CheckFlag) == 784);
static_assert(sizeof(IPCamMyselfAdmin) == 88 && offsetof(IPCamMyselfAdmin, aPass) == 24);
static_assert(sizeof(IPCamMyselfGetLanguage) == 4 + 10 + 10 + 4 + 64);
static_assert(offsetof(IPCamMyselfGetLanguage, admin) == 28);
static_assert(sizeof(IPCamMyselfSetLanguage) == 68);
static_assert(sizeof(IPCamMyselfGetIo) == 74 && offsetof(IPCamMyselfGetIo, Interval) == 64);
static_assert(sizeof(IPCamMyselfSetIo) == 20 && offsetof(IPCamMyselfSetIo, GPIO4Out) == 16);
static_assert(sizeof(IPCamMyselfCcd) == 44 && offsetof(IPCamMyselfCcd, MIRROR) == 34);
// Preset i begins at 44 + 20 * i, so PointName3 is at 104.
static_assert(sizeof(IPCamMyselfGetPtz) == 4 + 40 + 200 && offsetof(IPCamMyselfGetPtz, PointName) == 44);
static_assert(sizeof(IPCamMyselfSetPtz) == 20 && offsetof(IPCamMyselfSetPtz, PTZModel) == 16);
static_assert(sizeof(IPCamMyselfRs232) == 74);
static_assert(offsetof(IPCamMyselfRs232, Dir) == 14);
static_assert(offsetof(IPCamMyselfRs232, PointName) == 34);
static_assert(offsetof(IPCamMyselfRs232, RemoveName) == 54);
static_assert(sizeof(IPCamMyselfDvrType) == 8 && sizeof(IPCamMyselfMoveCamera) == 36);
