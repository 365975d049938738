/*
 * These tests cover the network command family against an emulated device: which codes are
 * registered, the exact text of the requests, and how replies end up in the records. Most of them
 * prepare a record and the session context (channel, model, firmware), execute one command, and
 * look at the result, the record and the device's log or settings. Some set commands return before
 * the device has handled the request, and asynchronous ones run in the background, so such tests
 * wait for the request or the setting before they check it. Settings and replaced CGI answers stay
 * in force for the rest of a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/commands/QueryText.h"
#include "tests/commands/NetworkFixture.h"

namespace {

using ipcam::SetField;

// Room for any of the family's records.
struct AnyRecord {
  // The buffer starts as zeros, so a text field that is not filled is an empty string, which most
  // set commands leave out of the query.
  alignas(8) uint8_t bytes[2048] = {};
  // This views the buffer as a record of type R without copying, so what is written through the
  // reference is what RunAny sends. The assertion stops the build if a record outgrows the buffer.
  template <typename R>
  R& As() {
    static_assert(sizeof(R) <= sizeof(bytes));
    return *reinterpret_cast<R*>(bytes);
  }
};

// This adds two helpers to the fixture: one runs a command on an untyped record, so that a table
// can mix record types, and the other replaces the emulated device's answer to a CGI.
class NetworkCommandSetTest : public NetworkFixture {
 protected:
  // The code occupies the first four bytes of a record. It is written just before the call, so a
  // fill function need not set it and cannot change it. The last argument, 0, asks for a
  // synchronous run.
  int32_t RunAny(int32_t code, AnyRecord& record) {
    std::memcpy(record.bytes, &code, 4);
    return set_.Execute(context_.get(), reinterpret_cast<IPCamCommandRecord*>(record.bytes), 0);
  }
  // Answers a CGI with a body of our choosing.
  void Answer(const std::string& cgi, const std::string& body, int status = 200) {
    // The body and the status are captured by value because the handler runs later, when Answer
    // has already returned. A second call for the same CGI replaces the first answer.
    device_.SetCgi(cgi, [body, status](emu::Device&, const emu::Request&, emu::Connection& connection) {
      connection.Send(emu::HttpReply(status, body));
    });
  }
};

TEST_F(NetworkCommandSetTest, RegistersEveryCodeOfTheFamily) {
  // The total is 4 listed codes + 16 from 3 to 18 + 40 from 0x1001 to 0x1028 = 60. Comparing it
  // with the registered count also catches an extra code that this list does not name.
  std::vector<int32_t> codes = {1, 2, 257, 258};
  for (int32_t code = 3; code <= 18; ++code) codes.push_back(code);
  for (int32_t code = 0x1001; code <= 0x1028; ++code) codes.push_back(code);
  for (int32_t code : codes) EXPECT_NE(set_.Find(code), nullptr) << code;
  EXPECT_EQ(set_.RegisteredCount(), 60u);
  // These codes lie directly behind the two ranges and catch a range that runs one too far.
  EXPECT_EQ(set_.Find(19), nullptr);
  EXPECT_EQ(set_.Find(0x1029), nullptr);
}

TEST_F(NetworkCommandSetTest, ReservedCodesAnswerWithoutARequest) {
  // Codes 1 and 2 succeed without doing anything, while 257 and 258 fail. The first element names
  // std::pair so that the type of the list can be deduced.
  for (auto [code, result] : {std::pair{1, 0}, {2, 0}, {257, -1}, {258, -1}}) {
    // The value 77 is a mark: the record must come back unchanged.
    IPCamDvrKey record{code, 77};
    EXPECT_EQ(Run(record), result) << code;
    EXPECT_EQ(+record.value, 77);
  }
  EXPECT_EQ(RequestCount(), 0u);
}

TEST_F(NetworkCommandSetTest, ExecuteTakesChannelAndModelFromTheContextOnlyForKnownCodes) {
  context_->videoStream.store(3);
  // The low byte 0x3D is 61, and that is what must remain in cameraModel once the bits above it
  // are removed.
  SetModel(0x0A3D);  // capability bits above model 61
  IPCamNetworkGetMultimedia record{};
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_MULTIMEDIA, record), 0);
  EXPECT_EQ(set_.channel, 3);
  EXPECT_EQ(set_.cameraModel, 61);
  EXPECT_EQ(LastTarget("GetMultimedia.cgi"), "/GetMultimedia.cgi?CH=3");

  // The context now differs from what the set holds. The unknown code must be refused before
  // channel and model are copied, so the old values 3 and 61 remain.
  context_->videoStream.store(1);
  SetModel(70);
  IPCamDvrKey unknown{19, 0};
  EXPECT_EQ(Run(unknown), IPCAM_CMD_UNKNOWN_ER);
  EXPECT_EQ(set_.channel, 3);
  EXPECT_EQ(set_.cameraModel, 61);
}

TEST_F(NetworkCommandSetTest, DvrKeyIsRefusedUntilTheSessionKnowsADvr) {
  IPCamDvrKey key{IPCAM_CMD_DVR_KEY, 1};
  EXPECT_EQ(Run(key), IPCAM_CMD_NO_DVR_ER);
  // The asynchronous call must return the error itself instead of 0, and leave nothing pending.
  // The refusal comes before the command is queued.
  EXPECT_EQ(Run(key, /*async=*/1), IPCAM_CMD_NO_DVR_ER);
  EXPECT_EQ(RequestCount(), 0u);
  EXPECT_EQ(set_.PendingCount(), 0u);
}

TEST_F(NetworkCommandSetTest, RequestGoesOutByteForByteWithTheCredentials) {
  IPCamNetworkTime record{};
  // Only this field is filled, so it is the only one in the query.
  SetField(record.NtpIP, "pool.ntp.org");
  EXPECT_EQ(Run(IPCAM_NETWORK_SET_TIME, record), 1);
  auto requests = device_.RequestsFor("SetTime.cgi");
  ASSERT_EQ(requests.size(), 1u);
  // The whole text is compared, so the order of the header lines, the missing space after the
  // colons and the closing blank line are all part of what is checked.
  EXPECT_EQ(requests[0].raw,
            "GET /SetTime.cgi?NtpIP=pool.ntp.org HTTP/1.1\r\nHost:127.0.0.1:" + std::to_string(device_.Port()) +
                "\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n");
}

TEST_F(NetworkCommandSetTest, GetRequestsAskTheirCgi) {
  // The channel appears only in the targets of commands that take one. Motion detection depends on
  // model and firmware as well: model 60 gets no CH at 1.05 but does at 1.06, while model 59 gets
  // it even at 1.00.
  struct Case {
    int32_t code;
    int32_t channel;
    int32_t model;
    double firmware;
    std::string target;
  } cases[] = {
      {IPCAM_NETWORK_GET_TIME, 0, 0, 0, "/GetTime.cgi"},
      {IPCAM_NETWORK_GET_NAME, 0, 0, 0, "/GetName.cgi"},
      {IPCAM_NETWORK_GET_VERSION, 0, 0, 0, "/GetVer.cgi"},
      {IPCAM_NETWORK_GET_LANGUAGE, 0, 0, 0, "/GetLanguage.cgi"},
      {IPCAM_NETWORK_GET_ADJUST, 0, 0, 0, "/GetAdjust.cgi"},
      {IPCAM_NETWORK_GET_MULTIMEDIA, 2, 0, 0, "/GetMultimedia.cgi?CH=2"},
      {IPCAM_NETWORK_GET_NETWORK, 0, 0, 0, "/GetNetwork.cgi"},
      {IPCAM_NETWORK_GET_PPPOE, 0, 0, 0, "/GetPPPOE.cgi"},
      {IPCAM_NETWORK_GET_DDNS, 0, 0, 0, "/GetDDNS.cgi"},
      {IPCAM_NETWORK_GET_MOTION_DETECT, 1, 60, 1.05, "/GetMotionDetect.cgi"},
      {IPCAM_NETWORK_GET_MOTION_DETECT, 1, 60, 1.06, "/GetMotionDetect.cgi?CH=1"},
      {IPCAM_NETWORK_GET_MOTION_DETECT, 1, 59, 1.00, "/GetMotionDetect.cgi?CH=1"},
      {IPCAM_NETWORK_GET_MAIL, 0, 0, 0, "/GetMail.cgi"},
      {IPCAM_NETWORK_GET_FTP, 0, 0, 0, "/GetFTP.cgi"},
      {IPCAM_NETWORK_GET_CCD, 0, 0, 0, "/GetCCD.cgi"},
      {IPCAM_NETWORK_GET_USER, 0, 0, 0, "/GetUser.cgi"},
      {IPCAM_NETWORK_GET_GPIO, 0, 60, 0, "/GetGPIO.cgi"},
      {IPCAM_NETWORK_GET_STATUS, 0, 0, 0, "/GetStatus.cgi"},
      {IPCAM_NETWORK_GET_PTZ, 4, 0, 0, "/GetPTZ.cgi?CH=4"},
      {IPCAM_NETWORK_GET_PDA, 0, 0, 0, "/GetPDA.cgi"},
      {IPCAM_NETWORK_GET_DVR_CHANNEL, 0, 0, 0, "/GetDVRCHANNEL.cgi"},
      {IPCAM_NETWORK_GET_CAMERA_TYPE, 0, 0, 0, "/GetCameraType.cgi"},
      {IPCAM_NETWORK_GET_STREAM_TYPE, 0, 0, 0, "/GetStreamType.cgi"},
  };
  for (const Case& c : cases) {
    context_->videoStream.store(c.channel);
    SetModel(c.model);
    context_->firmwareVersion.store(c.firmware);
    device_.ClearLog();
    AnyRecord record;
    // The result is ignored on purpose, since this test is about the request and not about how the
    // reply is read.
    RunAny(c.code, record);
    auto log = device_.RequestLog();
    // This has to be an ASSERT, because the next line reads the first entry, which an empty log
    // does not have.
    ASSERT_EQ(log.size(), 1u) << c.target;
    EXPECT_EQ(log[0].target, c.target);
  }
}

TEST_F(NetworkCommandSetTest, SetRequestsSendTheFilledFieldsInWireOrder) {
  // The order in the target is fixed by the command and not by the order of filling. The result is
  // 1 for most commands and 0 for rebooting, factory default, multimedia and network settings.
  struct Case {
    int32_t code;
    int32_t model;
    std::function<void(AnyRecord&)> fill;
    std::string target;
    int32_t result;
  } cases[] = {
      {IPCAM_NETWORK_SET_TIME, 0,
       [](AnyRecord& r) {
         // TimeZone is filled first, yet UseNtp leads the query. In the time text the space
         // becomes %20, while slashes and colons stay as they are.
         auto& t = r.As<IPCamNetworkTime>();
         SetField(t.TimeZone, "8");
         SetField(t.UseNtp, "1");
         SetField(t.Localtime, "2026/12/26 08:00:00");
         SetField(t.NtpIP, "ntp");
       },
       "/SetTime.cgi?UseNtp=1&TimeZone=8&NtpIP=ntp&Localtime=2026/12/26%2008:00:00", 1},
      {IPCAM_NETWORK_SET_NAME, 0, [](AnyRecord&) {}, "/SetName.cgi?", 1},
      {IPCAM_NETWORK_SET_LANGUAGE, 0, [](AnyRecord& r) { SetField(r.As<IPCamNetworkLanguage>().Language, "de"); },
       "/SetLanguage.cgi?Language=de", 1},
      {IPCAM_NETWORK_REBOOT, 0, [](AnyRecord&) {}, "/Reboot.cgi?RebootNow", 0},
      {IPCAM_NETWORK_FACTORY_DEFAULT, 0, [](AnyRecord&) {}, "/SetFactoryDefault.cgi?DefaultNow", 0},
      {IPCAM_NETWORK_SET_ADJUST, 0,
       [](AnyRecord& r) {
         auto& a = r.As<IPCamNetworkAdjust>();
         SetField(a.Brightness, "5");
         SetField(a.Contrast, "2");
         SetField(a.Saturation, "4");
         SetField(a.Hue, "6");
       },
       "/SetAdjust.cgi?Hue=6&Saturation=4&Contrast=2&Brightness=5", 1},
      {IPCAM_NETWORK_SET_ADJUST, 0,
       [](AnyRecord& r) {
         // Here only contrast and brightness go out. Hue is dropped along with saturation,
         // although the same hue of 6 was sent in the case before, so the fields are not judged
         // one by one.
         auto& a = r.As<IPCamNetworkAdjust>();
         SetField(a.Brightness, "20");
         SetField(a.Contrast, "10");
         SetField(a.Saturation, "33");
         SetField(a.Hue, "6");
       },
       "/SetAdjust.cgi?Contrast=10&Brightness=20", 1},
      {IPCAM_NETWORK_SET_MULTIMEDIA, 0, [](AnyRecord&) {}, "/SetMultimedia.cgi?CH=0&", 0},
      {IPCAM_NETWORK_SET_MULTIMEDIA, 0,
       [](AnyRecord& r) {
         auto& m = r.As<IPCamNetworkSetMultimedia>();
         SetField(m.VBR, "5");
         SetField(m.Bitrate, "3000");
         SetField(m.Resolution, "vga");
         SetField(m.Fps, "30");
         // This field has no key in the query, so its text must not turn up in the target.
         SetField(m.spare, "never");
         SetField(m.Audio, "1");
         SetField(m.Mode, "mpeg4");
         SetField(m.Format, "NTSC");
         SetField(m.Jpeg_Quality, "5");
       },
       "/SetMultimedia.cgi?CH=0&Jpeg_Quality=5&Audio=1&Resolution=vga&Bitrate=3000&VBR=5&Mode=mpeg4&Fps=30&"
       "Format=NTSC",
       0},
      {IPCAM_NETWORK_SET_NETWORK, 0,
       [](AnyRecord& r) {
         // The query runs through these fields backwards, from the audio port to Proto. A changed
         // order in the command shows up as a different target.
         auto& n = r.As<IPCamNetworkNetwork>();
         SetField(n.Proto, "static");
         SetField(n.Ipaddr, "10.0.0.2");
         SetField(n.Netmask, "255.0.0.0");
         SetField(n.Gateway, "10.0.0.1");
         SetField(n.Dns, "10.0.0.1");
         SetField(n.Http_Port, "80");
         SetField(n.Video_Port, "4321");
         SetField(n.Audio_Port, "4322");
       },
       "/SetNetwork.cgi?Audio_Port=4322&Video_Port=4321&Http_Port=80&Dns=10.0.0.1&Gateway=10.0.0.1&"
       "Netmask=255.0.0.0&Ipaddr=10.0.0.2&Proto=static",
       0},
      {IPCAM_NETWORK_SET_PPPOE, 0,
       [](AnyRecord& r) {
         auto& p = r.As<IPCamNetworkPppoe>();
         SetField(p.User, "u");
         SetField(p.Pwd, "p");
         SetField(p.Adsl_En, "1");
         SetField(p.SendMail, "0");
         SetField(p.Subj, "s");
       },
       "/SetPPPOE.cgi?Subj=s&SendMail=0&Adsl_En=1&Pwd=p&User=u", 1},
      {IPCAM_NETWORK_SET_DDNS, 0,
       [](AnyRecord& r) {
         auto& d = r.As<IPCamNetworkSetDdns>();
         SetField(d.User, "u");
         SetField(d.Ddns_En, "1");
         SetField(d.updata_time, "30");
       },
       "/SetDDNS.cgi?updata_time=30&User=u&Ddns_En=1", 1},
      {IPCAM_NETWORK_SET_MAIL, 0,
       [](AnyRecord& r) {
         auto& m = r.As<IPCamNetworkMail>();
         SetField(m.Smtp, "smtp");
         SetField(m.Sender, "a@b");
         SetField(m.Dest, "c@d");
         SetField(m.Bcc, "e@f");
         SetField(m.Subj, "Alarm");
       },
       "/SetMail.cgi?Subj=Alarm&Smtp=smtp&Sender=a@b&Dest=c@d&Bcc=e@f", 1},
      {IPCAM_NETWORK_SET_FTP, 0,
       [](AnyRecord& r) {
         auto& f = r.As<IPCamNetworkFtp>();
         SetField(f.FTP_Server, "ftp");
         SetField(f.FTP_User, "u");
         SetField(f.FTP_Pwd, "p");
         SetField(f.FTP_Port, "21");
         SetField(f.FTP_Path, "/up");
       },
       "/SetFTP.cgi?FTP_Path=/up&FTP_Port=21&FTP_Pwd=p&FTP_User=u&FTP_Server=ftp", 1},
      {IPCAM_NETWORK_SET_CCD, 0,
       [](AnyRecord& r) {
         auto& c = r.As<IPCamNetworkCcd>();
         SetField(c.AES, "1");
         SetField(c.BLC, "0");
         SetField(c.AGC, "2");
         // A negative number is passed on as text like the other values.
         SetField(c.FLC, "-1");
       },
       "/SetCCD.cgi?FLC=-1&AGC=2&BLC=0&AES=1", 1},
      {IPCAM_NETWORK_SET_USER, 0,
       [](AnyRecord& r) {
         auto& u = r.As<IPCamNetworkSetUser>();
         SetField(u.Check, "1");
         SetField(u.User, "bob");
         SetField(u.Pass, "pw");
         SetField(u.Authority, "2");
       },
       "/SetUser.cgi?Authority=2&Pass=pw&User=bob&Check=1", 1},
      {IPCAM_NETWORK_DEL_USER, 0, [](AnyRecord&) {}, "/DelUser.cgi?User=", 1},
      {IPCAM_NETWORK_SET_DVR_KEY, 0, [](AnyRecord&) {}, "/SetDVRKey.cgi?DVRControl=", 1},
      {IPCAM_NETWORK_SET_PTZ, 0,
       [](AnyRecord& r) {
         // The channel comes first, and the keys then follow an order of their own: RemoveName and
         // Dir precede PointName, and PTZModel is last.
         auto& p = r.As<IPCamNetworkSetPtz>();
         SetField(p.PTZBaudrate, "9600");
         SetField(p.PTZSpeed, "3");
         SetField(p.PTZID, "1");
         SetField(p.PTZModel, "11");
         SetField(p.PointName, "Gate");
         SetField(p.RemoveName, "Old");
         SetField(p.Dir, "Preset3");
       },
       "/SetPTZ.cgi?CH=0&RemoveName=Old&Dir=Preset3&PointName=Gate&PTZBaudrate=9600&PTZID=1&PTZSpeed=3&"
       "PTZModel=11",
       1},
      {IPCAM_NETWORK_SET_MOTION_DETECT, 0,
       [](AnyRecord& r) {
         auto& m = r.As<IPCamNetworkSetMotion>();
         // The init function has to run before the fields are filled, as it prepares the record
         // that the lines below then change.
         InitSetMotionRecord(&m);
         SetField(m.md_enable, "1");
         SetField(m.md2_ena, "1");
         SetField(m.md2_ulr, "10");
         SetField(m.level_sen2, "7");
         // The spare text must not reach the query, just like the spare field of the multimedia
         // record.
         SetField(m.spare[0], "x");
       },
       "/SetMotionDetect.cgi?CH=0&level_sen2=7&md2_ulr=10&md2_ena=1&md_enable=1", 1},
      {IPCAM_NETWORK_SET_GPIO, 57,
       [](AnyRecord& r) {
         // Model 57 uses the Output keys. Array indexes count from 0 and the keys from 1, so
         // state[0] becomes Out1STA and slide[3] becomes Out4Slide. The pt value has no key in
         // this form and is left out.
         auto& g = r.As<IPCamNetworkSetGpio>();
         InitSetGpioRecord(&g);
         SetField(g.mode, "0");
         SetField(g.interval, "5");
         SetField(g.state[0], "1");
         SetField(g.slide[3], "1");
         SetField(g.pt[1], "1");
       },
       "/SetGPIO.cgi?Out4Slide=1&Out1STA=1&Output_Mode=0&Output_Interval=5", 1},
      {IPCAM_NETWORK_SET_GPIO, 56,
       [](AnyRecord& r) {
         // Model 56 uses the COM keys for the same record: mode becomes COMModule, state[0]
         // becomes COM1STA, and pt[1], which model 57 leaves out, is sent as COM2PT.
         auto& g = r.As<IPCamNetworkSetGpio>();
         InitSetGpioRecord(&g);
         SetField(g.mode, "2");
         SetField(g.state[0], "1");
         SetField(g.pt[1], "1");
       },
       "/SetGPIO.cgi?COM2PT=1&COM1STA=1&COMModule=2", 1},
  };
  for (const Case& c : cases) {
    SetModel(c.model);
    // The log must be empty here, or the wait below would be satisfied by the request of the
    // previous case.
    device_.ClearLog();
    AnyRecord record;
    c.fill(record);
    EXPECT_EQ(RunAny(c.code, record), c.result) << c.target;
    // A command that does not await a reply may return before the device has logged its request.
    // Without this wait the size check could find an empty log.
    WaitForRequests(1);
    auto log = device_.RequestLog();
    ASSERT_EQ(log.size(), 1u) << c.target;
    EXPECT_EQ(log[0].target, c.target);
  }
}

TEST_F(NetworkCommandSetTest, OneValueRepliesAreCopiedCutToTheFieldOrReportedMissing) {
  Answer("GetName.cgi", "<html><body>Name=Porch<br></body></html>");
  // The value ends at the next tag, so Porch is copied without the markup behind it.
  IPCamNetworkName name{};
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_NAME, name), 1);
  EXPECT_STREQ(name.Name, "Porch");

  Answer("GetName.cgi", "<html><body>Other=1<br></body></html>");
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_NAME, name), IPCAM_CMD_NO_VALUE_ER);
  // A one-value command empties its field when the key is missing. The time command behaves
  // differently and keeps its record when none of its keys is found.
  EXPECT_STREQ(name.Name, "");

  Answer("GetVer.cgi", "Version=V1.07 and the rest of the text");  // no "<" behind the value
  IPCamNetworkVersion version{};
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_VERSION, version), 1);
  EXPECT_STREQ(version.Version, "V1.07 and the rest ");  // 19 characters

  Answer("GetAdjust.cgi", "<body>Brightness=123456789012<br>Contrast=1<br>");
  IPCamNetworkAdjust adjust{};
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_ADJUST, adjust), 0);
  // The field holds three characters and the closing zero, so the long number is cut to its first
  // three digits. Being cut does not count as an error.
  EXPECT_STREQ(adjust.Brightness, "123");
}

TEST_F(NetworkCommandSetTest, EmulatedVersionFollowsTheStreamFirmwareUnlessSetItself) {
  // The steps build on each other, as a setting stays once it is made. The last one shows that
  // Version wins even though the stream firmware is still set to 2.
  struct Step {
    const char* setting;
    const char* value;
    const char* version;
  } steps[] = {
      {nullptr, nullptr, "V1.06"},
      {"stream.firmware", "1.030000", "V1.03"},
      {"stream.firmware", "2", "V2.00"},
      {"Version", "V2.00.1", "V2.00.1"},
  };
  for (const Step& step : steps) {
    // The first step has no setting and checks the version the emulated device starts with.
    if (step.setting) device_.SetSetting(step.setting, step.value);
    IPCamNetworkVersion version{};
    EXPECT_EQ(Run(IPCAM_NETWORK_GET_VERSION, version), 1);
    EXPECT_STREQ(version.Version, step.version);
  }
}

TEST_F(NetworkCommandSetTest, ErrorPageWithStatus200IsAFailureAndLeavesTheRecord) {
  Answer("GetTime.cgi", "<html><body>Internal error</body></html>");
  IPCamNetworkTime time{};
  // This text tells an untouched record from one whose missing fields were emptied.
  SetField(time.TimeZone, "kept");
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_TIME, time), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_STREQ(time.TimeZone, "kept");

  // One key present is enough; the missing ones are emptied.
  Answer("GetTime.cgi", "<body>UseNtp=1<br>");
  // A reply with several values answers 0 on success, whereas the one-value commands above answer
  // 1.
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_TIME, time), 0);
  EXPECT_STREQ(time.UseNtp, "1");
  EXPECT_STREQ(time.TimeZone, "");

  Answer("GetTime.cgi", "gone", 404);
  // The call before emptied this field, so it is filled again to show that a 404 leaves the record
  // alone.
  SetField(time.TimeZone, "kept");
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_TIME, time), IPCAM_HTTP_NOT_FOUND_ER);
  EXPECT_STREQ(time.TimeZone, "kept");
}

TEST_F(NetworkCommandSetTest, KeysThatDependOnModelFirmwareAndTagAreReadAsSuch) {
  // ">Mode" and ">Format" only where a tag ends before them.
  Answer("GetMultimedia.cgi", "<body>Compression_Mode=x<br>Mode=mjpeg<br>Video_Format=y<br>Format=PAL<br>");
  IPCamNetworkGetMultimedia media{};
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_MULTIMEDIA, media), 0);
  // Compression_Mode comes first in the reply, so a search for Mode= alone would return x. The tag
  // in front of the key tells the two apart.
  EXPECT_STREQ(media.Mode, "mjpeg");
  EXPECT_STREQ(media.Format, "PAL");

  // Without a model only brightness and contrast are looked up.
  IPCamNetworkAdjust adjust{};
  // These marks show whether the two fields are written at all: they stay under model 0, and under
  // model 61 saturation is replaced by the device's 5.
  SetField(adjust.Saturation, "s");
  SetField(adjust.Hue, "h");
  SetModel(0);
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_ADJUST, adjust), 0);
  EXPECT_STREQ(adjust.Brightness, "5");
  EXPECT_STREQ(adjust.Saturation, "s");
  EXPECT_STREQ(adjust.Hue, "h");
  SetModel(61);
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_ADJUST, adjust), 0);
  EXPECT_STREQ(adjust.Saturation, "5");

  // The short motion form leaves the status and interval fields alone.
  IPCamNetworkGetMotion motion{};
  // Model 60 takes the short form at 1.05, where this mark must stay, and the full form at 1.06,
  // where the device's 10 replaces it.
  SetField(motion.Interval, "keep");
  context_->firmwareVersion.store(1.05);
  SetModel(60);
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_MOTION_DETECT, motion), 0);
  EXPECT_STREQ(motion.level_sen3, "5");
  EXPECT_STREQ(motion.Interval, "keep");
  context_->firmwareVersion.store(1.06);
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_MOTION_DETECT, motion), 0);
  EXPECT_STREQ(motion.Interval, "10");

  // The GPIO key family follows the model.
  device_.SetSetting("Output2", "1");
  // Models 50 and 57 stand for the two key families. Both must fill the same record fields, so the
  // checks are the same for each.
  for (int32_t model : {50, 57}) {
    SetModel(model);
    // The emulated device has to be told the model as well, so that it answers with the keys the
    // command will look for.
    device_.SetSetting("CameraType", std::to_string(model));
    IPCamNetworkGetGpio gpio{};
    EXPECT_EQ(Run(IPCAM_NETWORK_GET_GPIO, gpio), 0);
    EXPECT_STREQ(gpio.output[1], "1") << model;
    EXPECT_STREQ(gpio.outputInterval, "5") << model;
  }
}

TEST_F(NetworkCommandSetTest, UserSlotsAreNotConfusedWithLongerKeys) {
  // http_user10 stands before http_user1 on purpose: a search that ignored the character after the
  // 1 would put ten into the first slot. Slot n - 1 holds user n, and a user missing from the
  // reply leaves its slot empty.
  Answer("GetUser.cgi", "<body>Check=1<br>http_admin=root<br>http_user10=ten<br>http_user1=one<br>");
  IPCamNetworkGetUser users{};
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_USER, users), 0);
  EXPECT_STREQ(users.http_admin, "root");
  EXPECT_STREQ(users.http_user[0], "one");
  EXPECT_STREQ(users.http_user[9], "ten");
  EXPECT_STREQ(users.http_user[1], "");
}

TEST_F(NetworkCommandSetTest, PresetNamesStopAtTheFirstOneTheDeviceDoesNotName) {
  // Five names are set, PName00 to PName04. The fixed 0 in the key works only while n has a single
  // digit.
  for (int n = 0; n < 5; ++n) device_.SetSetting("PName0" + std::to_string(n), "P" + std::to_string(n));
  IPCamNetworkGetPtz ptz{};
  EXPECT_EQ(Run(IPCAM_NETWORK_GET_PTZ, ptz), 0);
  EXPECT_STREQ(ptz.presetNames[4], "P4");
  for (int n = 5; n < 32; ++n) {
    // An unnamed slot is marked by the byte 255 followed by a zero. The cast is needed because
    // char may be signed, in which case the byte would compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(ptz.presetNames[n][0]), 255) << n;
    EXPECT_EQ(+ptz.presetNames[n][1], '\0');
  }
  EXPECT_STREQ(ptz.PTZModel, "5");
  EXPECT_STREQ(ptz.PTZBaudrate, "9600");
}

TEST_F(NetworkCommandSetTest, GetAfterSetReadsTheNewValues) {
  struct Case {
    // The set and the get command of a pair use the same record layout, which is what makes the
    // byte comparison below possible.
    int32_t setCode, getCode;
    std::function<void(AnyRecord&)> fill;
    size_t size;
  } cases[] = {
      {IPCAM_NETWORK_SET_TIME, IPCAM_NETWORK_GET_TIME,
       [](AnyRecord& r) {
         auto& t = r.As<IPCamNetworkTime>();
         SetField(t.TimeZone, "-5");
         SetField(t.UseNtp, "1");
         SetField(t.Localtime, "2027/01/01 00:00:00");
         SetField(t.NtpIP, "10.1.1.1");
       },
       sizeof(IPCamNetworkTime)},
      {IPCAM_NETWORK_SET_NAME, IPCAM_NETWORK_GET_NAME,
       [](AnyRecord& r) { SetField(r.As<IPCamNetworkName>().Name, "Back door & yard #2"); },
       sizeof(IPCamNetworkName)},
      {IPCAM_NETWORK_SET_ADJUST, IPCAM_NETWORK_GET_ADJUST,
       [](AnyRecord& r) {
         auto& a = r.As<IPCamNetworkAdjust>();
         SetField(a.Brightness, "9");
         SetField(a.Contrast, "3");
         SetField(a.Saturation, "1");
         SetField(a.Hue, "0");
       },
       sizeof(IPCamNetworkAdjust)},
      {IPCAM_NETWORK_SET_MAIL, IPCAM_NETWORK_GET_MAIL,
       [](AnyRecord& r) {
         auto& m = r.As<IPCamNetworkMail>();
         SetField(m.Smtp, "mail.example");
         SetField(m.Sender, "cam+1@example");
         SetField(m.Dest, "me@example");
         SetField(m.Bcc, "you@example");
         SetField(m.Subj, "Motion = 100%");
       },
       sizeof(IPCamNetworkMail)},
      {IPCAM_NETWORK_SET_FTP, IPCAM_NETWORK_GET_FTP,
       [](AnyRecord& r) {
         auto& f = r.As<IPCamNetworkFtp>();
         SetField(f.FTP_Server, "ftp.example");
         SetField(f.FTP_User, "up");
         SetField(f.FTP_Pwd, "p&w=d");
         SetField(f.FTP_Port, "2121");
         SetField(f.FTP_Path, "/cam 1");
       },
       sizeof(IPCamNetworkFtp)},
      {IPCAM_NETWORK_SET_CCD, IPCAM_NETWORK_GET_CCD,
       [](AnyRecord& r) {
         auto& c = r.As<IPCamNetworkCcd>();
         SetField(c.AES, "0");
         SetField(c.BLC, "1");
         SetField(c.AGC, "1");
         SetField(c.FLC, "1");
       },
       sizeof(IPCamNetworkCcd)},
      {IPCAM_NETWORK_SET_PPPOE, IPCAM_NETWORK_GET_PPPOE,
       [](AnyRecord& r) {
         auto& p = r.As<IPCamNetworkPppoe>();
         SetField(p.User, "dsl");
         SetField(p.Pwd, "x y");
         SetField(p.Adsl_En, "1");
         SetField(p.SendMail, "1");
         SetField(p.Subj, "up");
       },
       sizeof(IPCamNetworkPppoe)},
  };
  // Without a model the get command does not look up saturation and hue, and the comparison for
  // the adjust record would fail.
  SetModel(61);
  for (const Case& c : cases) {
    AnyRecord written;
    c.fill(written);
    EXPECT_EQ(RunAny(c.setCode, written), 1) << c.setCode;
    AnyRecord read;
    // The comparison adds 1 for the name command, the only one-value command in this table; the
    // others answer 0.
    EXPECT_EQ(RunAny(c.getCode, read), 0 + (c.getCode == IPCAM_NETWORK_GET_NAME)) << c.getCode;
    // The first four bytes hold the code, which differs between set and get, so they are skipped.
    // The comparison covers the rest of the record, including the bytes behind each text, so both
    // records have to start as zeros.
    EXPECT_EQ(std::memcmp(written.bytes + 4, read.bytes + 4, c.size - 4), 0) << c.getCode;
  }

  // The network table is set without awaiting a reply.
  AnyRecord network;
  SetField(network.As<IPCamNetworkNetwork>().Video_Port, "4321");
  EXPECT_EQ(RunAny(IPCAM_NETWORK_SET_NETWORK, network), 0);
  // The set call returned 0 without waiting, so reading the table at once could still give the old
  // port.
  ASSERT_TRUE(WaitForSetting("Video_Port", "4321"));
  AnyRecord table;
  EXPECT_EQ(RunAny(IPCAM_NETWORK_GET_NETWORK, table), 0);
  EXPECT_STREQ(table.As<IPCamNetworkNetwork>().Video_Port, "4321");
}

TEST_F(NetworkCommandSetTest, UserTextCannotAddQueryKeysOrHeaderLines) {
  IPCamNetworkName name{};
  // The text holds each character that could end the value or the request line: the ampersand, the
  // equals sign and the line break.
  SetField(name.Name, "a&Name=evil\r\nX-Injected: 1");
  EXPECT_EQ(Run(IPCAM_NETWORK_SET_NAME, name), 1);
  auto request = device_.RequestsFor("SetName.cgi").back();
  // The separators are encoded as %26, %3D, %0D and %0A, so the text stays one value. The colon
  // needs no encoding and remains.
  EXPECT_EQ(request.query, "Name=a%26Name%3Devil%0D%0AX-Injected:%201");
  EXPECT_EQ(request.Param("Name"), "a&Name=evil\r\nX-Injected: 1");
  EXPECT_EQ(request.Header("X-Injected"), "");
  EXPECT_EQ(device_.Setting("Name"), "a&Name=evil\r\nX-Injected: 1");

  // Other control characters are refused before anything is sent.
  size_t before = RequestCount();
  // A tab is refused although a line break is accepted and encoded. The unchanged request count
  // shows that the refusal comes before sending.
  SetField(name.Name, "tab\there");
  EXPECT_EQ(Run(IPCAM_NETWORK_SET_NAME, name), IPCAM_CMD_PARAM_ER);
  EXPECT_EQ(RequestCount(), before);
}

TEST_F(NetworkCommandSetTest, AsynchronousCommandSendsItsOwnCopyAndIsJoinedOnDeletion) {
  // The test uses a set of its own instead of the fixture's, so that it can delete it at a chosen
  // moment.
  auto set = std::make_unique<NetworkCommandSet>();
  IPCamNetworkName name{};
  name.code = IPCAM_NETWORK_SET_NAME;
  SetField(name.Name, "Garden");
  // The 0 says only that the command was accepted. Its outcome is visible on the device alone,
  // hence the wait below.
  EXPECT_EQ(set->Execute(context_.get(), AsCommandRecord(&name), 1), 0);
  SetField(name.Name, "Changed");  // the caller reuses its record at once
  ASSERT_TRUE(WaitForSetting("Name", "Garden"));
  EXPECT_EQ(LastQuery("SetName.cgi"), "Name=Garden");

  // A command that keeps failing is retried until the set goes, then joined.
  device_.GetFaults().refuse = true;
  IPCamNetworkName failing{};
  failing.code = IPCAM_NETWORK_GET_NAME;
  EXPECT_EQ(set->Execute(context_.get(), AsCommandRecord(&failing), 1), 0);
  // The pause gives the background command time to fail at least once, so that the deletion meets
  // it while it is retrying.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Deleting the set must end the retries and wait for the command to stop. If the retry loop did
  // not notice the deletion, the test would hang here.
  set.reset();
  // Connections are allowed again only after the set is gone, so the command cannot succeed and
  // finish by itself beforehand.
  device_.GetFaults().refuse = false;
}

TEST_F(NetworkCommandSetTest, ModelSetsOverlapWhereTheRulesSaySo) {
  // Model 60 is in two sets at once, and so is 91 below. Code that picks a case by testing one set
  // after another therefore depends on the order of its tests.
  EXPECT_TRUE(InModelSet(VgaModelSet, 60));
  EXPECT_TRUE(InModelSet(Mpeg4OnlyModelSet, 60));
  EXPECT_TRUE(InModelSet(D1OnlyModelSet, 91) && InModelSet(Mpeg4OnlyModelSet, 91));
  // Model 65 belongs to none of the seven sets, so a rule built on them must also have an answer
  // for a model that matches nothing.
  EXPECT_FALSE(InModelSet(VgaModelSet, 65) || InModelSet(CifModelSet, 65) || InModelSet(SxgaModelSet, 65) ||
               InModelSet(Vga112ModelSet, 65) || InModelSet(D1OnlyModelSet, 65) ||
               InModelSet(DvrPtzModelSet, 65) || InModelSet(Mpeg4OnlyModelSet, 65));
}

}  // namespace
