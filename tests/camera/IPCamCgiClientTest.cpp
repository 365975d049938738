/*
 * Runs IPCamCgiClient over loopback against an emulated device and checks both directions: the
 * bytes the device logged, and the result code and reply text the client gives back. The fixture
 * starts one device per test, points the client at its port and afterwards restores the
 * process-wide settings. A test scripts the device through Answer or SetCgi, or bends its
 * behaviour with the fault flags, before it sends a request. The device's log keeps growing within
 * a test until it is cleared, so checks that count requests depend on the order of the calls.
 */
#include "camera/IPCamCgiClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "camera/Configuration.h"
#include "tests/support/RefusingPort.h"
#include "tools/emulator/Device.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot upset the time bounds. The result
// is cut down to whole milliseconds.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Answers the CGI with exactly these bytes.
void Answer(emu::Device& device, const std::string& name, const std::string& bytes) {
  // The bytes are captured by copy because the handler runs later, when a request arrives, and the
  // argument is often a temporary. Tests call this repeatedly for one name and rely on the newest
  // bytes being sent.
  device.SetCgi(name, [bytes](emu::Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(bytes);
  });
}

class CgiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the first assertion: TearDown runs even when SetUp fails, and would otherwise
    // write the members' initial zeros into the settings.
    savedGet_ = ipcam::Get_Timeout;
    savedSet_ = ipcam::Set_Timeout;
    savedPing_ = ipcam::Ping_Enable;
    ipcam::Ping_Enable = false;
    ASSERT_TRUE(device_.Start());
    client_.SetAddress("127.0.0.1", device_.Port());
  }
  // The restored values also undo the shorter time-outs that single tests set, so a test need not
  // clean up after itself.
  void TearDown() override {
    device_.Stop();
    ipcam::Get_Timeout = savedGet_;
    ipcam::Set_Timeout = savedSet_;
    ipcam::Ping_Enable = savedPing_;
  }

  // The last request the device read; waits for it briefly, because the
  // no-reply CGIs return as soon as the request is sent.
  std::string LastRaw(size_t expectedCount) {
    // Polls for at most 100 times 10 ms, about one second, and stops as soon as enough requests
    // are logged.
    for (int i = 0; i < 100 && device_.RequestLog().size() < expectedCount; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto log = device_.RequestLog();
    // The count has to match exactly, so a surplus request fails as well. The substitute text,
    // such as "(2 requests)", equals no request and shows the count in the failure message.
    return log.size() == expectedCount ? log.back().raw : "(" + std::to_string(log.size()) + " requests)";
  }

  emu::Device device_{emu::Family::kNetwork};
  IPCamCgiClient client_;
  int32_t savedGet_ = 0, savedSet_ = 0;
  bool savedPing_ = false;
};

TEST_F(CgiClientTest, RequestTextsByteForByte) {
  // Even the CGIs that are not awaited get a good answer here, so their result of 0 comes from the
  // client not waiting and not from a silent device.
  for (const char* name : {"GetNetwork.cgi", "SetPTZ.cgi", "Reboot.cgi", "SetFactoryDefault.cgi", "SetNetwork.cgi",
                           "SetMultimedia.cgi"}) {
    Answer(device_, name, emu::HttpReply(200, "ok=1<br>"));
  }
  // The rows fix these rules: an Authorization line needs both a user and a password, so "admin"
  // with an empty password sends none. Get without credentials adds a Keep-Alive line, which
  // GetWithQuery never does. An empty query is still a query and leaves the "?" in place, whereas
  // a null one selects Get.
  struct Case {
    const char* user;
    const char* password;
    const char* path;
    const char* query;  // null: Get
    int result;
    const char* raw;
  } cases[] = {
      {"admin", "secret", "GetNetwork.cgi", nullptr, 1,
       "GET /GetNetwork.cgi HTTP/1.1\r\nHost:{host}\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n"},
      {"", "", "GetNetwork.cgi", nullptr, 1, "GET /GetNetwork.cgi HTTP/1.1\r\nHost:{host}\r\nConnection: Keep-Alive\r\n\r\n"},
      {"admin", "", "GetNetwork.cgi?CH=1", nullptr, 1,
       "GET /GetNetwork.cgi?CH=1 HTTP/1.1\r\nHost:{host}\r\nConnection: Keep-Alive\r\n\r\n"},
      {"admin", "secret", "SetPTZ.cgi", "CH=1&PTZCmd=2", 1,
       "GET /SetPTZ.cgi?CH=1&PTZCmd=2 HTTP/1.1\r\nHost:{host}\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n"},
      {"", "secret", "SetPTZ.cgi", "CH=1", 1, "GET /SetPTZ.cgi?CH=1 HTTP/1.1\r\nHost:{host}\r\n\r\n"},
      {"admin", "secret", "SetPTZ.cgi", "", 1,
       "GET /SetPTZ.cgi? HTTP/1.1\r\nHost:{host}\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n"},
      // The CGIs that act without answering: sent, not awaited.
      {"admin", "secret", "Reboot.cgi", "Reboot=1", 0,
       "GET /Reboot.cgi?Reboot=1 HTTP/1.1\r\nHost:{host}\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n"},
      {"", "", "SetFactoryDefault.cgi", "a=1", 0, "GET /SetFactoryDefault.cgi?a=1 HTTP/1.1\r\nHost:{host}\r\n\r\n"},
      {"admin", "secret", "SetNetwork.cgi", "IP=10.0.0.9", 0,
       "GET /SetNetwork.cgi?IP=10.0.0.9 HTTP/1.1\r\nHost:{host}\r\nAuthorization:Basic YWRtaW46c2VjcmV0\r\n\r\n"},
      {"", "", "SetMultimedia.cgi", "CH=1&Fps=30", 0, "GET /SetMultimedia.cgi?CH=1&Fps=30 HTTP/1.1\r\nHost:{host}\r\n\r\n"},
      // Through Get the same CGI is awaited like any other.
      {"", "", "SetNetwork.cgi", nullptr, 1, "GET /SetNetwork.cgi HTTP/1.1\r\nHost:{host}\r\nConnection: Keep-Alive\r\n\r\n"},
  };
  // Every request names the device it is for: HTTP/1.1 servers and proxies
  // refuse requests without a Host line.
  const std::string host = "127.0.0.1:" + std::to_string(device_.Port());
  // Takes its text by value and edits that copy; 6 is the length of "{host}". Every raw text must
  // contain the mark, since replace throws when find comes back with npos.
  auto WithHost = [&host](std::string raw) { return raw.replace(raw.find("{host}"), 6, host); };
  size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    // Set anew for each row because the client is shared: a row with empty texts must also drop
    // the token left by the row before it.
    ASSERT_EQ(client_.SetCredentials(c.user, c.password), 0);
    int result = c.query ? client_.GetWithQuery(c.path, c.query) : client_.Get(c.path);
    EXPECT_EQ(result, c.result);
    // The log is not cleared between rows, so the nth row waits for n entries and compares the
    // last.
    EXPECT_EQ(LastRaw(++count), WithHost(c.raw));
  }
}

TEST(HostFieldTest, PortIsNamedUnlessItIsHttpsOwn) {
  // Of the ports tried only 80, the default of plain HTTP, is left out. 443 is named because it is
  // the default of another scheme.
  EXPECT_EQ(ipcam::HostField("10.0.0.5", 80), "10.0.0.5");
  EXPECT_EQ(ipcam::HostField("10.0.0.5", 8080), "10.0.0.5:8080");
  EXPECT_EQ(ipcam::HostField("10.0.0.5", 443), "10.0.0.5:443");
}

TEST_F(CgiClientTest, TokenEncodesTheWholeCredentialsText) {
  // Base64 turns three bytes into four characters. "user1:pass" has 10 bytes, three full groups
  // and one byte over, so it gives 16 characters ending in "==". The long pair is 30 + 1 + 40 = 71
  // bytes and gives 96 characters.
  struct Case {
    const char* user;
    const char* password;
    const char* token;
  } cases[] = {
      {"user1", "pass", "dXNlcjE6cGFzcw=="},    // 10 bytes: last group of one
      {"user1", "passw", "dXQnshW4mQEre5d="},   // 11 bytes: last group of two
      {"user1", "passwd", "dXRuplS4hGRpq3nm"},  // 12 bytes: no padding
      // 71 characters: a cut token would be a wrong password.
      {"abcdefghijklmnopqrstuvwxyz0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd",
       "YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXowMTIzOkFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaMDEyMzQ1Njc4OWFiY2Q="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    device_.SetAccount(c.user, c.password);
    ASSERT_EQ(client_.SetCredentials(c.user, c.password), 0);
    EXPECT_EQ(client_.Get("GetNetwork.cgi"), 1);
    EXPECT_EQ(device_.RequestLog().back().Header("Authorization"), std::string("Basic ") + c.token);
  }
  // Storing a wrong pair succeeds, as nothing is sent yet; the refusal shows in the next request.
  // The device still expects the account of the last row.
  EXPECT_EQ(client_.SetCredentials("user1", "wrong"), 0);
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), IPCAM_HTTP_UNAUTHORIZED_ER);
}

TEST_F(CgiClientTest, MissingCredentialTextLeavesTheTokenAlone) {
  device_.SetAccount("admin", "secret");
  ASSERT_EQ(client_.SetCredentials("admin", "secret"), 0);
  EXPECT_EQ(client_.SetCredentials(nullptr, "x"), IPCAM_HTTP_NULL_USER_ER);
  EXPECT_EQ(client_.SetCredentials("x", nullptr), IPCAM_HTTP_NULL_USER_ER);
  EXPECT_TRUE(client_.HasCredentials());
  // HasCredentials only shows that some token is left; this accepted request shows that it is
  // still the one for admin.
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), 1);
}

TEST_F(CgiClientTest, ReplyIsJudgedByItsStatusLine) {
  // Only the number in the status line counts. A 500 whose body quotes "200 OK" stays an error,
  // and a 200 whose body mentions 401 and 404 stays a success. One empty line ahead of the status
  // line is tolerated, the reason phrase may be missing, and the code must have exactly three
  // digits, so 2000 and 20 both fail.
  struct Case {
    std::string reply;
    int result;
  } cases[] = {
      {emu::HttpReply(200, "Version=1.04<br>"), IPCAM_HTTP_OK},
      {emu::HttpReply(401, ""), IPCAM_HTTP_UNAUTHORIZED_ER},
      {emu::HttpReply(500, ""), IPCAM_HTTP_NOT_OK_ER},
      {emu::HttpReply(500, "<html>last good answer: HTTP/1.1 200 OK</html>"), IPCAM_HTTP_NOT_OK_ER},
      {emu::HttpReply(200, "<html>user 401 denied, see page 404 </html>"), IPCAM_HTTP_OK},
      {emu::HttpReply(302, ""), IPCAM_HTTP_NOT_OK_ER},
      {"HTTP/1.0 200 OK\r\n\r\nVersion=1<br>", IPCAM_HTTP_OK},
      {"HTTP/1.1 200\r\n\r\n", IPCAM_HTTP_OK},
      {"\r\nHTTP/1.1 404 Not Found\r\n\r\n", IPCAM_HTTP_NOT_FOUND_ER},
      {"Version=1 200 <br>", IPCAM_HTTP_NOT_OK_ER},  // no status line at all
      {"HTTP/1.1 2000 OK\r\n\r\n", IPCAM_HTTP_NOT_OK_ER},
      {"HTTP/1.1 20\r\n\r\n", IPCAM_HTTP_NOT_OK_ER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Answer(device_, "Probe.cgi", c.reply);
    EXPECT_EQ(client_.Get("Probe.cgi"), c.result);
    // The text is handed back unchanged for failures too, so a caller can read the body of an
    // error.
    EXPECT_EQ(std::string(client_.Reply()), c.reply);
  }
  EXPECT_EQ(client_.Get("Unknown.cgi"), IPCAM_HTTP_NOT_FOUND_ER);

  // Closed without a byte: the earlier reply text stays.
  std::string before = client_.Reply();
  Answer(device_, "Probe.cgi", "");
  EXPECT_EQ(client_.Get("Probe.cgi"), IPCAM_HTTP_NO_REPLY_ER);
  EXPECT_EQ(client_.Reply(), before);
}

TEST_F(CgiClientTest, ReplyOfTheAnnouncedLengthEndsTheWaitOnAnOpenConnection) {
  // The device leaves the connection open after its reply, so the client has to stop at the
  // announced length and cannot rely on a close.
  device_.GetFaults().keepOpen = true;
  Answer(device_, "GetNetwork.cgi", emu::HttpReply(200, "Version=1.04<br>"));
  auto start = Clock::now();
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), IPCAM_HTTP_OK);
  EXPECT_LT(MsSince(start), 1000);

  // Without a length the open connection can only end in the time-out,
  // with what came in the buffer.
  ipcam::Get_Timeout = 300;
  std::string unbounded = emu::HttpReply(200, "Version=1.04<br>", "text/html", false);
  Answer(device_, "GetNetwork.cgi", unbounded);
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), IPCAM_HTTP_RECV_TIMEOUT_ER);
  EXPECT_EQ(client_.Reply(), unbounded);
}

TEST_F(CgiClientTest, SilentDeviceTimesOutAfterTheReceiveWait) {
  ipcam::Get_Timeout = 300;
  device_.GetFaults().silent = true;
  auto start = Clock::now();
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), IPCAM_HTTP_RECV_TIMEOUT_ER);
  long long elapsed = MsSince(start);
  // The lower bound shows that the client really waited and did not give up at once; the upper one
  // leaves room for a loaded machine.
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 2000);
}

TEST_F(CgiClientTest, TheReceiveWaitIsForTheWholeReplyNotEachChunk) {
  // About 1.2 s of reply at 10 ms a byte, against 400 ms of receive wait.
  ipcam::Get_Timeout = 300;
  // Each byte arrives far within 300 ms, so a wait restarted per chunk would never run out and the
  // request would succeed after about 1.2 s. The 800 ms bound below lies between the two outcomes.
  device_.GetFaults().trickleMs = 10;
  Answer(device_, "GetNetwork.cgi", emu::HttpReply(200, std::string(60, 'x')));
  emu::InstallDynamicDnsRedirect(device_, std::string(60, 'h') + ".example", 8080);
  struct Case {
    const char* what;
    std::function<int()> request;
    int expected;
  } cases[] = {
      {"request", [&] { return client_.Get("GetNetwork.cgi"); }, IPCAM_HTTP_RECV_TIMEOUT_ER},
      {"look-up",
       [&] {
         // A writable array and not a literal, because a redirect that is taken overwrites the
         // host in place.
         char host[128] = "camera.example";
         int32_t port = 80;
         return client_.LookupDynamicDns(host, &port);
       },
       IPCAM_HTTP_NOT_OK_ER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto start = Clock::now();
    EXPECT_EQ(c.request(), c.expected);
    EXPECT_LT(MsSince(start), 800);
    EXPECT_EQ(std::string(client_.Reply()).rfind("HTTP/1.1 ", 0), 0u) << "the bytes that came are kept";
  }
}

TEST_F(CgiClientTest, AHeadThatFillsTheBufferWithoutEndingIsNoAnswer) {
  device_.SetCgi("GetNetwork.cgi", [](emu::Device& device, const emu::Request&, emu::Connection& connection) {
    // The blank line that ends a head is never sent, and the padding runs on until the text is at
    // least as long as the reply buffer.
    std::string head = "HTTP/1.1 200 OK\r\n";
    while (head.size() < IPCamCgiClient::kReplyCapacity) head += "X-Padding: " + std::string(60, 'p') + "\r\n";
    connection.Send(head);
    char sink[64];
    // Holds the connection open until Receive returns 0 or the device is stopping, so that the
    // full buffer ends the client's read and not a close. The 100 ms limit brings the loop back to
    // the stop flag.
    while (!device.StoppingFlag().load() && connection.Receive(sink, sizeof sink, 100) != 0) {
    }
  });
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), IPCAM_HTTP_NOT_OK_ER);
}

TEST_F(CgiClientTest, ReplyCutShortIsNotSuccess) {
  device_.GetFaults().dropMidReply = true;
  Answer(device_, "GetNetwork.cgi", emu::HttpReply(200, std::string(400, 'x') + "Version=1.04<br>"));
  // A reply that breaks off before its announced length gets the same code as a time-out, so
  // callers cannot tell the two apart by it.
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), IPCAM_HTTP_RECV_TIMEOUT_ER);
}

TEST_F(CgiClientTest, LongReplyIsReadAndJudgedUpToTheBuffer) {
  std::string reply = emu::HttpReply(200, std::string(10000, 'v'));
  Answer(device_, "GetNetwork.cgi", reply);
  EXPECT_EQ(client_.Get("GetNetwork.cgi"), IPCAM_HTTP_OK);
  // One byte of the buffer is kept for the terminating null. Unlike an endless head, a body that
  // is too long still counts as success once the head is complete.
  EXPECT_EQ(std::string(client_.Reply()), reply.substr(0, IPCamCgiClient::kReplyCapacity - 1));
}

TEST_F(CgiClientTest, RequestsThatCannotGoOutAreRefusedBeforeConnecting) {
  // Everything in the request except the path, for a client without credentials. Subtracting it
  // from the capacity less one gives the longest path that fits; one more "p" is refused.
  const std::string overhead =
      "GET / HTTP/1.1\r\nHost:127.0.0.1:" + std::to_string(device_.Port()) + "\r\nConnection: Keep-Alive\r\n\r\n";
  const std::string fits(IPCamCgiClient::kRequestCapacity - 1 - overhead.size(), 'p');
  // The 404 comes from the device, which proves that the longest request went out whole.
  EXPECT_EQ(client_.Get(fits.c_str()), IPCAM_HTTP_NOT_FOUND_ER);
  EXPECT_EQ(device_.RequestLog().size(), 1u);
  EXPECT_EQ(device_.RequestLog()[0].path, fits);
  // Emptied here so that the last check of the test covers every refused call since.
  device_.ClearLog();

  const std::string tooLong = fits + "p";
  EXPECT_EQ(client_.Get(tooLong.c_str()), IPCAM_HTTP_NULL_PATH_ER);
  EXPECT_EQ(client_.GetWithQuery("SetPTZ.cgi", std::string(2100, 'q').c_str()), IPCAM_HTTP_NULL_PATH_ER);
  EXPECT_EQ(client_.Get(nullptr), IPCAM_HTTP_NULL_PATH_ER);
  EXPECT_EQ(client_.GetWithQuery(nullptr, "a=1"), IPCAM_HTTP_NULL_PATH_ER);
  // A line break would let a value add header lines to the request.
  EXPECT_EQ(client_.Get("GetNetwork.cgi\r\nX-Injected: 1"), IPCAM_HTTP_NULL_PATH_ER);
  EXPECT_EQ(client_.GetWithQuery("SetPTZ.cgi", "a=1\nb=2"), IPCAM_HTTP_NULL_PATH_ER);

  // Addresses must be plain dotted IPv4: names are not looked up, and a fifth part or a trailing
  // space is refused. Each round uses a fresh client, so no earlier address can stand in for a
  // rejected one.
  for (const char* address : {"localhost", "127.0.0.1.5", "", "127.0.0.1 "}) {
    IPCamCgiClient client;
    client.SetAddress(address, device_.Port());
    EXPECT_EQ(client.Get("GetNetwork.cgi"), IPCAM_HTTP_CONNECT_ER) << address;
  }
  // The two values lie just outside the range 1 to 65535.
  for (int32_t port : {0, 65536}) {
    IPCamCgiClient client;
    client.SetAddress("127.0.0.1", port);
    EXPECT_EQ(client.Get("GetNetwork.cgi"), IPCAM_HTTP_CONNECT_ER) << port;
  }
  EXPECT_TRUE(device_.RequestLog().empty());
}

TEST_F(CgiClientTest, SetAddressIgnoresANegativePort) {
  // A bad argument drops the whole call: the valid address here is not taken, nor is the valid
  // port given with the null address below.
  client_.SetAddress("10.1.2.3", -1);
  client_.SetAddress(nullptr, 80);
  EXPECT_STREQ(client_.Address(), "127.0.0.1");
  EXPECT_EQ(client_.Port(), device_.Port());
  // The 23 characters are cut to the first 19.
  client_.SetAddress("123456789.123456789.123", 80);
  EXPECT_STREQ(client_.Address(), "123456789.123456789");
}

TEST(CgiClientConnection, RefusedConnectionIsAConnectError) {
  testsupport::RefusingPort refusing;
  IPCamCgiClient client;
  client.SetAddress("127.0.0.1", refusing.Port());
  EXPECT_EQ(client.Get("GetNetwork.cgi"), IPCAM_HTTP_CONNECT_ER);
  // This CGI is not awaited, yet a failed connection is still reported; its usual 0 means that the
  // request was sent.
  EXPECT_EQ(client.GetWithQuery("Reboot.cgi", "a=1"), IPCAM_HTTP_CONNECT_ER);
  char host[128] = "cam.example";
  int32_t hostPort = 80;
  EXPECT_EQ(client.LookupDynamicDns(host, &hostPort), IPCAM_HTTP_CONNECT_ER);
}

TEST_F(CgiClientTest, DynamicDnsRedirect) {
  // A null location selects the scripted reply; otherwise the text is just a label, and the
  // redirect is built from host and port. The 302 rows that fail have a path after the host, a
  // port above 65535 or no host at all.
  struct Case {
    const char* location;  // empty: the answer's own reply below
    std::string reply;
    int result;            // >0: taken
    const char* host;
    int32_t port;
  } cases[] = {
      {"127.0.0.1:8080", "", 1, "127.0.0.1", 8080},
      {"10.0.0.2", "", 1, "10.0.0.2", 80},
      {nullptr, emu::HttpReply(200, "<html>welcome 200 </html>"), IPCAM_HTTP_NOT_OK_ER, "cam.example", 80},
      {nullptr, emu::HttpReply(401, ""), IPCAM_HTTP_UNAUTHORIZED_ER, "cam.example", 80},
      {nullptr, "HTTP/1.1 302 Found\r\nLocation: http://10.0.0.2/cam\r\n\r\n/\r\n", IPCAM_HTTP_NOT_OK_ER,
       "cam.example", 80},
      {nullptr, "HTTP/1.1 302 Found\r\nLocation: http://10.0.0.2:99999/\r\n\r\n", IPCAM_HTTP_NOT_OK_ER,
       "cam.example", 80},
      {nullptr, "HTTP/1.1 302 Found\r\nLocation: http:///\r\n\r\n", IPCAM_HTTP_NOT_OK_ER, "cam.example", 80},
      {nullptr, "", IPCAM_HTTP_NO_REPLY_ER, "cam.example", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location ? c.location : c.reply.c_str());
    if (c.location) {
      // Port 80 is passed as 0, and the look-up must then still end with 80.
      emu::InstallDynamicDnsRedirect(device_, c.host, c.port == 80 ? 0 : c.port);
    } else {
      // The empty name serves the request for "/". Access is open to anyone because the look-up
      // sends no Authorization line.
      device_.SetCgi("", [reply = c.reply](emu::Device&, const emu::Request&, emu::Connection& connection) {
        connection.Send(reply);
      }, emu::Device::Access::kAnyone);
    }
    // Fresh for each row, since a redirect that is taken changes both; after a failure they must
    // still hold these values.
    char host[128] = "cam.example";
    int32_t port = 80;
    int result = client_.LookupDynamicDns(host, &port);
    if (c.result > 0) {
      EXPECT_GT(result, 0);
    } else {
      EXPECT_EQ(result, c.result);
    }
    EXPECT_STREQ(host, c.host);
    EXPECT_EQ(port, c.port);
    // The Host line carries the name being looked up, not the address the client is connected to.
    EXPECT_EQ(device_.RequestLog().back().raw, "GET / HTTP/1.1\r\nHost:cam.example\r\n\r\n");
  }
  EXPECT_EQ(client_.LookupDynamicDns(nullptr, nullptr), IPCAM_HTTP_NULL_PATH_ER);
}

TEST_F(CgiClientTest, SilentLookUpServerIsNoReply) {
  ipcam::Get_Timeout = 200;
  device_.GetFaults().silent = true;
  char host[128] = "cam.example";
  int32_t port = 80;
  // The same silence gives Get a time-out code, so the look-up's callers have to test for a
  // different one.
  EXPECT_EQ(client_.LookupDynamicDns(host, &port), IPCAM_HTTP_NO_REPLY_ER);
  EXPECT_STREQ(host, "cam.example");
}

}  // namespace
