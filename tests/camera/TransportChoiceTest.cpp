// The transport choice of the GetNetwork.cgi family, run against an
// emulated device whose port table, capability bits, extra ports and RTSP
// server each test sets up.

#include "camera/TransportChoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"
#include "camera/KovaStream.h"
#include "camera/NameResolution.h"
#include "camera/PacketStream.h"
#include "camera/RtpReader.h"
#include "camera/RtspClient.h"
#include "camera/SocketHelpers.h"
#include "tests/camera/SessionTestKit.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/RtspResponder.h"

namespace {

using ipcam::kOffersRtsp;
using ipcam::kStreamsOnHttpPort;

// Keeps what arrives on one of the device's ports.
struct PortLog {
  // Handlers add entries on the device's threads while the test body reads them, so both sides
  // must go through this mutex.
  std::mutex lock;
  std::vector<std::string> received;
  void Add(std::string text) {
    std::lock_guard<std::mutex> guard(lock);
    received.push_back(std::move(text));
  }
  // Returns a copy made under the lock, so the caller can count or index it while a handler is
  // still adding. Two calls in a row may give different sizes.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> guard(lock);
    return received;
  }
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These timeouts are settings shared by the whole process, so TearDown has to put them back
    // for the tests that follow.
    ipcam::Get_Timeout = 400;
    ipcam::Set_Timeout = 400;
    ASSERT_TRUE(device.Start());
    // GetStream.cgi on the HTTP port answers its header and ends.
    device.SetCgi("GetStream.cgi", [this](emu::Device&, const emu::Request& request, emu::Connection& connection) {
      // Logged before the reply goes out: once the client has read the header, the entry is there
      // and a test can count it without waiting.
      httpPortLog.Add(request.raw);
      connection.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
    });
    streamPort = device.AddPort([this](emu::Device&, emu::Connection& connection) {
      emu::Request request;
      // A connection that brings no complete request within the limit leaves no entry in the log.
      if (!connection.ReadRequest(&request, 1000)) return;
      streamPortLog.Add(request.raw);
      connection.Send("HTTP/1.1 200 OK\r\n\r\n");
    });
    videoPort = device.AddPort([this](emu::Device&, emu::Connection& connection) {
      char block[ipcam::kCredentialsBlockSize];
      // Only a block that arrived whole is logged. Passing the length keeps its NUL bytes, so a
      // test can compare the padding too. Nothing is sent back, so the client may return before
      // this entry exists.
      if (connection.ReceiveExact(block, sizeof block, 1000)) videoPortLog.Add(std::string(block, sizeof block));
    });
    audioPort = device.AddPort([this](emu::Device&, emu::Connection&) { audioPortLog.Add("connected"); });
    rtspPort = rtsp.AttachTo(device);
  }
  void TearDown() override {
    CloseContextSockets();
    // The logs are declared after the device and so destroyed before it. The device must be
    // stopped here, or one of its handlers could still write to a log that is gone.
    device.Stop();
    ipcam::ResetConfiguration();
  }

  // Does nothing without a context, as after a test has reset it or when SetUp ended early.
  void CloseContextSockets() {
    if (!context) return;
    ipcam::CloseSocket(&context->videoSocket);
    ipcam::CloseSocket(&context->audioSocket);
    ipcam::CloseSocket(&context->rtspSocket);
  }

  // Puts the context into the state in which the first connect finds it. The fixture owns the
  // result, and the next call destroys it, so a pointer from an earlier call must not be used
  // afterwards.
  IPCamContext* NewContext(int32_t protocolType, int32_t cameraType, const char* user = "admin",
                           const char* password = "secret") {
    // The old context's sockets have to be closed while it still exists, because the next
    // statement replaces it.
    CloseContextSockets();
    context = std::make_unique<IPCamContext>("127.0.0.1", device.Port(), user, password, 0, protocolType);
    context->cameraType = cameraType;
    // As detection leaves the slots.
    context->connectHandler = &ipcam::ConnectNetworkCamera;
    // The readers follow the protocol type alone. An RTSP context therefore starts with the RTSP
    // readers, and a case that ends on another transport shows that the connect itself exchanged
    // them.
    bool rtspReaders = protocolType == IPCAM_PROTOCOL_RTSP;
    context->videoReader = rtspReaders ? &ipcam::ReadRtspVideo : &ipcam::ReadFramedVideo;
    context->audioReader = rtspReaders ? &ipcam::ReadRtspAudio : &ipcam::ReadFramedAudio;
    // With this flag at 0 a connect gives up with IPCAM_IS_OVER, so it must be set before any test
    // connects.
    context->sessionRunning = 1;
    context->audioRunning = 1;
    ipcam::BuildCredentialToken(context.get());
    return context.get();
  }

  void ServeTable(const std::string& table) {
    device.SetCgi(
        "GetNetwork.cgi",
        [table](emu::Device&, const emu::Request&, emu::Connection& connection) {
          connection.Send(emu::HttpReply(200, table));
        },
        emu::Device::Access::kAnyone);
  }

  size_t TableRequests() const { return device.RequestsFor("GetNetwork.cgi").size(); }
  size_t HttpStreamRequests() { return httpPortLog.Received().size(); }

  emu::Device device{emu::Family::kNetwork};
  emu::RtspResponder rtsp;
  uint16_t streamPort = 0, videoPort = 0, audioPort = 0, rtspPort = 0;
  PortLog httpPortLog, streamPortLog, videoPortLog, audioPortLog;
  std::unique_ptr<IPCamContext> context;
};

// The first two send the same GetStream.cgi request and differ only in the port it goes to, and
// both leave protocol type 4 behind.
enum class Via { kStreamPort, kHttpPort, kRtsp, kOwnPorts };

const char* Name(Via via) {
  switch (via) {
    case Via::kStreamPort: return "GetStream.cgi on the one port";
    case Via::kHttpPort: return "GetStream.cgi on the HTTP port";
    case Via::kRtsp: return "RTSP";
    case Via::kOwnPorts: return "own ports";
  }
  return "";
}

// Runs each case on a fresh context against the same device, makes the video connection, and
// checks three results: which log grew, the protocol type left behind, and the handler and reader
// in the context's slots.
TEST_F(TransportTest, PortTableAndCapabilitiesChooseInTheirOrder) {
  // kNone leaves both stream keys out of the table, kSame gives both the number of the
  // GetStream.cgi port, and kDifferent names the separate video and audio ports.
  enum Ports { kNone, kSame, kDifferent };
  struct Case {
    int32_t protocolType;
    int32_t capabilities;
    Ports ports;
    // When false, the table still has the key but with the value 0, so these cases test a port of
    // zero and not a missing key.
    bool namesRtspPort;
    Via expected;
    int32_t protocolAfter;
  } cases[] = {
      // One port for both streams wins over everything.
      {1, 0, kSame, false, Via::kStreamPort, 4},
      {5, kStreamsOnHttpPort | kOffersRtsp, kSame, true, Via::kStreamPort, 4},
      // Type 5 prefers RTSP, types 1 and 4 GetStream.cgi on the HTTP port.
      {5, kStreamsOnHttpPort | kOffersRtsp, kDifferent, true, Via::kRtsp, 5},
      {1, kStreamsOnHttpPort | kOffersRtsp, kDifferent, true, Via::kHttpPort, 4},
      {4, kStreamsOnHttpPort | kOffersRtsp, kDifferent, true, Via::kHttpPort, 4},
      {1, kOffersRtsp, kDifferent, true, Via::kRtsp, 5},
      {5, kStreamsOnHttpPort, kNone, false, Via::kHttpPort, 4},
      // RTSP offered on port 0 is never chosen.
      {5, kOffersRtsp, kNone, false, Via::kHttpPort, 4},
      {5, kOffersRtsp, kDifferent, false, Via::kOwnPorts, 5},
      // Neither capability: own ports when the table names any.
      {1, 0, kDifferent, false, Via::kOwnPorts, 1},
      {1, 0, kNone, false, Via::kHttpPort, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.protocolType << " caps " << c.capabilities
                                    << " ports " << c.ports << " expecting " << Name(c.expected));
    std::string table = "Http_Port=" + std::to_string(device.Port()) + "<br>";
    if (c.ports == kSame)
      table += "Video_Port=" + std::to_string(streamPort) + "<br>Audio_Port=" + std::to_string(streamPort) + "<br>";
    if (c.ports == kDifferent)
      table += "Video_Port=" + std::to_string(videoPort) + "<br>Audio_Port=" + std::to_string(audioPort) + "<br>";
    table += "Rtsp_Port=" + (c.namesRtspPort ? std::to_string(rtspPort) : std::string("0")) + "<br>";
    table += "Path_Live1=live1<br>";
    ServeTable(table);
    // The port logs keep growing over the cases, so the counts are noted here and compared
    // afterwards. The RTSP log is emptied instead.
    size_t httpPortBefore = HttpStreamRequests();
    rtsp.ClearLog();
    size_t streamPortBefore = streamPortLog.Received().size();
    size_t videoPortBefore = videoPortLog.Received().size();

    IPCamContext* ctx = NewContext(c.protocolType, c.capabilities | 60);
    // The second argument picks the stream, 0 for video and 1 for audio. Only video is connected
    // here, which is why the audio port's log is not looked at.
    ASSERT_EQ(ipcam::ConnectNetworkCamera(ctx, 0), IPCAM_OK);
    EXPECT_EQ(ctx->protocolType, c.protocolAfter);

    bool onStreamPort = streamPortLog.Received().size() > streamPortBefore;
    bool onHttpPort = HttpStreamRequests() > httpPortBefore;
    bool overRtsp = !rtsp.Requests().empty();
    // The block is logged by the device's own thread once it has all of it.
    if (c.expected == Via::kOwnPorts) {
      // Waits at most 200 times 5 ms, one second, and stops as soon as the log grows. If nothing
      // arrives the loop ends and the check on onOwnPort fails, so the test cannot hang.
      for (int i = 0; i < 200 && videoPortLog.Received().size() == videoPortBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bool onOwnPort = videoPortLog.Received().size() > videoPortBefore;
    // Each flag is compared for equality, so a case fails both when the expected transport was not
    // used and when a second one was tried as well.
    EXPECT_EQ(onStreamPort, c.expected == Via::kStreamPort);
    EXPECT_EQ(onHttpPort, c.expected == Via::kHttpPort);
    EXPECT_EQ(overRtsp, c.expected == Via::kRtsp);
    EXPECT_EQ(onOwnPort, c.expected == Via::kOwnPorts);

    // A settled transport puts its own function into connectHandler, so that a reconnect goes
    // straight to it. Own ports leave ConnectNetworkCamera in place, and the next connect chooses
    // again.
    switch (c.expected) {
      case Via::kStreamPort:
      case Via::kHttpPort:
        EXPECT_EQ(ctx->connectHandler.load(), &ipcam::ConnectStreamCgi);
        EXPECT_EQ(ctx->videoReader.load(), &ipcam::ReadFramedVideo);
        break;
      case Via::kRtsp:
        EXPECT_EQ(ctx->connectHandler.load(), &ipcam::ConnectRtsp);
        EXPECT_EQ(ctx->videoReader.load(), &ipcam::ReadRtspVideo);
        EXPECT_NE(ctx->rtspSocket.load(), -1);
        break;
      case Via::kOwnPorts:
        EXPECT_EQ(ctx->connectHandler.load(), &ipcam::ConnectNetworkCamera);
        EXPECT_EQ(ctx->videoReader.load(), &ipcam::ReadFramedVideo);
        break;
    }
    // Both stream ports are overwritten with the HTTP port, even when the table named separate
    // ones, as in the cases with type 1 or 4 and both capabilities.
    if (c.expected == Via::kHttpPort) {
      EXPECT_EQ(ctx->videoPort, device.Port());
      EXPECT_EQ(ctx->audioPort, device.Port());
    }
    CloseContextSockets();
    context.reset();
  }
}

// Credentials longer than the 39 characters that the own port's block holds.
constexpr char kLongUser[] = "operator-of-the-north-gate";
// With the colon the pair makes 26 + 1 + 32 = 59 characters. A cut at 39 keeps the user, the colon
// and the first 12 characters of the password.
constexpr char kLongPassword[] = "a-password-of-thirty-one-letters";

std::string TokenOf(const std::string& text) { return ipcam::Base64Encode(text.data(), text.size()); }

TEST_F(TransportTest, StreamRequestCarriesTheStreamAndCredentialsOnTheReportedPort) {
  ServeTable("Video_Port=" + std::to_string(streamPort) + "<br>Audio_Port=" + std::to_string(streamPort) + "<br>");
  IPCamContext* ctx = NewContext(1, 0, kLongUser, kLongPassword);
  // The two stream numbers differ, so a request that took the other stream's number would show.
  ctx->videoStream = 2;
  ctx->audioStream = 1;
  ASSERT_EQ(ipcam::ConnectNetworkCamera(ctx, 0), IPCAM_OK);
  // Goes through the slot that the video connect has just filled, so audio takes the same
  // transport and the port table is not fetched a second time.
  ASSERT_EQ(ctx->connectHandler.load()(ctx, 1), IPCAM_OK);
  auto received = streamPortLog.Received();
  ASSERT_EQ(received.size(), 2u);
  // The whole credentials: a cut token would be a wrong password.
  const std::string auth = "Authorization:Basic " + TokenOf(std::string(kLongUser) + ":" + kLongPassword);
  // The Host line names the port that the table reported, not the device's HTTP port.
  const std::string host = "Host:127.0.0.1:" + std::to_string(streamPort) + "\r\n";
  EXPECT_EQ(received[0], "GET /GetStream.cgi?Video=2 HTTP/1.1\r\n" + host + auth + "\r\n\r\n");
  EXPECT_EQ(received[1], "GET /GetStream.cgi?Audio=1 HTTP/1.1\r\n" + host + auth + "\r\n\r\n");
  // The port table is asked for without credentials.
  ASSERT_EQ(device.RequestsFor("GetNetwork.cgi").size(), 1u);
  EXPECT_EQ(device.RequestsFor("GetNetwork.cgi")[0].Header("Authorization"), "");
}

TEST_F(TransportTest, OwnVideoPortGetsTheWholeCredentialsBlockAndTheTableIsAskedAgain) {
  ServeTable("Video_Port=" + std::to_string(videoPort) + "<br>Audio_Port=" + std::to_string(audioPort) + "<br>");
  IPCamContext* ctx = NewContext(1, 0, kLongUser, kLongPassword);
  ASSERT_EQ(ipcam::ConnectNetworkCamera(ctx, 0), IPCAM_OK);
  // The assertion ends the test if no block came within a second, so the access to the first entry
  // below never meets an empty log.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200 && videoPortLog.Received().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !videoPortLog.Received().empty();
  }());
  std::string block = videoPortLog.Received()[0];
  // The block's field holds the token of the first 39 characters only.
  std::string expected = TokenOf((std::string(kLongUser) + ":" + kLongPassword).substr(0, 39));
  // 39 bytes make 13 groups of three, hence 52 Base64 characters without padding. The rest of the
  // block is compared as NUL bytes.
  expected.resize(ipcam::kCredentialsBlockSize, '\0');
  EXPECT_EQ(block, expected);

  EXPECT_EQ(ipcam::ConnectNetworkCamera(ctx, 1), IPCAM_OK);
  EXPECT_NE(ctx->audioSocket.load(), -1);
  EXPECT_EQ(ctx->connectHandler.load(), &ipcam::ConnectNetworkCamera);
  EXPECT_EQ(TableRequests(), 2u) << "own ports keep the choice open";
}

TEST_F(TransportTest, EitherWorkersChoiceLeavesTheOtherStreamsPacketReader) {
  // Each stream may have switched to the packet reader on its "3297"; the
  // other worker's connect must not swap it back in mid-stream.
  ServeTable("Video_Port=" + std::to_string(videoPort) + "<br>Audio_Port=" + std::to_string(audioPort) + "<br>");
  // Type 1 without capabilities and with two different ports leads to own ports, the choice under
  // which both workers keep calling ConnectNetworkCamera.
  IPCamContext* ctx = NewContext(1, 0);
  ctx->videoReader = &ipcam::ReadPacketVideo;
  ctx->audioReader = &ipcam::ReadPacketAudio;
  // The audio connect may write only audioReader: that slot goes back to the framed reader while
  // the video slot keeps its packet reader.
  ASSERT_EQ(ipcam::ConnectNetworkCamera(ctx, 1), IPCAM_OK);
  EXPECT_EQ(ctx->videoReader.load(), &ipcam::ReadPacketVideo);
  EXPECT_EQ(ctx->audioReader.load(), &ipcam::ReadFramedAudio) << "its own stream starts with a magic";
  // Now the reverse: audio is put back on packets, and the video connect must reset its own slot
  // and leave this one alone.
  ctx->audioReader = &ipcam::ReadPacketAudio;
  ASSERT_EQ(ipcam::ConnectNetworkCamera(ctx, 0), IPCAM_OK);
  EXPECT_EQ(ctx->audioReader.load(), &ipcam::ReadPacketAudio);
  EXPECT_EQ(ctx->videoReader.load(), &ipcam::ReadFramedVideo);
}

TEST_F(TransportTest, ChosenTransportIsKeptWithoutAskingForTheTableAgain) {
  ServeTable("Rtsp_Port=0<br>");
  IPCamContext* ctx = NewContext(1, kStreamsOnHttpPort);
  ASSERT_EQ(ipcam::ConnectNetworkCamera(ctx, 0), IPCAM_OK);
  // Drops the first connection, as before a reconnect. The second connect then sends a new stream
  // request, while the count of table requests stays at one.
  ipcam::CloseSocket(&ctx->videoSocket);
  ASSERT_EQ(ctx->connectHandler.load()(ctx, 0), IPCAM_OK);
  EXPECT_EQ(TableRequests(), 1u);
  EXPECT_EQ(HttpStreamRequests(), 2u);
}

TEST_F(TransportTest, FailuresGiveTheirOwnCodes) {
  ServeTable("");
  // Refused logins are told apart only on the video connection.
  device.SetCgi("GetStream.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(emu::HttpReply(401, "no"));
  });
  IPCamContext* ctx = NewContext(4, kStreamsOnHttpPort);
  // The same 401 reply gives the login error for video and the general connect error for audio. In
  // both cases the socket slot is left at -1.
  EXPECT_EQ(ipcam::ConnectNetworkCamera(ctx, 0), IPCAM_USER_OR_PASSWD_IS_ER);
  EXPECT_EQ(ctx->videoSocket.load(), -1);
  EXPECT_EQ(ipcam::ConnectStreamCgi(ctx, 1), IPCAM_VIDEO_CONNECT_ER);
  EXPECT_EQ(ctx->audioSocket.load(), -1);
  // Also when the device closes before the end of its header.
  device.SetCgi("GetStream.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send("HTTP/1.1 401 Unauthorized\r\n");
  });
  EXPECT_EQ(ipcam::ConnectStreamCgi(ctx, 0), IPCAM_USER_OR_PASSWD_IS_ER);

  device.SetCgi("GetStream.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(emu::HttpReply(404, "no"));
  });
  EXPECT_EQ(ipcam::ConnectStreamCgi(ctx, 0), IPCAM_VIDEO_CONNECT_ER);

  // Nothing to do while the connection-start mark is clear.
  size_t before = HttpStreamRequests();
  ctx->connectionStart = 0;
  // IPCAM_OK does not promise a connection here: the socket stays at -1, so a caller has to look
  // at the slot as well.
  EXPECT_EQ(ipcam::ConnectStreamCgi(ctx, 0), IPCAM_OK);
  EXPECT_EQ(ctx->videoSocket.load(), -1);
  EXPECT_EQ(HttpStreamRequests(), before);

  // A stop wins over everything.
  ctx->connectionStart = 1;
  ctx->sessionRunning = 0;
  EXPECT_EQ(ipcam::ConnectNetworkCamera(ctx, 0), IPCAM_IS_OVER);

  // No port table, no connection.
  sessiontest::RefusingPort refusing;
  // This destroys the context behind ctx, so only down may be used from here on.
  IPCamContext* down = NewContext(1, 0);
  down->httpPort = refusing.Port();
  EXPECT_EQ(ipcam::ConnectNetworkCamera(down, 0), IPCAM_SETSOCKET_IS_ER);
  // Called directly, ConnectStreamCgi skips the table and uses the stream ports, so these must
  // point at the refusing port too.
  down->videoPort = down->audioPort = refusing.Port();
  EXPECT_EQ(ipcam::ConnectStreamCgi(down, 0), IPCAM_SETSOCKET_IS_ER);
}

TEST(PortTableTest, KeysFillTheirFieldsAndMissingOnesLeaveThem) {
  // ApplyPortTable works on text and a context alone, so no device is started. The preset values
  // below tell an untouched field from a cleared one.
  IPCamContext c("127.0.0.1", 80, "u", "p", 0, 1);
  c.videoPort = 1;
  c.audioPort = 2;
  CopyText(c.rtspPaths[0], kRtspPathSize, "keep0");
  CopyText(c.rtspPaths[3], kRtspPathSize, "keep3");

  ipcam::ApplyPortTable(&c, "Http_Port=80<br>Audio_Port=7000<br>Audio_I2P_Port=7001<br>RTSP_Port=8554<br>"
                            "Path_3GPP=live3<br>Path_Live1=unterminated");
  EXPECT_EQ(c.videoPort, 1);
  // Both audio keys are present, 7000 and 7001, and the value of Audio_I2P_Port wins.
  EXPECT_EQ(c.audioPort, 7001);
  EXPECT_EQ(c.rtspPort, 8554);
  // Path_Live1 has no closing <br> in this table, so its value is not taken and the old path
  // stays.
  EXPECT_STREQ(c.rtspPaths[0], "keep0");
  // Path_3GPP fills two slots: slot 2 gets its text and slot 1 the same text with an x added. In
  // the second table Path_Live2 names slot 1 itself, and its value stands.
  EXPECT_STREQ(c.rtspPaths[1], "live3x");
  EXPECT_STREQ(c.rtspPaths[2], "live3");
  EXPECT_STREQ(c.rtspPaths[3], "keep3");

  std::string longPath(100, 'p');
  ipcam::ApplyPortTable(&c, ("Video_Port=abc<br>Rtsp_Port=554<br>RTSP_Port=9<br>Path_Live2=two<br>"
                             "Path_Live1=" + longPath + "<br>Path_3GPP=g<br>").c_str());
  EXPECT_EQ(c.videoPort, 0) << "a key without digits gives 0";
  EXPECT_EQ(c.rtspPort, 554) << "Rtsp_Port comes first";
  // A path of 100 characters is cut to 63, and the field still ends with a NUL.
  EXPECT_EQ(std::string(c.rtspPaths[0]), longPath.substr(0, 63));
  EXPECT_STREQ(c.rtspPaths[1], "two");
  EXPECT_STREQ(c.rtspPaths[2], "g");
}

}  // namespace
