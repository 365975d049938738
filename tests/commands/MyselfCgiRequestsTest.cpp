/*
 * Runs one camera family's command set against an emulated device and checks both directions: the
 * requests that reach the device's log, and the result codes and record fields that come back. A
 * test fills a fixed-layout record, passes it to the fixture's Run, then compares the logged
 * targets or the fields. The device keeps what a set command wrote, so the matching get can
 * confirm it. Success is not one value: most writers give 1, most readers 0, and commands that
 * await no reply give 0. Those may return before their request is logged, so a test must wait for
 * the log before it reads it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera/commands/QueryText.h"
#include "tests/commands/MyselfFixture.h"
#include "tests/support/RefusingPort.h"

namespace {

using ipcam::FieldText;
using ipcam::SetField;

using MyselfDispatch = MyselfFixture;

// A record big enough for any of the family's codes.
struct AnyRecord {
  // The code comes first, as in every record of the family, and the payload begins right behind
  // its four bytes. Handlers treat the whole as their own record type, so it must be at least as
  // large as the largest. The zeroed payload reads as empty text fields.
  int32_t code = 0;
  uint8_t payload[sizeof(IPCamMyselfBody)] = {};
};

// Checks first that every code has an entry in the map, then runs the CGI-level codes one by one
// and expects each to cause traffic on the device.
TEST_F(MyselfDispatch, EveryCodeOfTheMapReachesItsHandler) {
  std::vector<int32_t> codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 257, 258};
  for (int32_t code = IPCAM_MYSELF_CHECK_STATUS; code <= IPCAM_MYSELF_MOVE_CAMERA; ++code) codes.push_back(code);
  // Pins the size of the map. The loop below can only notice a code that is missing, while this
  // count also notices one that was added.
  EXPECT_EQ(set_.RegisteredCount(), 71u);
  for (int32_t code : codes) {
    SCOPED_TRACE(code);
    EXPECT_NE(set_.Find(code), nullptr);
    // An asynchronous command copies this many bytes of the record, so even an entry without
    // fields has to cover the code.
    EXPECT_GE(set_.Find(code)->recordSize, sizeof(int32_t));
  }
  // Each CGI-level code sends its own request (or, for the two that send
  // none, answers 0 at once).
  context_->dvrKind.store(4);
  for (int32_t code = IPCAM_MYSELF_CHECK_STATUS; code <= IPCAM_MYSELF_MOVE_CAMERA; ++code) {
    SCOPED_TRACE(code);
    AnyRecord record;
    // The log is not cleared between codes, so each round measures its growth from here.
    size_t before = device_.RequestLog().size();
    int32_t result = Run(code, record);
    // This code answers 0 without a request, so a wait for a log entry would only run into its
    // time limit.
    if (code == IPCAM_MYSELF_GET_JPEG) {
      EXPECT_EQ(result, 0);
      continue;
    }
    EXPECT_NE(result, IPCAM_CMD_UNKNOWN_ER);
    // Asks for at least one more entry, since some codes send several. The wait also keeps the
    // late request of a command that awaits no reply from being counted in the next round.
    EXPECT_TRUE(WaitForRequests(before + 1));
    // A filled user list has to be released by whoever ran the command, and AnyRecord has no
    // destructor that would do it.
    if (code == IPCAM_MYSELF_GET_USER) ReleaseMyselfUserList(reinterpret_cast<IPCamMyselfUserList*>(&record));
  }
}

TEST_F(MyselfDispatch, CodesThatSendNothing) {
  struct Case {
    int32_t code;
    int32_t result;
  } cases[] = {{1, 0}, {2, 0}, {5, 0}, {6, 0}, {257, -1}, {258, -1}, {19, IPCAM_CMD_UNKNOWN_ER}, {0x2000, IPCAM_CMD_UNKNOWN_ER}};
  // Each code runs on the calling thread and then as an asynchronous command, because the two
  // report results differently.
  for (const Case& c : cases) {
    for (int32_t async : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.code << " async " << async);
      IPCamAudioParams record{c.code, 7};
      // An accepted asynchronous command answers 0 at once, whatever its handler returns later, so
      // the -1 of 257 is seen only in the synchronous run. An unknown code is refused before a
      // thread starts and gives the same error both ways.
      int32_t expected = async && c.result != IPCAM_CMD_UNKNOWN_ER ? 0 : c.result;
      EXPECT_EQ(Run(record, async), expected);
      EXPECT_EQ(record.enabled, 7);
    }
  }
  EXPECT_TRUE(device_.RequestLog().empty());
}

TEST_F(MyselfDispatch, DvrKeyWithoutKnownDvrIsRefusedBeforeAnyRequest) {
  // The set's own dvrType does not lift the refusal. The decision rests on the context's dvrKind,
  // which this test leaves alone.
  set_.dvrType.store(4);
  for (int32_t async : {0, 1}) {
    IPCamDvrKey key{IPCAM_CMD_DVR_KEY, 1};
    EXPECT_EQ(Run(key, async), IPCAM_CMD_NO_DVR_ER);
  }
  // The refusal comes before a thread is made, so the asynchronous run leaves nothing listed
  // either.
  EXPECT_EQ(set_.PendingCount(), 0u);
  EXPECT_TRUE(device_.RequestLog().empty());
}

// The caller changes its record right after Run returns. If the command's thread still read that
// record, the request could carry the new name.
TEST_F(MyselfDispatch, AsynchronousCommandRunsOnItsOwnCopy) {
  IPCamMyselfName name{};
  SetField(name.CameraName, "Porch");
  name.code = IPCAM_MYSELF_SET_NAME;
  EXPECT_EQ(Run(name, 1), 0);
  SetField(name.CameraName, "Changed");  // the command has its own copy
  ASSERT_TRUE(WaitForRequests(1));
  EXPECT_EQ(Targets()[0], "/SetName.cgi?CameraName=Porch");
}

TEST(MyselfDispatchStandalone, DestructionStopsAFailingAsynchronousCommand) {
  testsupport::RefusingPort refusing;
  // Declared before the set, so the context outlives the command thread that reads it until the
  // set is destroyed.
  IPCamContext context("127.0.0.1", refusing.Port(), "admin", "secret", 0, 2);
  auto set = std::make_unique<MyselfCommandSet>();
  IPCamMyselfName name{IPCAM_MYSELF_GET_NAME, {}};
  EXPECT_EQ(set->Execute(&context, AsCommandRecord(&name), 1), 0);
  // Gives the command time to be refused and enter its retry pauses. With pauses of 10, 20 and 40
  // ms, attempts fall at about 0, 10 and 30 ms, so at 50 ms it is waiting for the next one.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = std::chrono::steady_clock::now();
  // The destructor stops and joins the command's thread. If a failing command did not notice the
  // stop, this line would never return.
  set.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Compares the whole raw request, which fixes the order of the two header lines, the missing blank
// after each colon and the empty line at the end.
TEST_F(MyselfDispatch, RequestGoesOutByteForByteWithCredentials) {
  IPCamMyselfResolution record{};
  SetField(record.ResType, "2");
  EXPECT_EQ(Run(IPCAM_MYSELF_SET_RESOLUTION, record), 1);
  ASSERT_EQ(device_.RequestLog().size(), 1u);
  EXPECT_EQ(device_.RequestLog()[0].raw,
            "GET /ChangeResolution.cgi?ResType=2 HTTP/1.1\r\nHost:127.0.0.1:" + std::to_string(device_.Port()) +
                "\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n");
}

TEST_F(MyselfDispatch, ClientFailureIsPassedOnAndFieldsStayUnchanged) {
  // The camera's HTTP port now refuses connections, so the command fails at once instead of
  // waiting for a timeout.
  UnplugDevice();
  IPCamMyselfHttp http{};
  SetField(http.Port0, "old");
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_HTTP, http), IPCAM_HTTP_CONNECT_ER);
  EXPECT_EQ(FieldText(http.Port0), "old");
}

// ---- the reply reader ---------------------------------------------------

// A key's own line wins over an earlier occurrence inside another key, a
// header or a value, and a line without the blank keeps its first
// character; with no line of its own the first occurrence still counts.
TEST(MyselfFindLineValue, ReadsTheKeysOwnLineRatherThanItsFirstOccurrence) {
  struct Case {
    const char* name;
    std::string reply;
    const char* key;
    // Size of the target field including its NUL: a width of 10 leaves room for nine characters.
    size_t width;
    int32_t result;
    const char* value;
  } cases[] = {
      {"plain line", "A = 1\nB = 22\n", "B", 10, 0, "22"},
      {"not the longer key before it", "IPWay = dhcp\nIP = 10.0.0.2\n", "IP", 30, 0, "10.0.0.2"},
      {"not a header before it", "X-Port0: = 9\nPort0 = 80\n", "Port0", 10, 0, "80"},
      {"not another value before it", "Name = Port0 = cam\nPort0 = 80\n", "Port0", 10, 0, "80"},
      {"only inside a header: that occurrence", "X-Port0: = 9\n", "Port0", 10, 0, "9"},
      {"only inside a longer key: that occurrence", "IPWay = dhcp\n", "IP", 10, 0, "dhcp"},
      {"blanks around the equals", "Key \t= v\n", "Key", 10, 0, "v"},
      {"no blanks keep the first character", "Enable=1\n", "Enable", 10, 0, "1"},
      {"no blanks, longer value", "Mode=auto\n", "Mode", 10, 0, "auto"},
      {"a second blank belongs to the value", "A =  1\n", "A", 10, 0, " 1"},
      {"carriage return belongs to the value", "A = 1\r\n", "A", 10, 0, "1\r"},
      {"last line without line feed", "A = 1\nB = tail", "B", 10, 0, "tail"},
      {"cut to width less one", "A = 123456789012\n", "A", 10, 0, "123456789"},
      {"key with its own equals", "XDVRtype = 9\nDVRtype = 2\n", "DVRtype = ", 4, 0, "2"},
      {"equals at the very end", "A =", "A", 10, 0, ""},
      {"missing key", "A = 1\n", "B", 10, IPCAM_CMD_NO_VALUE_ER, "old"},
      {"no equals behind the key", "A = 1\nB\n", "B", 10, IPCAM_CMD_NO_VALUE_ER, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Larger than any width in the table, and preset so that a failed lookup shows it left the
    // field alone. An equals sign with nothing behind it is a success and does empty the field.
    char field[64] = "old";
    EXPECT_EQ(FindLineValue(c.reply, c.key, field, c.width), c.result);
    EXPECT_STREQ(field, c.value);
  }
  // A missing target buffer has an error of its own, even though the key is present in the reply.
  EXPECT_EQ(FindLineValue("A = 1", "A", nullptr, 4), IPCAM_CMD_NULL_BUF_ER);
}

// ---- requests built from the tables ---------------------------------------

using MyselfRequests = MyselfFixture;

// One row is one command: fill writes its fields into a zeroed record, targets lists the requests
// expected on the wire in order, and result is what Run returns.
struct WriteCase {
  const char* name;
  int32_t code;
  std::function<void(AnyRecord&)> fill;
  std::vector<std::string> targets;
  int32_t result;
};

// Fills the record's text fields in record order.
std::function<void(AnyRecord&)> Fields(std::vector<std::pair<size_t, std::string>> fields) {
  // The list is captured by copy, because the returned function outlives this call.
  return [fields](AnyRecord& record) {
    // The extra byte copies the terminating NUL. Nothing checks the bounds here, so a row's offset
    // and text must fit the field they are meant for.
    for (const auto& [offset, text] : fields) std::memcpy(record.payload + offset, text.c_str(), text.size() + 1);
  };
}

// Payload offsets (behind the code) of the records' fields.
constexpr size_t P(size_t recordOffset) { return recordOffset - sizeof(int32_t); }

TEST_F(MyselfRequests, WritersSendTheirKeysInWireOrder) {
  // Two kinds of query appear here. Most commands leave out a key whose value is empty, so Port1
  // vanishes and a SetIP.cgi without values ends at the question mark. The template commands keep
  // every key, as in User=bob&Pass=. The rectangle writes a comma behind each of its four edges,
  // empty or not. Its fields lie 6 bytes apart, enough for five characters and a NUL. The order on
  // the wire often differs from the order of the fields in the record.
  const WriteCase cases[] = {
      {"both ports", IPCAM_MYSELF_SET_HTTP,
       Fields({{P(offsetof(IPCamMyselfHttp, Port0)), "80"}, {P(offsetof(IPCamMyselfHttp, Port1)), "8080"}}),
       {"/SetHttp.cgi?Port1=8080&Port0=80"}, 1},
      {"Port1 empty", IPCAM_MYSELF_SET_HTTP, Fields({{P(offsetof(IPCamMyselfHttp, Port0)), "80"}}),
       {"/SetHttp.cgi?Port0=80"}, 1},
      {"every value empty", IPCAM_MYSELF_SET_IP, Fields({}), {"/SetIP.cgi?"}, 1},
      {"set ip", IPCAM_MYSELF_SET_IP,
       Fields({{P(offsetof(IPCamMyselfSetIp, Interface)), "eth0"},
               {P(offsetof(IPCamMyselfSetIp, IP)), "10.0.0.9"},
               {P(offsetof(IPCamMyselfSetIp, Netmask)), "255.0.0.0"}}),
       {"/SetIP.cgi?Netmask=255.0.0.0&IP=10.0.0.9&Interface=eth0"}, 1},
      {"template keeps empty keys", IPCAM_MYSELF_SET_USER, Fields({{P(offsetof(IPCamMyselfSetUser, User)), "bob"}}),
       {"/SetUser.cgi?User=bob&Pass="}, 1},
      {"motion template order", IPCAM_MYSELF_SET_MOTION_DETECT,
       Fields({{P(offsetof(IPCamMyselfSetMotion, Sensitivity)), "2"}, {P(offsetof(IPCamMyselfSetMotion, Enable)), "1"}}),
       {"/SetMotionDetect.cgi?Enable=1&Sensitivity=2"}, 1},
      {"admin", IPCAM_MYSELF_SET_ADMIN,
       Fields({{P(offsetof(IPCamMyselfAdmin, Admin)), "root"}, {P(offsetof(IPCamMyselfAdmin, aPass)), "pw"}}),
       {"/SetAdmin.cgi?Admin=root&aPass=pw"}, 1},
      {"language empty", IPCAM_MYSELF_SET_LANGUAGE, Fields({}), {"/SetLanguage.cgi?"}, 1},
      {"language", IPCAM_MYSELF_SET_LANGUAGE, Fields({{0, "German"}}), {"/SetLanguage.cgi?Language=German"}, 1},
      {"rect all empty", IPCAM_MYSELF_SET_MONITOR_RECT, Fields({}), {"/SetMonitorRect.cgi?Rect=,,,,"}, 1},
      {"rect", IPCAM_MYSELF_SET_MONITOR_RECT,
       Fields({{0, "1"}, {6, "22"}, {12, "333"}, {18, "4444"}}), {"/SetMonitorRect.cgi?Rect=1,22,333,4444,"}, 1},
      {"mail", IPCAM_MYSELF_SET_MAIL,
       Fields({{P(offsetof(IPCamMyselfSetMail, Enable)), "1"},
               {P(offsetof(IPCamMyselfSetMail, MailServer)), "smtp"},
               {P(offsetof(IPCamMyselfSetMail, Sender)), "s"},
               {P(offsetof(IPCamMyselfSetMail, Receiver)), "r"},
               {P(offsetof(IPCamMyselfSetMail, Subject)), "subj"},
               {P(offsetof(IPCamMyselfSetMail, User)), "u"},
               {P(offsetof(IPCamMyselfSetMail, PassWord)), "p"},
               {P(offsetof(IPCamMyselfSetMail, CheckFlag)), "c"},
               {P(offsetof(IPCamMyselfSetMail, Interval)), "9"}}),
       {"/SetMail.cgi?Interval=9&PassWord=p&User=u&Subject=subj&Receiver=r&Sender=s&MailServer=smtp&Enable=1&CheckFlag=c"},
       1},
      {"pppoe partly", IPCAM_MYSELF_SET_PPPOE,
       Fields({{P(offsetof(IPCamMyselfPppoe, Action)), "start"},
               {P(offsetof(IPCamMyselfPppoe, User)), "isp"},
               {P(offsetof(IPCamMyselfPppoe, CheckFlag)), "1"}}),
       {"/PPPoE.cgi?CheckFlag=1&User=isp&Action=start"}, 1},
      {"time", IPCAM_MYSELF_SET_TIME,
       Fields({{P(offsetof(IPCamMyselfSetTime, UseNtp)), "1"},
               {P(offsetof(IPCamMyselfSetTime, Sec1970)), "1000"},
               {P(offsetof(IPCamMyselfSetTime, TimeZone)), "-5"}}),
       {"/SetTime.cgi?TimeZone=-5&Sec1970=1000&UseNtp=1"}, 1},
      {"ftp", IPCAM_MYSELF_SET_FTP,
       Fields({{P(offsetof(IPCamMyselfSetFtp, Enable)), "1"}, {P(offsetof(IPCamMyselfSetFtp, User)), "f"},
               {P(offsetof(IPCamMyselfSetFtp, UploadPath)), "/up"}}),
       {"/SetFtp.cgi?User=f&UploadPath=/up&Enable=1"}, 1},
      {"ddns", IPCAM_MYSELF_SET_DDNS,
       Fields({{P(offsetof(IPCamMyselfSetDdns, Enable)), "1"}, {P(offsetof(IPCamMyselfSetDdns, Info)), "i"}}),
       {"/SetDDNS.cgi?Info=i&Enable=1"}, 1},
      {"ptz", IPCAM_MYSELF_SET_PTZ,
       Fields({{P(offsetof(IPCamMyselfSetPtz, Baudrate)), "9600"}, {P(offsetof(IPCamMyselfSetPtz, PTZModel)), "5"}}),
       {"/SetPTZ.cgi?PTZModel=5&Baudrate=9600"}, 1},
      {"rs232", IPCAM_MYSELF_RS232,
       Fields({{P(offsetof(IPCamMyselfRs232, Speed)), "3"}, {P(offsetof(IPCamMyselfRs232, Dir)), "Up"}}),
       {"/RS232.cgi?Dir=Up&Speed=3"}, 1},
      {"move", IPCAM_MYSELF_MOVE_CAMERA, Fields({{0, "CH3"}}), {"/MoveCamera.cgi?Dir=CH3"}, 1},
      {"ccd: four requests, an empty one too", IPCAM_MYSELF_SET_CCD,
       Fields({{P(offsetof(IPCamMyselfCcd, AES)), "1"}, {P(offsetof(IPCamMyselfCcd, AGC)), "2"},
               {P(offsetof(IPCamMyselfCcd, MIRROR)), "3"}}),
       {"/SetCCD.cgi?AES=1", "/SetCCD.cgi?", "/SetCCD.cgi?AGC=2", "/SetCCD.cgi?MIRROR=3"}, 1},
      {"reboot awaits no reply", IPCAM_MYSELF_REBOOT, Fields({}), {"/Reboot.cgi?RebootNow=1"}, 0},
      {"factory default awaits no reply", IPCAM_MYSELF_FACTORY_DEFAULT, Fields({}), {"/SetFactoryDefault.cgi?"}, 0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the targets of earlier rows would be compared again.
    device_.ClearLog();
    AnyRecord record;
    c.fill(record);
    EXPECT_EQ(Run(c.code, record), c.result);
    // Reboot and factory default return before the device has logged them, so the list of targets
    // may only be read after this wait.
    ASSERT_TRUE(WaitForRequests(c.targets.size()));
    EXPECT_EQ(Targets(), c.targets);
  }
}

// The command sends one request per field in the order AES, BLC, AGC, MIRROR. The device refuses
// the second, and the last two must then not be sent.
TEST_F(MyselfRequests, SetCcdStopsAtTheFirstFailure) {
  int seen = 0;
  device_.SetCgi("SetCCD.cgi", [&seen](emu::Device&, const emu::Request&, emu::Connection& c) {
    // Only the second request gets status 500. The counter belongs to the test body and is
    // captured by reference, so the handler must not be called after the test ends.
    c.Send(emu::HttpReply(++seen == 2 ? 500 : 200, "x"));
  });
  IPCamMyselfCcd ccd{};
  SetField(ccd.AES, "1");
  SetField(ccd.BLC, "1");
  // The error does not undo what came before: the AES request has already been accepted when the
  // command fails.
  EXPECT_EQ(Run(IPCAM_MYSELF_SET_CCD, ccd), IPCAM_HTTP_NOT_OK_ER);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/SetCCD.cgi?AES=1", "/SetCCD.cgi?BLC=1"}));
}

// A get after a set reads what the set wrote.
TEST_F(MyselfRequests, GetAfterSetReadsTheNewValues) {
  IPCamMyselfSetMail mail{};
  SetField(mail.MailServer, "smtp.example");
  SetField(mail.Subject, "alarm");
  SetField(mail.Interval, "30");
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_MAIL, mail), 1);
  IPCamMyselfGetMail gotMail{};
  // The get uses a record type of its own and gives 0 on success, where the set gave 1.
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_MAIL, gotMail), 0);
  EXPECT_EQ(FieldText(gotMail.MailServer), "smtp.example");
  EXPECT_EQ(FieldText(gotMail.Subject), "alarm");
  EXPECT_EQ(FieldText(gotMail.Interval), "30");

  IPCamMyselfSetTime time{};
  SetField(time.NtpServer, "pool");
  SetField(time.TimeZone, "+2");
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_TIME, time), 1);
  IPCamMyselfGetTime gotTime{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_TIME, gotTime), 0);
  EXPECT_EQ(FieldText(gotTime.NtpServer), "pool");
  EXPECT_EQ(FieldText(gotTime.TimeZone), "+2");

  IPCamMyselfName name{};
  SetField(name.CameraName, "Gate");
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_NAME, name), 1);
  IPCamMyselfName gotName{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_NAME, gotName), 0);
  EXPECT_EQ(FieldText(gotName.CameraName), "Gate");

  IPCamMyselfSetFtp ftp{};
  SetField(ftp.FtpServer, "ftp.example");
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_FTP, ftp), 1);
  IPCamMyselfGetFtp gotFtp{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_FTP, gotFtp), 0);
  EXPECT_EQ(FieldText(gotFtp.FtpServer), "ftp.example");

  IPCamMyselfSetDdns ddns{};
  SetField(ddns.User, "dyn");
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_DDNS, ddns), 1);
  IPCamMyselfGetDdns gotDdns{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_DDNS, gotDdns), 0);
  EXPECT_EQ(FieldText(gotDdns.User), "dyn");

  IPCamMyselfAdmin admin{};
  SetField(admin.Admin, "root");
  IPCamMyselfSetLanguage language{};
  SetField(language.Language, "French");
  // The language reply also reports the administrator's name, so that name is set first and both
  // are checked in the one read.
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_ADMIN, admin), 1);
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_LANGUAGE, language), 1);
  IPCamMyselfGetLanguage gotLanguage{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_LANGUAGE, gotLanguage), 0);
  EXPECT_EQ(FieldText(gotLanguage.Language), "French");
  EXPECT_EQ(FieldText(gotLanguage.admin), "root");
}

// The reply has its IPWay line before the IP line. A plain search for the text IP would stop
// inside IPWay and give static in place of the address.
TEST_F(MyselfRequests, GetIpReadsTheIpLineNotTheIpWayLineBeforeIt) {
  IPCamMyselfSetIp ip{};
  SetField(ip.IPWay, "static");
  SetField(ip.IP, "10.1.2.3");
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_IP, ip), 1);
  IPCamMyselfGetIp got{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_IP, got), 0);
  EXPECT_EQ(FieldText(got.IPWay), "static");
  EXPECT_EQ(FieldText(got.IP), "10.1.2.3");
}

TEST_F(MyselfRequests, ReadersCutValuesAndStopAtTheFirstMissingKey) {
  Answer("GetHttp.cgi", Ok("Port0 = 123456789\nPort1 = 8080\n"));
  IPCamMyselfHttp http{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_HTTP, http), 0);
  // The field holds five characters and a NUL, so 123456789 is cut to 12345. A cut value still
  // counts as success.
  EXPECT_EQ(FieldText(http.Port0), "12345");
  EXPECT_EQ(FieldText(http.Port1), "8080");

  // GetCCD.cgi looks up MIRROR, BLC, AGC, AES in that order.
  Answer("GetCCD.cgi", Ok("AES = 1\nAGC = 2\nMIRROR = 3\n"));
  IPCamMyselfCcd ccd{};
  for (char* field : {ccd.AES, ccd.BLC, ccd.AGC, ccd.MIRROR}) SetField(field, sizeof(ccd.AES), "old");
  // MIRROR is found and stored, then BLC is missing and the reader stops. AGC and AES keep their
  // old text although the reply contains them, so after this error a record may be partly updated.
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_CCD, ccd), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(FieldText(ccd.MIRROR), "3");
  EXPECT_EQ(FieldText(ccd.AGC), "old");
  EXPECT_EQ(FieldText(ccd.AES), "old");
}

// A web server may send its error page with status 200, so the HTTP status proves nothing. The
// missing key is what makes this reply a failure.
TEST_F(MyselfRequests, ErrorPageWithStatus200IsAFailure) {
  Answer("GetName.cgi", Ok("<html><body>Error</body></html>"));
  IPCamMyselfName name{};
  SetField(name.CameraName, "kept");
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_NAME, name), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(FieldText(name.CameraName), "kept");
}

// ---- requests with a shape of their own ---------------------------------------

TEST_F(MyselfRequests, StatusBlockIsReadBehindExpires) {
  device_.SetSetting("Brightness", "96");
  device_.SetSetting("ResType", "3");
  device_.SetSetting("Audio", "1");
  IPCamMyselfStatus status{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_STATUS, status), 1);
  // A number sits in the block at a fixed width: the setting 96 comes back as the three characters
  // 096, from offset 15 on.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(status.block) + 15, 3), "096");
  EXPECT_EQ(status.block[21], '3');
  EXPECT_EQ(status.block[81], '1');
  // Bytes of the record's array beyond the block itself must be zero, so callers never see
  // leftovers there.
  for (size_t i = kMyselfStatusBlockSize; i < sizeof(status.block); ++i) EXPECT_EQ(status.block[i], 0) << i;
}

TEST_F(MyselfRequests, StatusBlockOfAShortOrPlainReply) {
  // Three bytes of block: the rest reads as zero.
  Answer("GetStatus.cgi", "HTTP/1.1 200 OK\r\nExpires: Sat, 1 Jan 2000 00:00:00\r\n\r\nabc");
  IPCamMyselfStatus status{};
  // Filled with x so that any byte the command fails to overwrite shows up in the checks below.
  std::memset(status.block, 'x', sizeof(status.block));
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_STATUS, status), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(status.block), 3), "abc");
  for (size_t i = 3; i < sizeof(status.block); ++i) ASSERT_EQ(status.block[i], 0) << i;

  Answer("GetStatus.cgi", Ok("no block here"));
  std::memset(status.block, 'x', sizeof(status.block));
  // The failed read clears the block. This differs from the text readers, which leave their fields
  // as they were.
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_STATUS, status), -1);
  for (uint8_t byte : status.block) ASSERT_EQ(byte, 0);
}

TEST_F(MyselfRequests, StreamAuthorization) {
  IPCamMyselfStreamAuth auth{};
  auth.answer = 'x';
  // The answer is a single character taken from a fixed place in the status reply, and the 1
  // returned only says that the reply could be read.
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_STREAM_AUTH, auth), 1);
  EXPECT_EQ(auth.answer, '0');
  device_.SetSetting("StreamAuth", "1");
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_STREAM_AUTH, auth), 1);
  EXPECT_EQ(auth.answer, '1');

  // A status reply of 200 bytes has no byte 294.
  std::string shortReply = "HTTP/1.1 200 OK\r\nExpires: Sat, 1 Jan 2000 00:00:00\r\n\r\n";
  // Fills the reply up to exactly 200 bytes with ones. Any byte read from this filling would give
  // 1, so the expected 0 shows that a reply too short for the position counts as no authorization.
  shortReply.append(200 - shortReply.size(), '1');
  Answer("GetStatus.cgi", shortReply);
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_STREAM_AUTH, auth), 1);
  EXPECT_EQ(auth.answer, '0');
}

TEST_F(MyselfRequests, StreamAuthorizationOfAnErrorPageFailsRatherThanAnswering0) {
  // The page is longer than 294 bytes and consists mostly of ones, so its length cannot give it
  // away. It has to be rejected because it is no status reply.
  std::string page = "<html>" + std::string(400, '1') + "</html>";
  Answer("GetStatus.cgi", Ok(page));
  IPCamMyselfStreamAuth auth{};
  auth.answer = 'x';
  // An answer of 0 would tell the caller that streams need no authorization, so an unusable reply
  // must give an error and leave the answer untouched.
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_STREAM_AUTH, auth), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(auth.answer, 'x');
}

TEST_F(MyselfRequests, CheckStatusLooksForTheVideoStandard) {
  IPCamMyselfEmpty check{};
  // The result reads the other way round from the writers: 0 means that the video standard was
  // found in the reply, and 1 that it was not.
  EXPECT_EQ(Run(IPCAM_MYSELF_CHECK_STATUS, check), 0);
  device_.SetSetting("HideTvStandard", "1");
  EXPECT_EQ(Run(IPCAM_MYSELF_CHECK_STATUS, check), 1);
}

TEST_F(MyselfRequests, VersionAndBody) {
  device_.SetSetting("Version", "2.31");
  IPCamMyselfVersion version{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_VERSION, version), 0);
  EXPECT_EQ(FieldText(version.Version), "2.31");

  device_.SetSetting("Name.CameraName", "Hall");
  auto body = std::make_unique<IPCamMyselfBody>();
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_MYSELF, *body), 0);
  // The body comes back as text with one key per line, and the name appears without the prefix
  // under which the device stores it.
  EXPECT_EQ(FieldText(body->body), "CameraName = Hall\nVersion = 2.31\n");

  Answer("GetMyself.cgi", Ok("no marker"));
  SetField(body->body, "kept");
  // A reply without the start of the body gives -1, and the text from the earlier read is not
  // touched.
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_MYSELF, *body), -1);
  EXPECT_EQ(FieldText(body->body), "kept");
}

TEST_F(MyselfRequests, VersionMissingFromTheReplyIsAFailureNotSuccess) {
  Answer("GetVer1.cgi", Ok("<html>busy</html>"));
  IPCamMyselfVersion version{};
  SetField(version.Version, "kept");
  // A reply that arrived but holds no version must be told apart from success, or the caller would
  // take the old text for the camera's version.
  EXPECT_EQ(Run(IPCAM_MYSELF_GET_VERSION, version), IPCAM_CMD_NO_VALUE_ER);
  EXPECT_EQ(FieldText(version.Version), "kept");
}

TEST_F(MyselfRequests, UserListWithAndWithoutPrivileges) {
  // The device keeps one user per line, with the name and the privilege separated by a colon.
  device_.SetSetting("Users", "ann:admin\nbob:guest");
  struct Case {
    uint8_t show;
    std::vector<std::pair<std::string, std::string>> entries;
    const char* target;
  } cases[] = {
      {1, {{"ann", "admin"}, {"bob", "guest"}}, "/GetUser.cgi?ShowPrivilege=true"},
      {0, {{"ann", ""}, {"bob", ""}}, "/GetUser.cgi?ShowPrivilege=false"},
  };
  for (const Case& c : cases) {
    IPCamMyselfUserList list{};
    list.showPrivilege = c.show;
    ASSERT_EQ(Run(IPCAM_MYSELF_GET_USER, list), 0);
    EXPECT_EQ(LastTarget(), c.target);
    // Stops the test when the count is wrong, because the loop below indexes the list by the
    // expected number of entries.
    ASSERT_EQ(list.count, c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_STREQ(list.names[i], c.entries[i].first.c_str());
      // Without privileges the entries are empty strings and not null, so callers may read them in
      // either mode.
      EXPECT_STREQ(list.privileges[i], c.entries[i].second.c_str());
    }
    ReleaseMyselfUserList(&list);
  }

  // The same four-line body read without privileges gives four names.
  Answer("GetUser.cgi", "HTTP/1.1 200 OK\r\nExpires: Sat, 1 Jan 2000 00:00:00\r\n\r\na\nb\nc\nd\ntail");
  IPCamMyselfUserList list{};
  list.showPrivilege = 1;
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_USER, list), 0);
  EXPECT_EQ(list.count, 2u);  // a with b, c with d; text behind the last line feed is no entry
  // The same record is filled again by the next command, so the first result has to be released
  // before that.
  ReleaseMyselfUserList(&list);
  list.showPrivilege = 0;
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_USER, list), 0);
  // The flag decides how lines are grouped: without privileges each of a, b, c and d is a name,
  // and the tail is still left out.
  EXPECT_EQ(list.count, 4u);
  ReleaseMyselfUserList(&list);
}

TEST_F(MyselfRequests, UserListStopsAtTwentyAndSetDelRoundTrip) {
  std::string users;
  // 25 users are five more than the list takes. The last line feed is removed below, as the
  // setting separates users and does not end with one.
  for (int i = 0; i < 25; ++i) users += "u" + std::to_string(i) + ":x\n";
  users.pop_back();
  device_.SetSetting("Users", users);
  IPCamMyselfUserList list{};
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_USER, list), 0);
  // The surplus users are dropped without an error, so a count of 20 may mean that the camera has
  // more.
  EXPECT_EQ(list.count, 20u);
  ReleaseMyselfUserList(&list);

  // Starts from no users, so the one added next must be the first and only entry.
  device_.SetSetting("Users", "");
  IPCamMyselfSetUser add{};
  SetField(add.User, "carol");
  SetField(add.Pass, "pw");
  ASSERT_EQ(Run(IPCAM_MYSELF_SET_USER, add), 1);
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_USER, list), 0);
  ASSERT_EQ(list.count, 1u);
  EXPECT_STREQ(list.names[0], "carol");
  ReleaseMyselfUserList(&list);
  IPCamMyselfDelUser del{};
  SetField(del.User, "carol");
  ASSERT_EQ(Run(IPCAM_MYSELF_DEL_USER, del), 1);
  ASSERT_EQ(Run(IPCAM_MYSELF_GET_USER, list), 0);
  // An empty list is a success with count 0 and not a missing value.
  EXPECT_EQ(list.count, 0u);
}

// ---- user text in queries -------------------------------------------------

TEST_F(MyselfRequests, UserTextCannotAddKeysOrHeaderLines) {
  // The query gives the expected encoding: an ampersand becomes %26, an equals sign %3D, a number
  // sign %23 and a blank %20. A colon stays as it is. Carriage return and line feed are sent
  // encoded and not refused, unlike other control characters.
  struct Case {
    const char* value;
    const char* query;
  } cases[] = {
      {"a&Admin=1", "CameraName=a%26Admin%3D1"},
      {"x#y z", "CameraName=x%23y%20z"},
      {"evil\r\nX-Injected: 1", "CameraName=evil%0D%0AX-Injected:%20"},
      {"Front door", "CameraName=Front%20door"},
      {"plain-1.2_ok", "CameraName=plain-1.2_ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    device_.ClearLog();
    IPCamMyselfName name{};
    SetField(name.CameraName, c.value);
    ASSERT_EQ(Run(IPCAM_MYSELF_SET_NAME, name), 1);
    auto log = device_.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    // Searching backwards from position 0 tests only whether the query starts with the expected
    // text. The row with the line break relies on this, since its expected text ends before the
    // final 1.
    EXPECT_EQ(log[0].query.rfind(c.query, 0), 0u) << log[0].query;
    EXPECT_EQ(log[0].headers.size(), 2u);  // only the Host and Authorization lines
    // The device decodes the query, so the stored name must equal the original text with nothing
    // lost or doubled.
    EXPECT_EQ(device_.Setting("Name.CameraName"), c.value);
  }
}

TEST_F(MyselfRequests, ControlCharactersAndOverlongQueriesAreRefusedUnsent) {
  IPCamMyselfSetUser user{};
  SetField(user.User, "bob");
  // The literal is split on purpose: written as one, the b would be read as a further hex digit of
  // the escape and the text would hold a different character.
  SetField(user.Pass, "a\x01" "b");
  EXPECT_EQ(Run(IPCAM_MYSELF_SET_USER, user), IPCAM_CMD_PARAM_ER);

  IPCamMyselfMonitorRect rect{};
  SetField(rect.Left, "1\x02");
  EXPECT_EQ(Run(IPCAM_MYSELF_SET_MONITOR_RECT, rect), IPCAM_CMD_PARAM_ER);

  // Every byte encoded three times over: beyond what a request may carry.
  IPCamMyselfPppoe pppoe{};
  // Fills everything behind the code, so no field has a NUL. Each ampersand takes three characters
  // once encoded, which makes the query about three times the size of the record's text.
  std::memset(reinterpret_cast<char*>(&pppoe) + 4, '&', sizeof(pppoe) - 4);
  EXPECT_EQ(Run(IPCAM_MYSELF_SET_PPPOE, pppoe), IPCAM_CMD_PARAM_ER);

  // A comma in an edge cannot add an edge.
  SetField(rect.Left, "1,2");
  EXPECT_EQ(Run(IPCAM_MYSELF_SET_MONITOR_RECT, rect), 1);
  // The three refused commands never reached the device, so the only entry is the last one.
  EXPECT_EQ(device_.RequestLog().size(), 1u);
  // The typed comma is sent as %2C, which leaves exactly the four separators that the command
  // writes itself.
  EXPECT_EQ(LastTarget(), "/SetMonitorRect.cgi?Rect=1%2C2,,,,");
}

TEST_F(MyselfRequests, FieldsFilledToTheirLastByteAreReadWithinTheirWidth) {
  IPCamMyselfMoveCamera move{};
  std::memset(move.Dir, 'A', sizeof(move.Dir));  // no NUL at all
  EXPECT_EQ(Run(IPCAM_MYSELF_MOVE_CAMERA, move), 1);
  // Exactly as many letters as the field is wide: a read that looked for a NUL would run on into
  // the memory behind the record.
  EXPECT_EQ(LastTarget(), "/MoveCamera.cgi?Dir=" + std::string(sizeof(move.Dir), 'A'));
}

}  // namespace
