// Device family detection and the queries after it, against emulated
// devices of both families.

#include "camera/Detection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"
#include "camera/JpegStream.h"
#include "camera/KovaStream.h"
#include "camera/RtpReader.h"
#include "camera/TransportChoice.h"
#include "camera/commands/MyselfCommandSet.h"
#include "camera/commands/NetworkCommandSet.h"
#include "tests/camera/SessionTestKit.h"
#include "tools/emulator/Device.h"

namespace {

// A context on one device, with its command set deleted at the end as the
// library's destroy step does.
struct Camera {
  explicit Camera(uint16_t port, int32_t protocolType, const char* password = "secret")
      : context(std::make_unique<IPCamContext>("127.0.0.1", port, "admin", password, 0, protocolType)) {
    // StopRequested reads 0 here as a stopped session, so the flag is raised as in a running one.
    context->sessionRunning = 1;
  }
  // Runs before the context member is destroyed, so the pointer is still there to take. When
  // detection failed it is null, and deleting null does nothing.
  ~Camera() { delete context->commandSet.exchange(nullptr); }
  IPCamContext* operator->() { return context.get(); }
  IPCamContext* get() { return context.get(); }
  std::unique_ptr<IPCamContext> context;
};

class DetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both default to 7000; the short values keep tests with unanswered requests quick. They are
    // globals, so TearDown must put them back for later tests.
    ipcam::Get_Timeout = 400;
    ipcam::Set_Timeout = 400;
    ASSERT_TRUE(network.Start());
    ASSERT_TRUE(myself.Start());
  }
  void TearDown() override { ipcam::ResetConfiguration(); }

  // Counts from the start of the device, not since the last call, so later expectations in a test
  // include the earlier requests.
  size_t Asked(const emu::Device& device, const char* cgi) const { return device.RequestsFor(cgi).size(); }

  emu::Device network{emu::Family::kNetwork};
  emu::Device myself{emu::Family::kMyself};
};

// Packs a camera type as the device reports it: model in the low bits, the video code from bit 16,
// the audio code from bit 20. CameraType(60, 2, 0) is 60 + 2 * 65536 = 131132. The codes are not
// counts; StreamCountForCode turns them into 1, 2, 4 and so on.
int32_t CameraType(int32_t model, int32_t videoCountCode, int32_t audioCountCode, int32_t capabilities = 0) {
  return model | capabilities | (videoCountCode << 16) | (audioCountCode << 20);
}

TEST_F(DetectionTest, AutoFindsTheNetworkFamilyThroughTheCameraTypeAndBoundsTheStreams) {
  network.SetSetting("CameraType", std::to_string(CameraType(60, 2, 0)));
  // Video code 2 means four streams, 0 to 3, and audio code 0 means one. A selection past the last
  // stream goes back to 0, so video 5 and 4 become 0 and 3 stays; audio -1 is left as it is.
  struct Case {
    int32_t video, audio, videoAfter, audioAfter;
  } cases[] = {{5, 1, 0, 0}, {3, 0, 3, 0}, {4, -1, 0, -1}};
  for (const Case& c : cases) {
    Camera camera(network.Port(), IPCAM_PROTOCOL_AUTO);
    camera->videoStream = c.video;
    camera->audioStream = c.audio;
    ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);
    EXPECT_EQ(camera->protocolType, IPCAM_PROTOCOL_NETWORK);
    EXPECT_EQ(camera->cameraType, CameraType(60, 2, 0));
    EXPECT_EQ(camera->videoStream, c.videoAfter);
    EXPECT_EQ(camera->audioStream, c.audioAfter);
    EXPECT_NE(dynamic_cast<NetworkCommandSet*>(camera->commandSet.load()), nullptr);
    EXPECT_EQ(camera->connectHandler.load(), &ipcam::ConnectNetworkCamera);
    EXPECT_EQ(camera->videoReader.load(), &ipcam::ReadFramedVideo);
    EXPECT_EQ(camera->audioReader.load(), &ipcam::ReadFramedAudio);
  }
  EXPECT_EQ(Asked(network, "GetNetwork.cgi"), 0u) << "no probe once the camera type answered";
}

TEST_F(DetectionTest, RtspModelsSetTheProtocolAndThePathOfTheSelectedStream) {
  struct Case {
    int32_t model;
    int32_t stream;
    const char* path;
  } cases[] = {{93, 0, "CH01"}, {95, 1, "CH02"}, {94, 2, "3gxcif03"}};
  for (const Case& c : cases) {
    // Set before the camera asks: the rows share the device, while each row has a fresh context.
    network.SetSetting("CameraType", std::to_string(CameraType(c.model, 2, 0)));
    Camera camera(network.Port(), IPCAM_PROTOCOL_AUTO);
    camera->videoStream = c.stream;
    ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);
    EXPECT_EQ(camera->protocolType, IPCAM_PROTOCOL_RTSP);
    // The path goes into the slot of the selected stream, so videoStream has to be chosen before
    // detection.
    EXPECT_STREQ(camera->rtspPaths[c.stream], c.path);
    // RTSP models share the connect step of the network family and differ in their two readers.
    EXPECT_EQ(camera->connectHandler.load(), &ipcam::ConnectNetworkCamera);
    EXPECT_EQ(camera->videoReader.load(), &ipcam::ReadRtspVideo);
    EXPECT_EQ(camera->audioReader.load(), &ipcam::ReadRtspAudio);
  }
}

TEST_F(DetectionTest, AutoProbesBothFamiliesWhenTheCameraTypeIsUnknown) {
  // No CameraType setting: GetCameraType.cgi answers 404.
  Camera onNetwork(network.Port(), IPCAM_PROTOCOL_AUTO);
  ASSERT_EQ(ipcam::DetectProtocol(onNetwork.get()), 0);
  EXPECT_EQ(onNetwork->protocolType, IPCAM_PROTOCOL_NETWORK);
  // The network probe comes first and its answer settles the matter, so the other probe is not
  // sent.
  EXPECT_EQ(Asked(network, "GetMyself.cgi"), 0u);

  Camera onMyself(myself.Port(), IPCAM_PROTOCOL_AUTO);
  ASSERT_EQ(ipcam::DetectProtocol(onMyself.get()), 0);
  EXPECT_EQ(onMyself->protocolType, IPCAM_PROTOCOL_MYSELF);
  EXPECT_NE(dynamic_cast<MyselfCommandSet*>(onMyself->commandSet.load()), nullptr);
  EXPECT_EQ(onMyself->connectHandler.load(), &ipcam::ConnectPictureStream);
  EXPECT_EQ(onMyself->videoReader.load(), &ipcam::ReadPictureStream);
  EXPECT_EQ(onMyself->audioReader.load(), &ipcam::ReadPcmAudio);
  // One request each: the camera type fails, the network probe fails, and the third question finds
  // the family.
  EXPECT_EQ(Asked(myself, "GetCameraType.cgi"), 1u);
  EXPECT_EQ(Asked(myself, "GetNetwork.cgi"), 1u);
  EXPECT_EQ(Asked(myself, "GetMyself.cgi"), 1u);
}

TEST_F(DetectionTest, FailuresOfDetectionRepeatOnEveryAttempt) {
  network.SetAccount("admin", "secret");
  emu::Device silentProbes{emu::Family::kNetwork};
  ASSERT_TRUE(silentProbes.Start());
  silentProbes.SetCgi("GetNetwork.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(emu::HttpReply(404, "no"));
  });
  sessiontest::RefusingPort down;
  const uint16_t closedPort = down.Port();

  struct Case {
    const char* what;
    uint16_t port;
    int32_t protocolType;
    const char* password;
    int expected;
  } cases[] = {
      {"refused login", network.Port(), IPCAM_PROTOCOL_AUTO, "wrong", IPCAM_USER_OR_PASSWD_IS_ER},
      {"no connection", closedPort, IPCAM_PROTOCOL_AUTO, "secret", IPCAM_IS_UNCONNECTED},
      {"no probe answers", silentProbes.Port(), IPCAM_PROTOCOL_AUTO, "secret", IPCAM_CANT_DETECT_TYPE_ER},
      {"unusable type", network.Port(), IPCAM_PROTOCOL_UNUSABLE, "secret", IPCAM_CANT_DETECT_TYPE_ER},
      {"unknown type", network.Port(), 9, "secret", IPCAM_CANT_DETECT_TYPE_ER},
  };
  for (const Case& c : cases) {
    Camera camera(c.port, c.protocolType, c.password);
    // The second attempt shows that a failure leaves nothing behind that would let a retry
    // succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(ipcam::DetectProtocol(camera.get()), c.expected) << c.what << ", attempt " << attempt;
      EXPECT_EQ(camera->commandSet.load(), nullptr) << c.what;
      EXPECT_EQ(camera->connectHandler.load(), nullptr) << c.what;
    }
  }
  // One request for each attempt with the wrong password; the unusable and unknown types on the
  // same device add none.
  EXPECT_EQ(Asked(network, "GetCameraType.cgi"), 2u) << "type 3 asks nothing";
}

TEST_F(DetectionTest, ARefusedModelEndsEveryAutoAttemptButOnlyTheFirstOfAFixedType) {
  network.SetSetting("CameraType", std::to_string(CameraType(92, 0, 0)));
  Camera automatic(network.Port(), IPCAM_PROTOCOL_AUTO);
  EXPECT_EQ(ipcam::DetectProtocol(automatic.get()), IPCAM_UNSUPPORTED_MODEL_ER);
  EXPECT_EQ(ipcam::DetectProtocol(automatic.get()), IPCAM_UNSUPPORTED_MODEL_ER);

  Camera fixed(network.Port(), IPCAM_PROTOCOL_NETWORK);
  // With a fixed type the refusal is reported once. A retry on the same context succeeds and
  // installs the command set, so a caller that wants to honour the refusal must act on the first
  // result.
  EXPECT_EQ(ipcam::DetectProtocol(fixed.get()), IPCAM_UNSUPPORTED_MODEL_ER);
  EXPECT_EQ(ipcam::DetectProtocol(fixed.get()), 0);
  EXPECT_NE(fixed->commandSet.load(), nullptr);
}

TEST_F(DetectionTest, FixedTypesAskTheCameraTypeOnlyUntilItIsKnown) {
  Camera camera(network.Port(), IPCAM_PROTOCOL_RTSP);
  ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);  // 404: ignored
  network.SetSetting("CameraType", std::to_string(CameraType(60, 0, 0, ipcam::kOffersRtsp)));
  ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);
  ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);
  // The first attempt got a 404 and the second learned the type, so the third had nothing left to
  // ask.
  EXPECT_EQ(Asked(network, "GetCameraType.cgi"), 2u);
  EXPECT_EQ(camera->cameraType, CameraType(60, 0, 0, ipcam::kOffersRtsp));

  Camera onMyself(myself.Port(), IPCAM_PROTOCOL_MYSELF);
  ASSERT_EQ(ipcam::DetectProtocol(onMyself.get()), 0);
  EXPECT_EQ(Asked(myself, "GetCameraType.cgi"), 0u);
}

TEST_F(DetectionTest, NetworkQueriesKeepTheVersionAndDvrOnceKnown) {
  network.SetSetting("Version", "V2.00.1");
  Camera camera(network.Port(), IPCAM_PROTOCOL_NETWORK);
  ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);
  ASSERT_EQ(ipcam::RunPostConnectQueries(camera.get(), IPCAM_PROTOCOL_NETWORK, 0), 0);
  // V2.00.1 is read as 2.00: the leading letter and the last part are dropped.
  EXPECT_DOUBLE_EQ(camera->firmwareVersion, 2.0);
  EXPECT_EQ(camera->dvrKind, 0) << "no dvr_channel";
  network.SetSetting("dvr_channel", "16");
  ASSERT_EQ(ipcam::RunPostConnectQueries(camera.get(), IPCAM_PROTOCOL_NETWORK, 0), 0);
  EXPECT_EQ(camera->dvrKind, 16);
  ASSERT_EQ(ipcam::RunPostConnectQueries(camera.get(), IPCAM_PROTOCOL_NETWORK, 0), 0);
  // Over three runs the version was learned in the first, so it was asked once. The DVR kind was
  // still 0 after the first and became 16 in the second, so it was asked twice.
  EXPECT_EQ(Asked(network, "GetVer.cgi"), 1u);
  EXPECT_EQ(Asked(network, "GetDVRCHANNEL.cgi"), 2u);
  EXPECT_EQ(Asked(network, "GetPTZ.cgi"), 3u) << "the PTZ set-up is asked every time";

  // RTSP cameras never ask the version.
  Camera rtsp(network.Port(), IPCAM_PROTOCOL_RTSP);
  ASSERT_EQ(ipcam::DetectProtocol(rtsp.get()), 0);
  EXPECT_EQ(ipcam::RunPostConnectQueries(rtsp.get(), IPCAM_PROTOCOL_RTSP, 0), 0);
  // Still the one request of the first camera; this second context added none.
  EXPECT_EQ(Asked(network, "GetVer.cgi"), 1u);
}

TEST_F(DetectionTest, TheStreamAuthorizationQuestionDecidesForTheMyselfFamily) {
  Camera camera(myself.Port(), IPCAM_PROTOCOL_MYSELF);
  ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);
  EXPECT_EQ(ipcam::RunPostConnectQueries(camera.get(), IPCAM_PROTOCOL_MYSELF, 0), 0);
  EXPECT_EQ(camera->streamNeedsAuth, 0);
  myself.SetSetting("StreamAuth", "1");
  EXPECT_EQ(ipcam::RunPostConnectQueries(camera.get(), IPCAM_PROTOCOL_MYSELF, 0), 0);
  EXPECT_EQ(camera->streamNeedsAuth, 1);
  // Changed only after detection, so the refusal strikes the authorization question itself.
  myself.SetAccount("admin", "other");
  EXPECT_EQ(ipcam::RunPostConnectQueries(camera.get(), IPCAM_PROTOCOL_MYSELF, 0), IPCAM_GET_INFO_IS_ER);
}

TEST_F(DetectionTest, TheAudioQuestionFollowsTheProtocolType) {
  Camera onNetwork(network.Port(), IPCAM_PROTOCOL_NETWORK);
  ASSERT_EQ(ipcam::DetectProtocol(onNetwork.get()), 0);
  Camera onMyself(myself.Port(), IPCAM_PROTOCOL_MYSELF);
  ASSERT_EQ(ipcam::DetectProtocol(onMyself.get()), 0);

  // The type argument decides, not the type the camera was detected as: this camera is of the
  // network type.
  EXPECT_EQ(ipcam::RunPostConnectQueries(onNetwork.get(), IPCAM_PROTOCOL_GETSTREAM, 1), 0);
  EXPECT_EQ(Asked(network, "GetMultimedia.cgi"), 0u) << "type 4 asks nothing";
  network.SetSetting("Audio", "0");
  EXPECT_EQ(ipcam::RunPostConnectQueries(onNetwork.get(), IPCAM_PROTOCOL_NETWORK, 1), IPCAM_GET_INFO_IS_ER);
  network.SetSetting("Audio", "1");
  EXPECT_EQ(ipcam::RunPostConnectQueries(onNetwork.get(), IPCAM_PROTOCOL_NETWORK, 1), 0);
  // The Audio setting is still 1, so the error comes from the 2 and not from the setting.
  EXPECT_EQ(ipcam::RunPostConnectQueries(onNetwork.get(), IPCAM_PROTOCOL_NETWORK, 2), IPCAM_GET_INFO_IS_ER);

  // No Audio setting has been made on this device yet, and that counts as a failure just like the
  // 0 above.
  EXPECT_EQ(ipcam::RunPostConnectQueries(onMyself.get(), IPCAM_PROTOCOL_MYSELF, 1), IPCAM_GET_INFO_IS_ER);
  myself.SetSetting("Audio", "1");
  EXPECT_EQ(ipcam::RunPostConnectQueries(onMyself.get(), IPCAM_PROTOCOL_MYSELF, 1), 0);
}

TEST_F(DetectionTest, AFullDeviceIsToldFromRefusedCredentialsByItsUserList) {
  Camera camera(network.Port(), IPCAM_PROTOCOL_NETWORK);
  ASSERT_EQ(ipcam::DetectProtocol(camera.get()), 0);
  // The user list answers, so the login is good and the device must be full; the 401 below turns
  // the same question into refused credentials.
  EXPECT_EQ(ipcam::CheckFullOrRefused(camera.get()), IPCAM_IS_FULL);
  network.SetCgi("GetUser.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
    connection.Send(emu::HttpReply(401, "admin only"));
  });
  EXPECT_EQ(ipcam::CheckFullOrRefused(camera.get()), IPCAM_USER_OR_PASSWD_IS_ER);
}

TEST(StreamCountTest, CodesMapToTheirCounts) {
  // The count doubles with each code, 1 << code, and stops at 16: code 5 would give 32.
  const int32_t expected[] = {1, 2, 4, 8, 16, 16, 16};
  for (int32_t code = 0; code < 7; ++code) EXPECT_EQ(ipcam::StreamCountForCode(code), expected[code]);
}

}  // namespace
