/*
 * Drives an emulated device over real loopback sockets: each test starts a Device, sends raw HTTP
 * text through Exchange and compares the bytes that come back. Handlers are lambdas set by CGI
 * name, or come from a module object registered at namespace scope for one family. Accounts,
 * settings, faults and handlers can be changed while the device runs and apply to the next
 * request, so within a test the order of changes and exchanges matters.
 */
#include "tools/emulator/Device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/Socket.h"

namespace {

using emu::Device;
using emu::Family;

// Sends a request and reads what comes back until the device closes or
// stays quiet for quietMs.
std::string Exchange(uint16_t port, const std::string& request, int quietMs = 1000, int* fdOut = nullptr) {
  // Checked with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  int fd = platform::OpenTcpSocket();
  EXPECT_TRUE(platform::ConnectIpv4(fd, "127.0.0.1", port));
  platform::Send(fd, request.data(), request.size());
  std::string reply;
  char chunk[4096];
  // Only a time-out ends the wait; every other result goes on to Receive, where a close or an
  // error shows as got <= 0. The quiet time starts anew after each chunk.
  while (platform::WaitReadable(fd, quietMs) != platform::WaitResult::kTimeout) {
    ssize_t got = platform::Receive(fd, chunk, sizeof(chunk));
    if (got <= 0) break;
    reply.append(chunk, static_cast<size_t>(got));
  }
  // With fdOut the connection stays open and the caller has to close it.
  if (fdOut) {
    *fdOut = fd;
  } else {
    platform::CloseSocketFd(fd);
  }
  return reply;
}

// Without a CRLF find gives npos, so the whole reply is returned; an empty reply gives an empty
// line.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

void InstallProbe(Device& device) {
  device.SetCgi("Probe.cgi", [](Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(emu::HttpReply(200, "probe=1<br>"));
  });
}
// Constructed with the file's other globals, so the installer is registered before a test builds
// its device.
emu::CgiModule probeModule(Family::kMyself, &InstallProbe);

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parameter comes after 200 filler bytes, at the very end, so a reply cut in half cannot
    // hold it.
    device_.SetCgi("Echo.cgi", [](Device&, const emu::Request& request, emu::Connection& connection) {
      connection.Send(emu::HttpReply(200, std::string(200, 'x') + "a=" + request.Param("a") + "<br>"));
    });
    // A fatal failure here makes gtest skip the test body, so no test talks to a device that is
    // not listening.
    ASSERT_TRUE(device_.Start());
  }
  Device device_{Family::kNetwork};
};

TEST_F(DeviceTest, ChecksBasicAuthorizationAgainstTheAccount) {
  device_.SetAccount("admin", "secret");
  // Each row departs from the accepted header in one respect: letter case must not matter, while a
  // wrong last letter, an empty password or another scheme with the right token must be turned
  // away.
  struct Case {
    const char* header;
    const char* status;
  } cases[] = {
      {"", "HTTP/1.1 401 Unauthorized"},
      {"Authorization:Basic YWRtaW46c2VjcmV0\r\n", "HTTP/1.1 200 OK"},   // admin:secret
      {"authorization: basic YWRtaW46c2VjcmV0\r\n", "HTTP/1.1 200 OK"},
      {"Authorization:Basic YWRtaW46c2VjcmV1\r\n", "HTTP/1.1 401 Unauthorized"},  // admin:secreu
      {"Authorization:Basic YWRtaW46\r\n", "HTTP/1.1 401 Unauthorized"},          // admin:
      {"Authorization:Digest YWRtaW46c2VjcmV0\r\n", "HTTP/1.1 401 Unauthorized"},
  };
  for (const Case& c : cases) {
    // A non-empty c.header brings its own CRLF, so the one added here is the blank line that ends
    // the request.
    std::string reply = Exchange(device_.Port(), std::string("GET /Echo.cgi HTTP/1.1\r\n") + c.header + "\r\n");
    EXPECT_EQ(StatusLine(reply), c.status) << c.header;
  }
  std::string open = Exchange(device_.Port(), "GET /Echo.cgi HTTP/1.1\r\n\r\n");
  EXPECT_EQ(StatusLine(open), "HTTP/1.1 401 Unauthorized");
  EXPECT_NE(open.find("WWW-Authenticate: Basic"), std::string::npos);
}

TEST_F(DeviceTest, UnknownCgiIsNotFoundAndTheLogKeepsRequestsAsReceived) {
  // The escape, the double space and the trailing space show which accessors interpret: raw and
  // query keep x%20y, Param gives "x y", and Header trims the value and ignores the name's case.
  std::string raw = "GET /Missing.cgi?a=1&b=x%20y HTTP/1.1\r\nX-One:  first \r\n\r\n";
  EXPECT_EQ(StatusLine(Exchange(device_.Port(), raw)), "HTTP/1.1 404 Not Found");
  std::string root = "GET / HTTP/1.1\r\nHost:camera.example\r\n\r\n";
  EXPECT_EQ(StatusLine(Exchange(device_.Port(), root)), "HTTP/1.1 404 Not Found");

  auto log = device_.RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].raw, raw);
  EXPECT_EQ(log[0].path, "Missing.cgi");
  EXPECT_EQ(log[0].query, "a=1&b=x%20y");
  EXPECT_EQ(log[0].Param("b"), "x y");
  EXPECT_TRUE(log[0].HasParam("a"));
  EXPECT_FALSE(log[0].HasParam("c"));
  EXPECT_EQ(log[0].Header("x-one"), "first");
  EXPECT_EQ(log[1].path, "");
  EXPECT_EQ(log[1].Header("Host"), "camera.example");
  // Paths are kept without their leading slash, so a request for "/" is found under the empty
  // name.
  EXPECT_EQ(device_.RequestsFor("").size(), 1u);
}

TEST_F(DeviceTest, LaterHandlerReplacesEarlierAndModulesInstallPerFamily) {
  // Replaces the handler from SetUp while the device is already serving.
  device_.SetCgi("Echo.cgi", [](Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(emu::HttpReply(500, ""));
  });
  EXPECT_EQ(StatusLine(Exchange(device_.Port(), "GET /Echo.cgi HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 500 Internal Server Error");
  // The fixture's device is of the network family, and the probe module was registered for
  // kMyself.
  EXPECT_EQ(StatusLine(Exchange(device_.Port(), "GET /Probe.cgi HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");

  Device myself(Family::kMyself);
  ASSERT_TRUE(myself.Start());
  EXPECT_EQ(StatusLine(Exchange(myself.Port(), "GET /Probe.cgi HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(DeviceTest, Faults) {
  auto& faults = device_.GetFaults();
  const std::string request = "GET /Echo.cgi?a=7 HTTP/1.1\r\n\r\n";
  // The undisturbed reply is the yardstick for the faults below. Each fault is switched off before
  // the next, as all share one device.
  std::string whole = Exchange(device_.Port(), request);
  ASSERT_NE(whole.find("a=7<br>"), std::string::npos);

  faults.refuse = true;
  // Exchange still expects its connect to succeed, so the refusal shows as a connection that
  // brings no bytes.
  EXPECT_EQ(Exchange(device_.Port(), request), "");
  faults.refuse = false;

  faults.silent = true;
  // Emptied so that the one entry counted below can only be the silent request: it was received
  // and logged though never answered.
  device_.ClearLog();
  EXPECT_EQ(Exchange(device_.Port(), request, 300), "");
  EXPECT_EQ(device_.RequestLog().size(), 1u);
  faults.silent = false;

  faults.dropMidReply = true;
  // Integer division rounds down: of a 301-byte reply, 150 bytes arrive.
  EXPECT_EQ(Exchange(device_.Port(), request), whole.substr(0, whole.size() / 2));
  faults.dropMidReply = false;

  // Kept open: the device goes on serving the same connection.
  faults.keepOpen = true;
  int fd = -1;
  EXPECT_EQ(Exchange(device_.Port(), request, 300, &fd), whole);
  // Sent on the socket Exchange handed over, as a second Exchange would open a new connection. The
  // loop stops at the expected length because no close marks the end.
  platform::Send(fd, request.data(), request.size());
  std::string second;
  char chunk[4096];
  while (second.size() < whole.size() && platform::WaitReadable(fd, 1000) == platform::WaitResult::kReady) {
    ssize_t got = platform::Receive(fd, chunk, sizeof(chunk));
    if (got <= 0) break;
    second.append(chunk, static_cast<size_t>(got));
  }
  EXPECT_EQ(second, whole);

  // Stop wakes and joins the worker that still holds the open connection.
  auto start = std::chrono::steady_clock::now();
  // The client's socket is closed only after this; closed earlier, it would let the worker finish
  // without being woken.
  device_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  platform::CloseSocketFd(fd);
}

TEST(DynamicDnsRedirect, NamesHostAndPortWhenGiven) {
  Device server(Family::kNetwork);
  server.SetAccount("admin", "secret");  // look-ups carry no credentials
  emu::InstallDynamicDnsRedirect(server, "127.0.0.1", 8080);
  ASSERT_TRUE(server.Start());
  std::string reply = Exchange(server.Port(), "GET / HTTP/1.1\r\nHost:cam.example\r\n\r\n");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.1 302 Found");
  // The CRLFs on both sides tie the match to a complete header line.
  EXPECT_NE(reply.find("\r\nLocation: http://127.0.0.1:8080/\r\n"), std::string::npos);

  // Installing again on the running server replaces the first target. Without a port argument the
  // address carries no colon part.
  emu::InstallDynamicDnsRedirect(server, "10.0.0.2");
  reply = Exchange(server.Port(), "GET / HTTP/1.1\r\nHost:cam.example\r\n\r\n");
  EXPECT_NE(reply.find("\r\nLocation: http://10.0.0.2/\r\n"), std::string::npos);
}

}  // namespace

namespace {

// A newcomer reading GetNetwork.cgi sees a device's port table, not the
// emulator's own settings; a port-table key that is not set stays absent.
TEST(NetworkDevice, GetNetworkAnswersTheDevicesKeysOnly) {
  Device device(Family::kNetwork);
  ASSERT_TRUE(device.Start());
  device.SetSetting("Rtsp_Port", "8554");
  device.SetSetting("CameraType", "61");
  const std::string reply = Exchange(device.Port(), "GET /GetNetwork.cgi HTTP/1.1\r\n\r\n");
  // Items ending in <br> fix the whole value; those ending in "=" only ask for the key, as their
  // values depend on the machine.
  const std::string present[] = {"Proto=dhcp<br>", "Ipaddr=127.0.0.1<br>", "Netmask=", "Gateway=", "Dns=",
                                 "Http_Port=" + std::to_string(device.Port()) + "<br>", "Video_Port=0<br>",
                                 "Audio_Port=0<br>", "Rtsp_Port=8554<br>"};
  for (const std::string& item : present) EXPECT_NE(reply.find(item), std::string::npos) << item;
  // The search is case-sensitive, so RTSP_Port does not match the Rtsp_Port=8554 expected above.
  for (const char* absent : {"stream.", "CameraType", "Path_Live2", "RTSP_Port"})
    EXPECT_EQ(reply.find(absent), std::string::npos) << absent;
}

}  // namespace
