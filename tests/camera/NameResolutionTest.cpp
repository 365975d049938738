#include "camera/NameResolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"
#include "platform/Icmp.h"
#include "platform/Socket.h"
#include "tests/support/RefusingPort.h"
#include "tools/emulator/Device.h"

namespace {

using namespace ipcam;

// Three bytes give four characters; one byte left over ends in "==" and two in "=". "foob" is thus
// "Zm9v" for the first three bytes and "Yg==" for the last. The two binary rows reach "/" and "+",
// and one holds a zero byte, so lengths are passed explicitly.
TEST(Base64Test, EncodesGroupsAndPadding) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.in.data(), c.in.size()), c.out) << c.in;
}

// Marks the session as running, because ResolveCamera gives up with IPCAM_IS_OVER on a camera that
// is stopped.
std::unique_ptr<IPCamContext> MakeContext(const char* host, int32_t port, const char* user = "",
                                          const char* password = "") {
  auto context = std::make_unique<IPCamContext>(host, port, user, password, 0, 0);
  context->sessionRunning = 1;
  return context;
}

TEST(CredentialTokenTest, EncodesUserColonPassword) {
  struct Case {
    const char* user;
    const char* password;
    const char* token;
  };
  const Case cases[] = {
      {"admin", "1234", "YWRtaW46MTIzNA=="},  // 10 characters: ends in "=="
      {"", "", "Og=="},                      // the colon alone
      {"user", "", "dXNlcjo="},
  };
  for (const Case& c : cases) {
    auto context = MakeContext("127.0.0.1", 80, c.user, c.password);
    BuildCredentialToken(context.get());
    EXPECT_EQ(context->AuthToken(), c.token) << c.user << ":" << c.password;
  }
}

TEST(CredentialTokenTest, WholeTextForRequestsFirst39CharactersForTheBlock) {
  std::string user(127, 'u'), password(127, 'p');
  auto context = MakeContext("127.0.0.1", 80, user.c_str(), password.c_str());
  BuildCredentialToken(context.get());
  const std::string whole = user + ":" + password;
  EXPECT_EQ(context->FullAuthToken(), Base64Encode(whole.data(), whole.size()));
  const std::string first39 = whole.substr(0, 39);
  EXPECT_EQ(context->AuthToken(), Base64Encode(first39.data(), first39.size()));
  EXPECT_EQ(context->AuthToken().size(), 52u);

  auto shortOne = MakeContext("127.0.0.1", 80, "admin", "1234");
  BuildCredentialToken(shortOne.get());
  EXPECT_EQ(shortOne->FullAuthToken(), "YWRtaW46MTIzNA==");
  EXPECT_EQ(shortOne->AuthToken(), "YWRtaW46MTIzNA==");
}

TEST(ResolveHostTest, DottedAddressesPassAndNamesResolve) {
  char out[64] = {};
  EXPECT_EQ(ResolveHost("127.0.0.1", out, sizeof out), 0);
  EXPECT_STREQ(out, "127.0.0.1");
  EXPECT_EQ(ResolveHost("localhost", out, sizeof out), 0);
  EXPECT_STREQ(out, "127.0.0.1");

  EXPECT_EQ(ResolveHost("", out, sizeof out), IPCAM_DDNS_IS_ER);
  EXPECT_EQ(ResolveHost(nullptr, out, sizeof out), IPCAM_DDNS_IS_ER);
  char small[8];
  EXPECT_EQ(ResolveHost("127.0.0.1", small, sizeof small), IPCAM_DDNS_IS_ER);
}

class PingTest : public ::testing::Test {
 protected:
  // One test unloads the ICMP functions, which are shared by the whole process; loading them again
  // keeps the tests independent of their order.
  void TearDown() override { LoadIcmpFunctions(); }
};

// The switch is looked at before the host, so even a null host succeeds.
TEST_F(PingTest, DisabledSendsNothingAndSucceeds) {
  EXPECT_EQ(PingHost("not-an-address", false, 100), 0);
  EXPECT_EQ(PingHost(nullptr, false, 100), 0);
}

// Without ICMP nothing can be learned about the host, and a camera must not be refused for that;
// even text that is no address passes.
TEST_F(PingTest, WithoutEchoRequestsEveryHostCountsAsReachable) {
  UnloadIcmpFunctions();
  EXPECT_EQ(PingHost("not-an-address", true, 100), 0);
}

TEST_F(PingTest, EchoesLoopbackAndRefusesBadAddresses) {
  // Opening an ICMP socket may need rights that the test process lacks, so the test is skipped
  // there and does not fail.
  if (LoadIcmpFunctions() != 0) GTEST_SKIP() << "no ICMP socket can be opened here";
  EXPECT_EQ(PingHost("127.0.0.1", true, 2000), 0);
  EXPECT_EQ(PingHost("not-an-address", true, 100), IPCAM_PING_IS_ER);
  EXPECT_EQ(PingHost(nullptr, true, 100), IPCAM_PING_IS_ER);
}

// A look-up server on loopback; the camera's name "localhost" resolves to
// its address, so the camera is looked up there.
class ResolveCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfiguration();
    Get_Timeout = 1000;
    Set_Timeout = 1000;
    server_.SetCgi(
        "", [this](emu::Device&, const emu::Request&, emu::Connection& c) { c.Send(Reply()); },
        emu::Device::Access::kAnyone);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    server_.Stop();
    ResetConfiguration();
  }

  // The server's workers read the reply while the test changes it.
  std::string Reply() {
    // Returns a copy made under the lock, so no worker sends from a string that SetReply is
    // replacing.
    std::lock_guard<std::mutex> guard(replyLock_);
    return reply_;
  }
  void SetReply(const std::string& reply) {
    std::lock_guard<std::mutex> guard(replyLock_);
    reply_ = reply;
  }

  std::mutex replyLock_;
  std::string reply_ = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8080/\r\n\r\n";
  // Declared after the lock and the text its handler uses, so it is destroyed before them.
  emu::Device server_{emu::Family::kNetwork};
};

TEST_F(ResolveCameraTest, DottedHostIsUsedWithoutAnyLookUp) {
  DDNS_Server2 = "localhost";
  auto context = MakeContext("127.0.0.1", server_.Port(), "admin", "1234");
  EXPECT_EQ(ResolveCamera(context.get()), 0);
  EXPECT_EQ(context->CameraIp(), "127.0.0.1");
  EXPECT_EQ(context->httpPort, server_.Port());
  EXPECT_EQ(context->AuthToken(), "YWRtaW46MTIzNA==");
  EXPECT_TRUE(server_.RequestLog().empty());
}

TEST_F(ResolveCameraTest, NameOfNoLookUpServerIsResolvedOnly) {
  auto context = MakeContext("localhost", server_.Port());
  EXPECT_EQ(ResolveCamera(context.get()), 0);  // no server names set
  EXPECT_EQ(context->CameraIp(), "127.0.0.1");
  EXPECT_TRUE(server_.RequestLog().empty());
}

TEST_F(ResolveCameraTest, EitherServerRedirectsTheCamera) {
  for (int server : {1, 2}) {
    SCOPED_TRACE(server);
    // Addresses of look-up servers are kept between calls, so without this the second round could
    // run on what the first one found.
    ClearLookupServerCache();
    server_.ClearLog();
    DDNS_Server1 = server == 1 ? "localhost" : "";
    DDNS_Server2 = server == 2 ? "localhost" : "";
    auto context = MakeContext("localhost", server_.Port());
    // The look-up goes to the context's port, where the server listens; only the redirect then
    // changes the port to 8080.
    EXPECT_EQ(ResolveCamera(context.get()), 0);
    EXPECT_EQ(context->CameraIp(), "127.0.0.1");
    EXPECT_EQ(context->httpPort, 8080);
    auto log = server_.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    // The request is compared byte for byte, including "Host:" without a space after it.
    EXPECT_EQ(log[0].raw, "GET / HTTP/1.1\r\nHost:localhost\r\n\r\n");
  }
}

TEST_F(ResolveCameraTest, EveryLookUpGoesToTheServersOwnPort) {
  // A connect that failed before the first frame leaves the mark set, so
  // the camera is looked up again after its port was rewritten.
  DDNS_Server2 = "localhost";
  auto context = MakeContext("localhost", server_.Port());
  ASSERT_EQ(ResolveCamera(context.get()), 0);
  ASSERT_EQ(context->httpPort, 8080);
  SetReply("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8081/\r\n\r\n");
  // Had this look-up used the rewritten port 8080, it would have missed the server; 8081 and the
  // second logged request show that it went to the port first given.
  EXPECT_EQ(ResolveCamera(context.get()), 0);
  EXPECT_EQ(context->httpPort, 8081);
  EXPECT_EQ(server_.RequestLog().size(), 2u);
}

// CameraIp must end up as a dotted address, so a name in the redirect goes through one more
// resolution.
TEST_F(ResolveCameraTest, RedirectToANameIsResolvedBeforeUse) {
  DDNS_Server2 = "localhost";
  SetReply("HTTP/1.1 302 Found\r\nLocation: http://localhost:9000/\r\n\r\n");
  auto context = MakeContext("localhost", server_.Port());
  EXPECT_EQ(ResolveCamera(context.get()), 0);
  EXPECT_EQ(context->CameraIp(), "127.0.0.1");
  EXPECT_EQ(context->httpPort, 9000);
}

TEST_F(ResolveCameraTest, AnswersWithoutAUsableRedirectFail) {
  DDNS_Server2 = "localhost";
  const std::string replies[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",                 // no Location
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:8080\r\n\r\n",  // no "/" before CR LF
      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:0/\r\n\r\n",    // no port
      "HTTP/1.1 302 Found\r\nLocation: http://:8080/\r\n\r\n",          // no host
      "HTTP/1.1 404 Not Found\r\n\r\n",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    SetReply(reply);
    // A new context for each reply, as a port changed by one round would send the next look-up
    // elsewhere.
    auto context = MakeContext("localhost", server_.Port());
    EXPECT_EQ(ResolveCamera(context.get()), IPCAM_DDNS_IS_ER);
    // A failed look-up must leave the port alone, or the next attempt would start from a wrong
    // one.
    EXPECT_EQ(context->httpPort, server_.Port());
  }
}

TEST_F(ResolveCameraTest, UnreachableServerOrHostFails) {
  DDNS_Server2 = "localhost";
  testsupport::RefusingPort refusing;
  auto context = MakeContext("localhost", refusing.Port());
  // The name still resolves to loopback, but nothing answers there, so the failure comes from the
  // connection.
  server_.Stop();
  EXPECT_EQ(ResolveCamera(context.get()), IPCAM_DDNS_IS_ER);

  auto nameless = MakeContext("", 80);
  EXPECT_EQ(ResolveCamera(nameless.get()), IPCAM_DDNS_IS_ER);
}

TEST_F(ResolveCameraTest, AfterTheFirstFrameTheAddressFoundBeforeIsKept) {
  DDNS_Server2 = "localhost";
  auto context = MakeContext("localhost", server_.Port());
  context->connectionStart = 0;
  context->SetCameraIp("127.0.0.2");
  EXPECT_EQ(ResolveCamera(context.get()), 0);
  EXPECT_EQ(context->CameraIp(), "127.0.0.2");
  EXPECT_TRUE(server_.RequestLog().empty());
  EXPECT_EQ(context->AuthToken(), "");
}

// With sessionRunning at 0 the call ends with IPCAM_IS_OVER and stores the same code in status,
// although the dotted host itself is fine.
TEST_F(ResolveCameraTest, StoppedCameraEndsBeforeThePing) {
  auto context = MakeContext("127.0.0.1", server_.Port());
  context->sessionRunning = 0;
  EXPECT_EQ(ResolveCamera(context.get()), IPCAM_IS_OVER);
  EXPECT_EQ(context->status, IPCAM_IS_OVER);
}

TEST_F(ResolveCameraTest, PingsTheCameraWhenEnabled) {
  if (LoadIcmpFunctions() != 0) GTEST_SKIP() << "no ICMP socket can be opened here";
  // Global settings; TearDown puts them back through ResetConfiguration, so later tests do not
  // ping.
  Ping_Enable = true;
  Ping_Timeout = 2000;
  auto context = MakeContext("127.0.0.1", server_.Port());
  EXPECT_EQ(ResolveCamera(context.get()), 0);
}

}  // namespace
