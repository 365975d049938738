/*
 * Pins the state of a new camera context, the cutting of its texts and the two stop checks. The
 * frame event tests build on these start values, such as the pending flags that make the first
 * frame announce itself.
 */
#include "camera/IPCamContext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ContextTest, NewContextDefaults) {
  IPCamContext c("cam.local", 8080, "admin", "secret", 3, 1);
  EXPECT_EQ(c.status, IPCAM_IS_UNCONNECTED);
  EXPECT_EQ(c.notConnected, 1);
  EXPECT_EQ(c.connectionStart, 1);
  EXPECT_EQ(c.infoPending, 1);
  EXPECT_EQ(c.magicFirst, 1);
  EXPECT_EQ(c.audioRestart, 1);
  EXPECT_EQ(c.videoSocket, -1);
  EXPECT_EQ(c.audioSocket, -1);
  EXPECT_EQ(c.rtspSocket, -1);
  EXPECT_EQ(c.rtspPort, 554);
  EXPECT_EQ(c.readSize, 512u);
  for (uint8_t b : c.statusBytes) EXPECT_EQ(b, 9);
  EXPECT_EQ(c.httpPort, 8080);
  EXPECT_EQ(c.protocolType, 1);
  EXPECT_EQ(c.cameraId, 3);
  EXPECT_STREQ(c.hostName, "cam.local");
  // The host name doubles as the camera address until SetCameraIp replaces it.
  EXPECT_EQ(c.CameraIp(), "cam.local");
  EXPECT_STREQ(c.userName, "admin");
  EXPECT_STREQ(c.password, "secret");
  EXPECT_EQ(c.AuthToken(), "");
  EXPECT_FALSE(c.ringBuffer.HasStorage());

  const IPCamStreamInfo& s = c.streamInfo;
  EXPECT_EQ(s.model, 0);
  EXPECT_EQ(s.videoCodec, IPCAM_CODEC_MPEG4);
  EXPECT_EQ(s.width, 0);
  EXPECT_EQ(s.height, 0);
  EXPECT_EQ(s.frameRate, 0.0);
  EXPECT_EQ(s.audioCodec, -1);
  EXPECT_EQ(s.audioChannels, 1);
  EXPECT_EQ(s.sampleRate, 48000);
  EXPECT_EQ(s.bitsPerSample, 16);
  EXPECT_EQ(s.audioBlockLength, 20500);
}

TEST(ContextTest, TextsAreCutTo127Characters) {
  // Well over the limit, one over it, and exactly at it.
  std::string host(200, 'h'), user(128, 'u'), password(127, 'p');
  IPCamContext c(host.c_str(), 80, user.c_str(), password.c_str(), 0, 0);
  EXPECT_EQ(std::string(c.hostName), host.substr(0, 127));
  EXPECT_EQ(c.CameraIp(), host.substr(0, 127));
  EXPECT_EQ(std::string(c.userName), user.substr(0, 127));
  EXPECT_EQ(std::string(c.password), password);

  c.SetCameraIp(std::string(300, '1').c_str());
  EXPECT_EQ(c.CameraIp(), std::string(127, '1'));
}

TEST(ContextTest, StopRequestedOnlyOnceTheSessionIsStopped) {
  IPCamContext c("127.0.0.1", 80, "", "", 0, 0);
  c.sessionRunning = 1;
  c.status = IPCAM_OK;
  EXPECT_EQ(StopRequested(&c), 0);
  EXPECT_EQ(c.status, IPCAM_OK);
  c.sessionRunning = 0;
  // Asking has a side effect: once the session is stopped, the check itself writes IPCAM_IS_OVER
  // into status.
  EXPECT_EQ(StopRequested(&c), 1);
  EXPECT_EQ(c.status, IPCAM_IS_OVER);

  c.audioRunning = 1;
  // sessionRunning is still 0 here, so a stopped session alone does not make the audio check
  // report a stop.
  EXPECT_EQ(AudioStopRequested(&c), 0);
  c.audioRunning = 0;
  c.status = IPCAM_OK;
  EXPECT_EQ(AudioStopRequested(&c), 1);
  EXPECT_EQ(c.status, IPCAM_OK);  // the audio check changes nothing
}

TEST(ContextTest, CopyTextCutsAndTerminates) {
  // Filled without a terminator, so the one found after the copy must come from CopyText; four
  // bytes hold three characters and the null.
  char field[4] = {'x', 'x', 'x', 'x'};
  CopyText(field, sizeof field, "abcdef");
  EXPECT_STREQ(field, "abc");
  CopyText(field, sizeof field, nullptr);
  EXPECT_STREQ(field, "");
}

}  // namespace
