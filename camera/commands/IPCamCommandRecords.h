#pragma once
// Command records: a signed 32-bit code followed by the code's payload.
// Packed, little-endian, text fields NUL-terminated in fixed widths.
//
// Every record below begins with its code, so a pointer to any of them can
// be handed to IPCamCommand through AsCommandRecord().
//
// This header is part of the public interface: it stays self-contained.

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct IPCamCommandRecord {
  int32_t code;
  // The payload follows the code directly.
  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this) + sizeof(int32_t); }
  const uint8_t* Payload() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(int32_t); }
};
#pragma pack(pop)
static_assert(sizeof(IPCamCommandRecord) == 4);

template <typename Record>
inline IPCamCommandRecord* AsCommandRecord(Record* record) {
  return reinterpret_cast<IPCamCommandRecord*>(record);
}
template <typename Record>
inline const IPCamCommandRecord* AsCommandRecord(const Record* record) {
  return reinterpret_cast<const IPCamCommandRecord*>(record);
}

// ---- API-level command codes (both families) -----------------------------
enum IPCamCommandCode : int32_t {
  IPCAM_CMD_RESERVED_1 = 1,
  IPCAM_CMD_RESERVED_2 = 2,
  IPCAM_CMD_GET_VIDEO = 3,
  IPCAM_CMD_SET_VIDEO = 4,
  IPCAM_CMD_GET_AUDIO = 5,
  IPCAM_CMD_SET_AUDIO = 6,
  IPCAM_CMD_GET_ADJUST = 7,
  IPCAM_CMD_SET_ADJUST = 8,
  IPCAM_CMD_GET_MOTION = 9,
  IPCAM_CMD_SET_MOTION = 10,
  IPCAM_CMD_GET_PTZ = 11,
  IPCAM_CMD_PTZ = 12,
  IPCAM_CMD_GET_DVR = 13,
  IPCAM_CMD_DVR_KEY = 14,
  IPCAM_CMD_GET_CCD = 15,
  IPCAM_CMD_SET_CCD = 16,
  IPCAM_CMD_GET_IO = 17,
  IPCAM_CMD_SET_IO = 18,
  IPCAM_CMD_RESERVED_257 = 257,
  IPCAM_CMD_RESERVED_258 = 258,
};

// ---- Result codes of the command sets (0 or more is success) --------------
enum : int32_t {
  IPCAM_CMD_PARAM_ER = -4,      // an argument the family does not accept
  IPCAM_CMD_NO_PTZ_ER = -16,    // the device model has no PTZ
  IPCAM_CMD_NULL_BUF_ER = -17,  // a reply parser was given no destination
  IPCAM_CMD_NO_VALUE_ER = -18,  // a key the handler needs is missing in the reply
  IPCAM_CMD_NO_DVR_ER = -98,    // a DVR key while no DVR is known
  IPCAM_CMD_UNKNOWN_ER = -99,   // the code is not registered
};

// ---- Flags --------------------------------------------------------------
enum IPCamQualityFlag : int32_t {
  IPCAM_QUALITY_LOW = 1,
  IPCAM_QUALITY_MEDIUM = 2,
  IPCAM_QUALITY_STANDARD = 4,
  IPCAM_QUALITY_HIGH = 8,
  IPCAM_QUALITY_BEST = 16,
};

enum IPCamResolutionFlag : int32_t {
  IPCAM_RES_160X112 = 1 << 0,
  IPCAM_RES_160X120 = 1 << 1,
  IPCAM_RES_176X144 = 1 << 2,
  IPCAM_RES_176X120 = 1 << 3,
  IPCAM_RES_192X144 = 1 << 4,
  IPCAM_RES_240X180 = 1 << 5,
  IPCAM_RES_320X240 = 1 << 6,
  IPCAM_RES_352X240 = 1 << 7,
  IPCAM_RES_352X288 = 1 << 8,
  IPCAM_RES_384X288 = 1 << 9,
  IPCAM_RES_480X360 = 1 << 10,
  IPCAM_RES_640X480 = 1 << 11,
  IPCAM_RES_704X240 = 1 << 12,
  IPCAM_RES_704X288 = 1 << 13,
  IPCAM_RES_704X240X2 = 1 << 14,
  IPCAM_RES_704X288X2 = 1 << 15,
  IPCAM_RES_704X480 = 1 << 16,
  IPCAM_RES_704X576 = 1 << 17,
  IPCAM_RES_720X480 = 1 << 18,
  IPCAM_RES_720X576 = 1 << 19,
  IPCAM_RES_768X576 = 1 << 20,
  IPCAM_RES_1280X1024 = 1 << 21,
  IPCAM_RES_1280X960 = 1 << 22,
};

// Codec flags of IPCamVideoParams (not the codec numbers of IPCamStreamInfo).
enum IPCamCodecFlag : int32_t {
  IPCAM_CODEC_FLAG_OTHER = 0,
  IPCAM_CODEC_FLAG_MPEG4 = 1,
  IPCAM_CODEC_FLAG_MJPEG = 2,
  IPCAM_CODEC_FLAG_H264 = 4,
};

enum IPCamVideoStandard : int32_t {
  IPCAM_STANDARD_UNKNOWN = 0,
  IPCAM_STANDARD_NTSC = 1,
  IPCAM_STANDARD_PAL = 2,
};

// PTZ protocols as the library names them; the families map their own
// protocol numbers onto these bits.
enum IPCamPtzModelFlag : int32_t {
  IPCAM_PTZ_MODEL_NONE = 0,
  IPCAM_PTZ_MODEL_1 = 1,
  IPCAM_PTZ_MODEL_2 = 2,
  IPCAM_PTZ_MODEL_4 = 4,
  IPCAM_PTZ_MODEL_8 = 8,
  IPCAM_PTZ_MODEL_16 = 16,
  IPCAM_PTZ_MODEL_32 = 32,
  IPCAM_PTZ_MODEL_64 = 64,
  IPCAM_PTZ_MODEL_128 = 128,
  IPCAM_PTZ_MODEL_256 = 256,
  IPCAM_PTZ_MODEL_DVR = 0x400000,  // the PTZ of a DVR, driven by command words
};

enum IPCamIoMode : int32_t {
  IPCAM_IO_MODE_NONE = -1,
  IPCAM_IO_MODE_STATE = 0,
  IPCAM_IO_MODE_SLIDE = 1,
  IPCAM_IO_MODE_PT = 2,
};

enum IPCamPtzAction : int32_t {
  IPCAM_PTZ_SET_CONFIG = 1,
  IPCAM_PTZ_UP = 4,
  IPCAM_PTZ_DOWN = 5,
  IPCAM_PTZ_LEFT = 6,
  IPCAM_PTZ_RIGHT = 7,
  IPCAM_PTZ_UP_LEFT = 8,
  IPCAM_PTZ_UP_RIGHT = 9,
  IPCAM_PTZ_DOWN_LEFT = 10,
  IPCAM_PTZ_DOWN_RIGHT = 11,
  IPCAM_PTZ_HOME = 12,
  IPCAM_PTZ_ZOOM_IN = 13,
  IPCAM_PTZ_ZOOM_OUT = 14,
  IPCAM_PTZ_FOCUS_NEAR = 15,
  IPCAM_PTZ_FOCUS_FAR = 16,
  IPCAM_PTZ_IRIS_LARGE = 17,
  IPCAM_PTZ_IRIS_SMALL = 18,
  IPCAM_PTZ_PAN_START = 19,
  IPCAM_PTZ_PAN_STOP = 20,
  IPCAM_PTZ_PATROL_START = 21,
  IPCAM_PTZ_PATROL_STOP = 22,
  IPCAM_PTZ_SET_MODEL = 23,
  IPCAM_PTZ_SET_ID = 24,
  IPCAM_PTZ_SET_BAUDRATE = 25,
  IPCAM_PTZ_SET_SPEED = 26,
  IPCAM_PTZ_GOTO_PRESET = 27,
  IPCAM_PTZ_SET_PRESET = 28,
  IPCAM_PTZ_REMOVE_PRESET = 29,
};

// Keys 1 to 16 show channel n and have no names of their own.
enum IPCamDvrKeyCode : int32_t {
  IPCAM_DVR_FREW = 160,
  IPCAM_DVR_REW = 161,
  IPCAM_DVR_PAUSEREW = 162,
  IPCAM_DVR_STOP = 163,
  IPCAM_DVR_PAUSEFWD = 164,
  IPCAM_DVR_PLAY = 165,
  IPCAM_DVR_FFWD = 166,
  IPCAM_DVR_UP = 176,
  IPCAM_DVR_DOWN = 177,
  IPCAM_DVR_LEFT = 178,
  IPCAM_DVR_RIGHT = 179,
  IPCAM_DVR_AUTO = 192,
  IPCAM_DVR_SELECT = 193,
  IPCAM_DVR_ENTER = 194,
  IPCAM_DVR_QUAD = 208,
  IPCAM_DVR_ALL_CHANNELS = 209,
  IPCAM_DVR_PTZ_UP = 224,
  IPCAM_DVR_PTZ_DOWN = 225,
  IPCAM_DVR_PTZ_LEFT = 226,
  IPCAM_DVR_PTZ_RIGHT = 227,
  IPCAM_DVR_PTZ_ZOOM_IN = 228,
  IPCAM_DVR_PTZ_ZOOM_OUT = 229,
  IPCAM_DVR_PTZ_AUTO_PAN = 230,
  IPCAM_DVR_PTZ_STOP = 231,
};

inline constexpr int kPtzPresetCount = 32;
inline constexpr int kPtzPresetNameSize = 40;
// Marks the presets that a GetNetwork.cgi device does not name.
inline constexpr unsigned char kPtzPresetUnnamed = 255;

// ---- Payload records of the API-level codes ------------------------------
// A negative number in a field that a set command reads means "not given".
#pragma pack(push, 1)

// Codes 3 and 4. Code 4 reads only the fields up to the video standard, so a
// code-4 record may end there (kSetVideoRecordSize).
struct IPCamVideoParams {
  int32_t code;
  int32_t quality;        // IPCamQualityFlag
  int32_t bitRate;        // as the device reports it; code 4 does not read it
  int32_t resolution;     // IPCamResolutionFlag
  int32_t frameRate;
  int32_t spare;
  int32_t codec;          // IPCamCodecFlag
  int32_t videoStandard;  // IPCamVideoStandard
  uint32_t ntscResolutions;
  uint32_t palResolutions;
  uint32_t qualities;
  uint32_t codecs;
  int32_t largestFrameRate;  // 0: the device states none
};

// Codes 5 and 6: 1 when the device sends audio.
struct IPCamAudioParams {
  int32_t code;
  int32_t enabled;
};

// Codes 7 and 8: each on a scale of 0 to 32; 33: the device has no such
// setting.
struct IPCamAdjustParams {
  int32_t code;
  int32_t brightness;
  int32_t contrast;
  int32_t saturation;
  int32_t hue;
};

// Codes 9 and 10. The rectangles begin right after the three enable bytes.
struct IPCamMotionParams {
  int32_t code;
  uint8_t areaEnabled[3];
  int32_t areaRect[3][4];
  int32_t sensitivity[3];
  int32_t areaCount;
  int32_t lowestLevel;
  int32_t highestLevel;
};

// Code 11.
struct IPCamPtzConfig {
  int32_t code;
  int32_t ptzModel;  // IPCamPtzModelFlag
  int32_t ptzId;
  int32_t baudRate;
  int32_t speed;
  char presetNames[kPtzPresetCount][kPtzPresetNameSize];
  uint32_t supportedPtzModels;
};

// Code 12. Numbers not given are negative, the name not given is empty.
struct IPCamPtzCommand {
  int32_t code;
  int32_t ptzModel;
  int32_t ptzId;
  int32_t baudRate;
  int32_t speed;
  int32_t action;  // IPCamPtzAction
  char presetName[kPtzPresetNameSize];
  int32_t presetNumber;
};

// Codes 13 (the DVR type or channel count, written) and 14 (the key, read).
struct IPCamDvrKey {
  int32_t code;
  int32_t value;
};

// Codes 15 and 16. The fourth field is MIRROR in the GetMyself.cgi family
// and FLC in the GetNetwork.cgi family.
struct IPCamCcdParams {
  int32_t code;
  int32_t aes;
  int32_t blc;
  int32_t agc;
  int32_t fourth;
};

// Codes 17 and 18.
struct IPCamIoParams {
  int32_t code;
  int32_t outputMode;  // IPCamIoMode; -1: the device has no output mode
  int32_t interval;
  uint8_t outputs[4];  // 1 on, 0 off
};

#pragma pack(pop)

inline constexpr size_t kSetVideoRecordSize = offsetof(IPCamVideoParams, ntscResolutions);

static_assert(sizeof(IPCamVideoParams) == 52);
static_assert(offsetof(IPCamVideoParams, quality) == 4);
static_assert(offsetof(IPCamVideoParams, bitRate) == 8);
static_assert(offsetof(IPCamVideoParams, resolution) == 12);
static_assert(offsetof(IPCamVideoParams, frameRate) == 16);
static_assert(offsetof(IPCamVideoParams, spare) == 20);
static_assert(offsetof(IPCamVideoParams, codec) == 24);
static_assert(offsetof(IPCamVideoParams, videoStandard) == 28);
static_assert(offsetof(IPCamVideoParams, ntscResolutions) == 32);
static_assert(offsetof(IPCamVideoParams, palResolutions) == 36);
static_assert(offsetof(IPCamVideoParams, qualities) == 40);
static_assert(offsetof(IPCamVideoParams, codecs) == 44);
static_assert(offsetof(IPCamVideoParams, largestFrameRate) == 48);
static_assert(kSetVideoRecordSize == 32);

static_assert(sizeof(IPCamAudioParams) == 8);
static_assert(offsetof(IPCamAudioParams, enabled) == 4);

static_assert(sizeof(IPCamAdjustParams) == 20);
static_assert(offsetof(IPCamAdjustParams, brightness) == 4);
static_assert(offsetof(IPCamAdjustParams, contrast) == 8);
static_assert(offsetof(IPCamAdjustParams, saturation) == 12);
static_assert(offsetof(IPCamAdjustParams, hue) == 16);

static_assert(sizeof(IPCamMotionParams) == 79);
static_assert(offsetof(IPCamMotionParams, areaEnabled) == 4);
static_assert(offsetof(IPCamMotionParams, areaRect) == 7);
static_assert(offsetof(IPCamMotionParams, sensitivity) == 55);
static_assert(offsetof(IPCamMotionParams, areaCount) == 67);
static_assert(offsetof(IPCamMotionParams, lowestLevel) == 71);
static_assert(offsetof(IPCamMotionParams, highestLevel) == 75);

static_assert(sizeof(IPCamPtzConfig) == 20 + 32 * 40 + 4);
static_assert(offsetof(IPCamPtzConfig, ptzModel) == 4);
static_assert(offsetof(IPCamPtzConfig, ptzId) == 8);
static_assert(offsetof(IPCamPtzConfig, baudRate) == 12);
static_assert(offsetof(IPCamPtzConfig, speed) == 16);
static_assert(offsetof(IPCamPtzConfig, presetNames) == 20);
static_assert(offsetof(IPCamPtzConfig, supportedPtzModels) == 20 + 32 * 40);

static_assert(sizeof(IPCamPtzCommand) == 68);
static_assert(offsetof(IPCamPtzCommand, ptzModel) == 4);
static_assert(offsetof(IPCamPtzCommand, ptzId) == 8);
static_assert(offsetof(IPCamPtzCommand, baudRate) == 12);
static_assert(offsetof(IPCamPtzCommand, speed) == 16);
static_assert(offsetof(IPCamPtzCommand, action) == 20);
static_assert(offsetof(IPCamPtzCommand, presetName) == 24);
static_assert(offsetof(IPCamPtzCommand, presetNumber) == 64);

static_assert(sizeof(IPCamDvrKey) == 8);
static_assert(offsetof(IPCamDvrKey, value) == 4);

static_assert(sizeof(IPCamCcdParams) == 20);
static_assert(offsetof(IPCamCcdParams, aes) == 4);
static_assert(offsetof(IPCamCcdParams, blc) == 8);
static_assert(offsetof(IPCamCcdParams, agc) == 12);
static_assert(offsetof(IPCamCcdParams, fourth) == 16);

static_assert(sizeof(IPCamIoParams) == 16);
static_assert(offsetof(IPCamIoParams, outputMode) == 4);
static_assert(offsetof(IPCamIoParams, interval) == 8);
static_assert(offsetof(IPCamIoParams, outputs) == 12);

// ---- CGI-level codes of the GetNetwork.cgi family ------------------------
enum IPCamNetworkCode : int32_t {
  IPCAM_NETWORK_GET_TIME = 0x1001,
  IPCAM_NETWORK_SET_TIME = 0x1002,
  IPCAM_NETWORK_GET_NAME = 0x1003,
  IPCAM_NETWORK_SET_NAME = 0x1004,
  IPCAM_NETWORK_GET_VERSION = 0x1005,
  IPCAM_NETWORK_SET_LANGUAGE = 0x1006,
  IPCAM_NETWORK_GET_LANGUAGE = 0x1007,
  IPCAM_NETWORK_REBOOT = 0x1008,
  IPCAM_NETWORK_FACTORY_DEFAULT = 0x1009,
  IPCAM_NETWORK_GET_ADJUST = 0x100A,
  IPCAM_NETWORK_SET_ADJUST = 0x100B,
  IPCAM_NETWORK_GET_MULTIMEDIA = 0x100C,
  IPCAM_NETWORK_SET_MULTIMEDIA = 0x100D,
  IPCAM_NETWORK_GET_NETWORK = 0x100E,
  IPCAM_NETWORK_SET_NETWORK = 0x100F,
  IPCAM_NETWORK_GET_PPPOE = 0x1010,
  IPCAM_NETWORK_SET_PPPOE = 0x1011,
  IPCAM_NETWORK_GET_DDNS = 0x1012,
  IPCAM_NETWORK_SET_DDNS = 0x1013,
  IPCAM_NETWORK_GET_MOTION_DETECT = 0x1014,
  IPCAM_NETWORK_SET_MOTION_DETECT = 0x1015,
  IPCAM_NETWORK_GET_MAIL = 0x1016,
  IPCAM_NETWORK_SET_MAIL = 0x1017,
  IPCAM_NETWORK_GET_FTP = 0x1018,
  IPCAM_NETWORK_SET_FTP = 0x1019,
  IPCAM_NETWORK_GET_CCD = 0x101A,
  IPCAM_NETWORK_SET_CCD = 0x101B,
  IPCAM_NETWORK_GET_USER = 0x101C,
  IPCAM_NETWORK_SET_USER = 0x101D,
  IPCAM_NETWORK_DEL_USER = 0x101E,
  IPCAM_NETWORK_GET_GPIO = 0x101F,
  IPCAM_NETWORK_SET_GPIO = 0x1020,
  IPCAM_NETWORK_GET_STATUS = 0x1021,
  IPCAM_NETWORK_GET_PTZ = 0x1022,
  IPCAM_NETWORK_SET_PTZ = 0x1023,
  IPCAM_NETWORK_GET_PDA = 0x1024,
  IPCAM_NETWORK_GET_DVR_CHANNEL = 0x1025,
  IPCAM_NETWORK_SET_DVR_KEY = 0x1026,
  IPCAM_NETWORK_GET_CAMERA_TYPE = 0x1027,
  IPCAM_NETWORK_GET_STREAM_TYPE = 0x1028,
};

// ---- CGI-level records of the GetNetwork.cgi family -----------------------
// Each field is named after the device's key and holds NUL-terminated text
// of at most its width less one. A value too long for its field is cut when
// read from a reply.
inline constexpr size_t kNetworkOpenFieldSize = 64;  // the last field of records no one else sizes

#pragma pack(push, 1)

struct IPCamNetworkTime {  // 4097, 4098
  int32_t code;
  char TimeZone[20];
  char UseNtp[10];
  char Localtime[20];
  char NtpIP[kNetworkOpenFieldSize];
};

struct IPCamNetworkName {  // 4099, 4100
  int32_t code;
  char Name[kNetworkOpenFieldSize];
};

struct IPCamNetworkVersion {  // 4101
  int32_t code;
  char Version[20];
};

struct IPCamNetworkLanguage {  // 4102, 4103
  int32_t code;
  char Language[kNetworkOpenFieldSize];
};

struct IPCamNetworkAdjust {  // 4106, 4107
  int32_t code;
  char Brightness[4];
  char Contrast[4];
  char Saturation[4];
  char Hue[4];
};

struct IPCamNetworkGetMultimedia {  // 4108
  int32_t code;
  char VBR[10];
  char Bitrate[10];
  char Resolution[10];
  char Fps[10];
  char GOPSelect[10];
  char Audio[10];
  char Mode[10];    // key ">Mode"
  char Format[10];  // key ">Format"
  char Compression_Type[10];
  char Jpeg_Quality[10];
};

struct IPCamNetworkSetMultimedia {  // 4109
  int32_t code;
  char VBR[10];
  char Bitrate[10];
  char Resolution[10];
  char Fps[10];
  char spare[10];
  char Audio[10];
  char Mode[10];
  char Format[10];
  char Jpeg_Quality[10];
};

struct IPCamNetworkNetwork {  // 4110, 4111
  int32_t code;
  char Proto[30];
  char Ipaddr[30];
  char Netmask[30];
  char Gateway[30];
  char Dns[50];
  char Http_Port[10];
  char Video_Port[10];
  char Audio_Port[kNetworkOpenFieldSize];
};

struct IPCamNetworkPppoe {  // 4112, 4113
  int32_t code;
  char User[40];
  char Pwd[16];
  char Adsl_En[4];
  char SendMail[4];
  char Subj[kNetworkOpenFieldSize];
};

struct IPCamNetworkGetDdns {  // 4114
  int32_t code;
  char User[10];
  char Ddns_En[4];
  char State[10];
  char updata_time[kNetworkOpenFieldSize];
};

struct IPCamNetworkSetDdns {  // 4115
  int32_t code;
  char User[10];
  char Ddns_En[4];
  char updata_time[kNetworkOpenFieldSize];
};

inline constexpr size_t kMotionFieldSize = 5;

struct IPCamNetworkGetMotion {  // 4116
  int32_t code;
  char md_enable[kMotionFieldSize];
  char md1_ena[kMotionFieldSize], md1_ulr[kMotionFieldSize], md1_ulc[kMotionFieldSize],
      md1_lrr[kMotionFieldSize], md1_lrc[kMotionFieldSize];
  char md2_ena[kMotionFieldSize], md2_ulr[kMotionFieldSize], md2_ulc[kMotionFieldSize],
      md2_lrr[kMotionFieldSize], md2_lrc[kMotionFieldSize];
  char md3_ena[kMotionFieldSize], md3_ulr[kMotionFieldSize], md3_ulc[kMotionFieldSize],
      md3_lrr[kMotionFieldSize], md3_lrc[kMotionFieldSize];
  char level_sen1[kMotionFieldSize], level_sen2[kMotionFieldSize], level_sen3[kMotionFieldSize];
  char Motion1_Status[kMotionFieldSize], Motion2_Status[kMotionFieldSize],
      Motion3_Status[kMotionFieldSize];
  char Interval[kMotionFieldSize];
};

struct IPCamNetworkSetMotion {  // 4117
  int32_t code;
  char md_enable[kMotionFieldSize];
  char md1_ena[kMotionFieldSize], md1_ulr[kMotionFieldSize], md1_ulc[kMotionFieldSize],
      md1_lrr[kMotionFieldSize], md1_lrc[kMotionFieldSize];
  char md2_ena[kMotionFieldSize], md2_ulr[kMotionFieldSize], md2_ulc[kMotionFieldSize],
      md2_lrr[kMotionFieldSize], md2_lrc[kMotionFieldSize];
  char md3_ena[kMotionFieldSize], md3_ulr[kMotionFieldSize], md3_ulc[kMotionFieldSize],
      md3_lrr[kMotionFieldSize], md3_lrc[kMotionFieldSize];
  char level_sen1[kMotionFieldSize], level_sen2[kMotionFieldSize], level_sen3[kMotionFieldSize];
  char spare[19][kMotionFieldSize];
};

struct IPCamNetworkMail {  // 4118, 4119
  int32_t code;
  char Smtp[30];
  char Sender[60];
  char Dest[60];
  char Bcc[60];
  char Subj[kNetworkOpenFieldSize];
};

struct IPCamNetworkFtp {  // 4120, 4121
  int32_t code;
  char FTP_Server[20];
  char FTP_User[20];
  char FTP_Pwd[20];
  char FTP_Port[6];
  char FTP_Path[kNetworkOpenFieldSize];
};

struct IPCamNetworkCcd {  // 4122, 4123
  int32_t code;
  char AES[4];
  char BLC[4];
  char AGC[4];
  char FLC[4];
};

inline constexpr int kNetworkUserCount = 20;

struct IPCamNetworkGetUser {  // 4124
  int32_t code;
  char spare[4];
  char Check[4];
  char http_admin[20];
  char http_user[kNetworkUserCount][20];  // keys http_user1 to http_user20
};

struct IPCamNetworkSetUser {  // 4125
  int32_t code;
  char Check[4];
  char User[20];
  char Pass[20];
  char Authority[kNetworkOpenFieldSize];
};

struct IPCamNetworkDelUser {  // 4126
  int32_t code;
  char User[kNetworkOpenFieldSize];
};

// 4127. The keys depend on the device model: below 57 the first of each
// pair, from 57 on the second.
struct IPCamNetworkGetGpio {
  int32_t code;
  char input1[5];          // Alarm1_Status / Input1_Status
  char input2[5];          // Alarm2_Status / Input2_Status
  char inputInterval[5];   // Alarm_Interval / Input_Interval
  char outputMode[5];      // COM_Module / Output_Mode
  char outputInterval[5];  // COM_Interval / Output_Interval
  char output[4][5];       // COM1OUT..COM4OUT / Output1..Output4
};

struct IPCamNetworkSetGpio {  // 4128
  int32_t code;
  char spare0[5];
  char interval[5];
  char mode[5];
  char spare1[12][5];
  char state[4][4];
  char slide[4][4];
  char pt[4][4];
};

struct IPCamNetworkStatus {  // 4129
  int32_t code;
  char tv_standard[10];
  char mode[kNetworkOpenFieldSize];
};

struct IPCamNetworkGetPtz {  // 4130
  int32_t code;
  char spare[4];
  char PTZModel[4];
  char PTZSpeed[8];
  char PTZID[4];
  char PTZBaudrate[8];
  char presetNames[kPtzPresetCount][kPtzPresetNameSize];  // keys PName00 to PName31
};

struct IPCamNetworkSetPtz {  // 4131
  int32_t code;
  char PTZBaudrate[8];
  char PTZSpeed[8];
  char PTZID[4];
  char PTZModel[4];
  char PointName[kPtzPresetNameSize];
  char RemoveName[kPtzPresetNameSize];
  char Dir[32];
};

struct IPCamNetworkPda {  // 4132
  int32_t code;
  char pda_en[4];
};

struct IPCamNetworkDvrChannel {  // 4133
  int32_t code;
  char dvr_channel[4];
};

struct IPCamNetworkDvrKey {  // 4134
  int32_t code;
  char key[32];  // sent as DVRControl
};

struct IPCamNetworkCameraType {  // 4135
  int32_t code;
  char CameraType[kNetworkOpenFieldSize];
};

struct IPCamNetworkStreamType {  // 4136
  int32_t code;
  char StreamType[kNetworkOpenFieldSize];
};

#pragma pack(pop)

static_assert(sizeof(IPCamNetworkTime) == 4 + 20 + 10 + 20 + 64);
static_assert(offsetof(IPCamNetworkTime, UseNtp) == 24);
static_assert(offsetof(IPCamNetworkTime, Localtime) == 34);
static_assert(offsetof(IPCamNetworkTime, NtpIP) == 54);
static_assert(sizeof(IPCamNetworkName) == 68 && offsetof(IPCamNetworkName, Name) == 4);
static_assert(sizeof(IPCamNetworkVersion) == 24 && offsetof(IPCamNetworkVersion, Version) == 4);
static_assert(sizeof(IPCamNetworkLanguage) == 68);
static_assert(sizeof(IPCamNetworkAdjust) == 20);
static_assert(offsetof(IPCamNetworkAdjust, Contrast) == 8);
static_assert(offsetof(IPCamNetworkAdjust, Saturation) == 12);
static_assert(offsetof(IPCamNetworkAdjust, Hue) == 16);
static_assert(sizeof(IPCamNetworkGetMultimedia) == 104);
static_assert(offsetof(IPCamNetworkGetMultimedia, Audio) == 54);
static_assert(offsetof(IPCamNetworkGetMultimedia, Jpeg_Quality) == 94);
static_assert(sizeof(IPCamNetworkSetMultimedia) == 94);
static_assert(offsetof(IPCamNetworkSetMultimedia, Audio) == 54);
static_assert(offsetof(IPCamNetworkSetMultimedia, Jpeg_Quality) == 84);
static_assert(sizeof(IPCamNetworkNetwork) == 4 + 4 * 30 + 50 + 10 + 10 + 64);
static_assert(offsetof(IPCamNetworkNetwork, Dns) == 124);
static_assert(offsetof(IPCamNetworkNetwork, Audio_Port) == 194);
static_assert(sizeof(IPCamNetworkPppoe) == 4 + 40 + 16 + 4 + 4 + 64);
static_assert(offsetof(IPCamNetworkPppoe, Subj) == 68);
static_assert(sizeof(IPCamNetworkGetDdns) == 4 + 10 + 4 + 10 + 64);
static_assert(offsetof(IPCamNetworkGetDdns, updata_time) == 28);
static_assert(sizeof(IPCamNetworkSetDdns) == 4 + 10 + 4 + 64);
static_assert(offsetof(IPCamNetworkSetDdns, updata_time) == 18);
static_assert(sizeof(IPCamNetworkGetMotion) == 4 + 23 * 5);
static_assert(offsetof(IPCamNetworkGetMotion, level_sen1) == 4 + 16 * 5);
static_assert(offsetof(IPCamNetworkGetMotion, Interval) == 4 + 22 * 5);
static_assert(sizeof(IPCamNetworkSetMotion) == 4 + 38 * 5);
static_assert(offsetof(IPCamNetworkSetMotion, level_sen3) == 4 + 18 * 5);
static_assert(offsetof(IPCamNetworkSetMotion, spare) == 4 + 19 * 5);
static_assert(sizeof(IPCamNetworkMail) == 4 + 30 + 3 * 60 + 64);
static_assert(offsetof(IPCamNetworkMail, Subj) == 214);
static_assert(sizeof(IPCamNetworkFtp) == 4 + 3 * 20 + 6 + 64);
static_assert(offsetof(IPCamNetworkFtp, FTP_Path) == 70);
static_assert(sizeof(IPCamNetworkCcd) == 20 && offsetof(IPCamNetworkCcd, FLC) == 16);
static_assert(sizeof(IPCamNetworkGetUser) == 4 + 4 + 4 + 20 + 20 * 20);
static_assert(offsetof(IPCamNetworkGetUser, http_user) == 32);
static_assert(sizeof(IPCamNetworkSetUser) == 4 + 4 + 20 + 20 + 64);
static_assert(offsetof(IPCamNetworkSetUser, Authority) == 48);
static_assert(sizeof(IPCamNetworkDelUser) == 68);
static_assert(sizeof(IPCamNetworkGetGpio) == 4 + 9 * 5);
static_assert(offsetof(IPCamNetworkGetGpio, output) == 29);
static_assert(sizeof(IPCamNetworkSetGpio) == 4 + 15 * 5 + 12 * 4);
static_assert(offsetof(IPCamNetworkSetGpio, interval) == 9);
static_assert(offsetof(IPCamNetworkSetGpio, mode) == 14);
static_assert(offsetof(IPCamNetworkSetGpio, state) == 79);
static_assert(offsetof(IPCamNetworkSetGpio, slide) == 95);
static_assert(offsetof(IPCamNetworkSetGpio, pt) == 111);
static_assert(sizeof(IPCamNetworkStatus) == 4 + 10 + 64);
static_assert(sizeof(IPCamNetworkGetPtz) == 4 + 4 + 4 + 8 + 4 + 8 + 32 * 40);
static_assert(offsetof(IPCamNetworkGetPtz, PTZBaudrate) == 24);
static_assert(offsetof(IPCamNetworkGetPtz, presetNames) == 32);
static_assert(sizeof(IPCamNetworkSetPtz) == 4 + 8 + 8 + 4 + 4 + 40 + 40 + 32);
static_assert(offsetof(IPCamNetworkSetPtz, PTZModel) == 24);
static_assert(offsetof(IPCamNetworkSetPtz, PointName) == 28);
static_assert(offsetof(IPCamNetworkSetPtz, RemoveName) == 68);
static_assert(offsetof(IPCamNetworkSetPtz, Dir) == 108);
static_assert(sizeof(IPCamNetworkPda) == 8);
static_assert(sizeof(IPCamNetworkDvrChannel) == 8);
static_assert(sizeof(IPCamNetworkDvrKey) == 36);
static_assert(sizeof(IPCamNetworkCameraType) == 68);
static_assert(sizeof(IPCamNetworkStreamType) == 68);
