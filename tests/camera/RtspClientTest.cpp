/*
 * Tests the RTSP client from its text parsers up to whole sessions. The parser tests run tables of
 * SDP texts and reply headers, with marker values in the outputs to tell "left alone" from
 * "written". The RtspConnect fixture then points a context at an emulated responder on a local
 * port and compares the requests it logged with the expected ones. A session runs DESCRIBE, SETUP
 * for video, SETUP for audio if there is a control for it, and PLAY; TeardownAndClose ends it.
 */
#include "camera/RtspClient.h"

#include <gtest/gtest.h>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"
#include "platform/Socket.h"
#include "tests/support/RefusingPort.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/RtspResponder.h"

namespace {

TEST(ParseSdpMedia, CodesFromTheMediaLine) {
  struct Case {
    const char* name;
    const char* text;
    int32_t codec, rate, flag;  // -9: left as it was
  };
  // A static type such as 26 or 14 gives the codec at once and leaves rate and flag alone. Types
  // 96 to 99 in these cases need an rtpmap line, and a missing, malformed or unknown one gives -1.
  // Types 0 and 100 change nothing. The rtpmap search isn't bound to its own media section, so a
  // video line without one takes the audio's AMR: 7, 8000, 0. The flag is 1 for two channels and 0
  // for one or no count.
  const std::vector<Case> cases = {
      {"MPEG-4", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n", 4, 90000, 0},
      {"JPEG", "m=video 0 RTP/AVP 26\r\n", 0, -9, -9},
      {"MPEG audio", "m=audio 0 RTP/AVP 14\r\n", 3, -9, -9},
      {"AMR mono", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000/1\r\n", 7, 8000, 0},
      {"AMR stereo", "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000/2\r\n", 7, 8000, 1},
      {"ADPCM without a channel count", "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 ADPCM/16000\r\n", 6, 16000, 0},
      {"static type 0", "m=audio 0 RTP/AVP 0\r\n", -9, -9, -9},
      {"type 100", "m=video 0 RTP/AVP 100\r\na=rtpmap:100 MP4V-ES/90000\r\n", -9, -9, -9},
      {"unknown name", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n", -1, -9, -9},
      {"no rtpmap", "m=video 0 RTP/AVP 99\r\na=control:x\r\n", -1, -9, -9},
      {"rtpmap without a blank", "m=video 0 RTP/AVP 96\r\na=rtpmap:96\r\nb=AS:1 MP4V-ES/1\r\n", -1, -9, -9},
      {"last payload type counts", "m=video 0 RTP/AVP 96 26\r\na=rtpmap:96 MP4V-ES/90000\r\n", 0, -9, -9},
      {"no line end", "m=video 0 RTP/AVP 26", -9, -9, -9},
      {"rtpmap of a later media", "m=video 0 RTP/AVP 96\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 AMR/8000\r\n", 7,
       8000, 0},
      {"name longer than its field", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ESMP4V-ESMP4V-ESMP4V-ESMP4V-ESMP4V-ESMP4V-ESMP4V-ESMP4V-ES/90000\r\n",
       -1, -9, -9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t codec = -9, rate = -9, flag = -9;
    ipcam::ParseSdpMedia(c.text, &codec, &rate, &flag);
    EXPECT_EQ(codec, c.codec);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST(RtspReplyHeader, ContentLength) {
  // The result is 1 for a usable length, 0 if the header is absent and -1 if its value is
  // unusable. Only a result of 1 writes the length. The largest accepted value is 65536, and the
  // header name must match in case.
  struct Case {
    const char* header;
    int result;
    int32_t length;
  };
  for (const Case& c : {Case{"RTSP/1.0 200 OK\r\nContent-Length: 460\r\n\r\n", 1, 460},
                        Case{"RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 1, 0},
                        Case{"RTSP/1.0 200 OK\r\nContent-Length: 65536\r\n\r\n", 1, 65536},
                        Case{"RTSP/1.0 200 OK\r\nContent-Length: 65537\r\n\r\n", -1, -7},
                        Case{"RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", -1, -7},
                        Case{"RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", -1, -7},
                        Case{"RTSP/1.0 200 OK\r\nContent-Length: many\r\n\r\n", -1, -7},
                        Case{"RTSP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n", 0, -7},
                        Case{"RTSP/1.0 200 OK\r\n\r\n", 0, -7}}) {
    SCOPED_TRACE(c.header);
    int32_t length = -7;
    EXPECT_EQ(ipcam::ParseContentLength(c.header, &length), c.result);
    EXPECT_EQ(length, c.length);
  }
}

TEST(RtspReplyHeader, Session) {
  // The value ends at a semicolon, a carriage return or a bare line feed. The last matters because
  // the id is sent back in later requests, where a line feed would begin a new header line. An
  // empty value counts as not found and leaves the old id.
  struct Case {
    const char* header;
    bool found;
    const char* session;
  };
  for (const Case& c : {Case{"RTSP/1.0 200 OK\r\nSession: 12345678;timeout=60\r\n\r\n", true, "12345678"},
                        Case{"RTSP/1.0 200 OK\r\nSession: abc\r\nCSeq: 1\r\n\r\n", true, "abc"},
                        Case{"RTSP/1.0 200 OK\r\nSession: 0123456789012345678901234567890123456789\r\n\r\n",
                             true, "0123456789012345678901234567890"},
                        Case{"RTSP/1.0 200 OK\r\nSession: abc\nEvil: 1\r\n\r\n", true, "abc"},
                        Case{"RTSP/1.0 200 OK\r\nSession: ;timeout=60\r\n\r\n", false, "old"},
                        Case{"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", false, "old"}}) {
    SCOPED_TRACE(c.header);
    // A 32-byte field keeps 31 characters and the terminator, so the 40-digit id is cut after its
    // 31st digit.
    char session[32] = "old";
    EXPECT_EQ(ipcam::ParseSessionHeader(c.header, session, sizeof session), c.found);
    EXPECT_STREQ(session, c.session);
  }
}

TEST(ApplySdp, ControlsAndCodecs) {
  struct Case {
    const char* name;
    const char* sdp;
    bool ok;
    const char* video;
    const char* audio;
  };
  // The cases hold plain pointers into these strings, so the strings must outlive the table.
  const std::string longControl(100, 'c');
  const std::string longSdp = "m=video 0 RTP/AVP 26\r\na=control:" + longControl + "\r\n";
  // 63 characters plus the terminator fill the control field.
  const std::string cutControl = longControl.substr(0, 63);
  // The video control is the first one after the video line, even if it belongs to the audio
  // media; one before the video line doesn't count. Success without an audio control clears the
  // audio field, while a failure leaves both fields as they were.
  const std::vector<Case> cases = {
      {"video and audio",
       "v=0\r\na=control:*\r\nm=video 0 RTP/AVP 26\r\na=control:stream=0\r\nm=audio 0 RTP/AVP 14\r\n"
       "a=control:stream=1\r\n",
       true, "stream=0", "stream=1"},
      {"video control taken from the audio media", "m=video 0 RTP/AVP 26\r\nm=audio 0 RTP/AVP 14\r\na=control:a\r\n",
       true, "a", "a"},
      {"audio without control", "m=video 0 RTP/AVP 26\r\na=control:v\r\nm=audio 0 RTP/AVP 14\r\n", true, "v", ""},
      {"no audio", "m=video 0 RTP/AVP 26\r\na=control:v\r\n", true, "v", ""},
      {"control ended by a bare line feed", "m=video 0 RTP/AVP 26\r\na=control:v\nx\r\n", true, "v", ""},
      {"long control cut to its field", longSdp.c_str(), true, cutControl.c_str(), ""},
      {"no video", "m=audio 0 RTP/AVP 14\r\na=control:a\r\n", false, "old", "old"},
      {"no video control", "a=control:x\r\nm=video 0 RTP/AVP 26\r\n", false, "old", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IPCamContext context("127.0.0.1", 80, "", "", 1, IPCAM_PROTOCOL_RTSP);
    CopyText(context.videoControl, sizeof context.videoControl, "old");
    CopyText(context.audioControl, sizeof context.audioControl, "old");
    EXPECT_EQ(ipcam::ApplySdp(&context, c.sdp), c.ok);
    EXPECT_STREQ(context.videoControl, c.video);
    EXPECT_STREQ(context.audioControl, c.audio);
  }
}

// The video section's MPEG-4 configuration and x-dimensions; a new SDP
// replaces what an earlier one gave.
TEST(ApplySdp, VideoConfigurationAndDimensions) {
  struct Case {
    const char* name;
    const char* attributes;  // lines of the video section
    std::vector<uint8_t> config;
    uint16_t width, height;
  };
  // The bytes that the hexadecimal config stands for. The cases mix upper and lower case digits on
  // purpose.
  const std::vector<uint8_t> vol = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0x20, 0xAB};
  // A configuration counts only if it is hexadecimal and begins with the start code 00 00 01, and
  // `config` must be the whole parameter name. A bad size gives 0 for both dimensions, even when
  // one of them is valid, as in 70000,1440.
  const std::vector<Case> cases = {
      {"config and size",
       "a=fmtp:96 profile-level-id=1;config=000001B00100000120aB\r\n"
       "a=x-dimensions:2560,1440\r\n",
       vol, 2560, 1440},
      {"config", "a=fmtp:96 profile-level-id=1; config=000001B00100000120aB;x=1\r\n", vol, 0, 0},
      {"config first", "a=fmtp:96 config=000001b00100000120ab\r\n", vol, 0, 0},
      {"not a start code", "a=fmtp:96 config=0000020001\r\n", {}, 0, 0},
      {"not hexadecimal", "a=fmtp:96 config=000001B0zz\r\n", {}, 0, 0},
      {"another parameter's name", "a=fmtp:96 myconfig=000001B001\r\n", {}, 0, 0},
      {"size with blanks", "a=x-dimensions: 640 , 2100\r\n", {}, 640, 2100},
      {"size out of range", "a=x-dimensions:70000,1440\r\n", {}, 0, 0},
      {"size without height", "a=x-dimensions:2560\r\n", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IPCamContext context("127.0.0.1", 80, "", "", 1, IPCAM_PROTOCOL_RTSP);
    // Leftovers of an earlier session. The cases without a valid value must clear them, not just
    // leave them.
    context.videoConfig = {9};
    context.videoDimensions[0] = context.videoDimensions[1] = 9;
    // ApplySdp fails without a video control, so one is added after the attributes under test.
    const std::string sdp = std::string("v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n") +
                            c.attributes + "a=control:v\r\n";
    ASSERT_TRUE(ipcam::ApplySdp(&context, sdp.c_str()));
    EXPECT_EQ(context.videoConfig, c.config);
    EXPECT_EQ(context.videoDimensions[0], c.width);
    EXPECT_EQ(context.videoDimensions[1], c.height);
  }
  // An odd count of digits is no configuration; the audio's is not the video's.
  IPCamContext context("127.0.0.1", 80, "", "", 1, IPCAM_PROTOCOL_RTSP);
  ASSERT_TRUE(ipcam::ApplySdp(&context,
                              "m=video 0 RTP/AVP 96\r\na=control:v\r\nm=audio 0 RTP/AVP 97\r\n"
                              "a=fmtp:97 config=000001B001\r\na=x-dimensions:2560,1440\r\n"));
  // Both attributes stand in the audio section, so neither may reach the video fields.
  EXPECT_TRUE(context.videoConfig.empty());
  EXPECT_EQ(context.videoDimensions[0], 0);
}

// ---- The session against the emulator's RTSP responder ------------------

class RtspConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timeout is a global shared with other tests, so TearDown puts the old value back.
    savedGet_ = ipcam::Get_Timeout;
    ipcam::Get_Timeout = 1000;
    // The responder has to run before its port can be read. If this ASSERT fails, the test body is
    // skipped but TearDown still runs, with a null context.
    ASSERT_TRUE(responder_.Start());
    context_ = std::make_unique<IPCamContext>("127.0.0.1", 80, "", "", 1, IPCAM_PROTOCOL_RTSP);
    context_->rtspPort = responder_.Port();
    // With 0 here ConnectRtsp would give up with IPCAM_IS_OVER before opening a socket.
    context_->sessionRunning = 1;
    CopyText(context_->rtspPaths[0], kRtspPathSize, "live.sdp");
    CopyText(context_->rtspPaths[1], kRtspPathSize, "live2.sdp");
  }
  void TearDown() override {
    // Comes before the responder stops, so an open session can still send its TEARDOWN. A null or
    // already closed context is accepted too.
    ipcam::TeardownAndClose(context_.get());
    responder_.Stop();
    ipcam::Get_Timeout = savedGet_;
  }

  int32_t savedGet_ = 0;
  emu::RtspResponder responder_;
  std::unique_ptr<IPCamContext> context_;
};

TEST_F(RtspConnect, RequestsOfOneSessionAndItsTeardown) {
  ASSERT_EQ(ipcam::ConnectRtsp(context_.get(), 0), 0);
  EXPECT_NE(context_->rtspSocket, -1);
  // CSeq rises by one per request. The first SETUP has no Session header because the id arrives
  // only in its reply; the later requests carry it. Video asks for interleaved channel 0 and audio
  // for channel 2.
  const std::vector<std::string> expected = {
      "DESCRIBE rtsp://127.0.0.1/live.sdp RTSP/1.0\r\nCSeq: 0\r\n\r\n",
      "SETUP rtsp://127.0.0.1/live.sdp/trackID=1 RTSP/1.0\r\nCSeq: 1\r\n"
      "Transport: RTP/AVP/TCP;unicast;interleaved=0\r\n\r\n",
      "SETUP rtsp://127.0.0.1/live.sdp/trackID=2 RTSP/1.0\r\nSession: 5A1C0F3E\r\nCSeq: 2\r\n"
      "Transport: RTP/AVP/TCP;unicast;interleaved=2\r\n\r\n",
      "PLAY rtsp://127.0.0.1/live.sdp RTSP/1.0\r\nCSeq: 3\r\nSession: 5A1C0F3E\r\n\r\n",
  };
  EXPECT_EQ(responder_.Requests(), expected);
  const IPCamStreamInfo& info = context_->streamInfo;
  EXPECT_EQ(info.videoCodec, IPCAM_CODEC_MPEG4);
  EXPECT_EQ(info.width, 722);
  EXPECT_EQ(info.height, 482);
  EXPECT_EQ(info.frameRate, 30.0);
  // Codec 7, rate 8000 and flag 0 are what ParseSdpMedia gives for mono AMR. The channels field
  // holds that flag, not a count, so 0 means mono.
  EXPECT_EQ(info.audioCodec, 7);
  EXPECT_EQ(info.sampleRate, 8000);
  EXPECT_EQ(info.audioChannels, 0);
  EXPECT_STREQ(context_->rtspSession, "5A1C0F3E");

  // Remembers the raw bytes so far, so that only what the teardown adds is compared.
  std::string before = responder_.Received();
  EXPECT_EQ(ipcam::TeardownAndClose(context_.get()), 0);
  EXPECT_EQ(context_->rtspSocket, -1);
  // The responder logs the teardown once it has read it.
  for (int i = 0; i < 500 && responder_.Requests().size() < 5; ++i) platform::SleepMs(10);
  // The request ends with one more line end than the others. The raw log is needed to see it, as
  // it comes after the end of the request.
  const std::string teardown = "TEARDOWN rtsp://127.0.0.1/live.sdp RTSP/1.0\r\nCSeq: 4\r\nSession: 5A1C0F3E\r\n\r\n\r\n";
  // The extra line end may arrive after the request itself was logged, so this waits for the byte
  // count, at most 500 * 10 ms = 5 seconds.
  for (int i = 0; i < 500 && responder_.Received().size() < before.size() + teardown.size(); ++i) platform::SleepMs(10);
  EXPECT_EQ(responder_.Received().substr(before.size()), teardown);

  // A reconnect goes on counting.
  responder_.ClearLog();
  ASSERT_EQ(ipcam::ConnectRtsp(context_.get(), 0), 0);
  ASSERT_EQ(responder_.Requests().size(), 4u);
  // The teardown sent CSeq 4 without advancing the counter, so the next DESCRIBE carries 4 again.
  // Two SETUPs take 5 and 6, and PLAY takes 7.
  EXPECT_EQ(responder_.Requests()[0], "DESCRIBE rtsp://127.0.0.1/live.sdp RTSP/1.0\r\nCSeq: 4\r\n\r\n");
  EXPECT_EQ(responder_.Requests()[3].substr(0, 45), "PLAY rtsp://127.0.0.1/live.sdp RTSP/1.0\r\nCSeq");
  EXPECT_NE(responder_.Requests()[3].find("CSeq: 7\r\n"), std::string::npos);
}

TEST_F(RtspConnect, FailuresCloseTheConnection) {
  // `change` alters one point of an otherwise working script. It is a plain function pointer, so
  // the lambdas can't capture anything.
  struct Case {
    const char* name;
    void (*change)(emu::RtspScript&);
    size_t requests;  // requests sent before giving up
  };
  // The count shows where the client stopped: 1 after DESCRIBE, 2 after the video SETUP, 3 after
  // the audio SETUP. No case gets as far as PLAY.
  const std::vector<Case> cases = {
      {"DESCRIBE refused", [](emu::RtspScript& s) { s.describeStatus = 404; }, 1},
      {"negative Content-Length", [](emu::RtspScript& s) { s.contentLength = "-1"; }, 1},
      {"absurd Content-Length", [](emu::RtspScript& s) { s.contentLength = "4000000000"; }, 1},
      {"no video media", [](emu::RtspScript& s) { s.sdp = "v=0\r\nm=audio 0 RTP/AVP 14\r\n"; }, 1},
      {"missing control", [](emu::RtspScript& s) { s.sdp = "v=0\r\nm=video 0 RTP/AVP 26\r\n"; }, 1},
      {"SETUP refused", [](emu::RtspScript& s) { s.setupStatus = 461; }, 2},
      {"no Session", [](emu::RtspScript& s) { s.omitSession = true; }, 2},
      {"audio SETUP refused", [](emu::RtspScript& s) { s.audioSetupStatus = 461; }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script per case, so one case's change doesn't carry over into the next. The context
    // is reused, which also shows that a failed connect doesn't block a later one.
    emu::RtspScript script;
    c.change(script);
    responder_.SetScript(script);
    responder_.ClearLog();
    EXPECT_EQ(ipcam::ConnectRtsp(context_.get(), 0), IPCAM_VIDEO_CONNECT_ER);
    EXPECT_EQ(context_->rtspSocket, -1);
    EXPECT_EQ(responder_.Requests().size(), c.requests);
  }
}

TEST_F(RtspConnect, DescribeWithoutBodyKeepsTheEarlierControls) {
  // Stands for controls from an earlier session. With no SDP to replace them, the client must
  // build its SETUP from these, and the empty audio control means no audio SETUP.
  CopyText(context_->videoControl, kRtspControlSize, "track1");
  CopyText(context_->audioControl, kRtspControlSize, "");
  for (bool withLengthZero : {false, true}) {
    SCOPED_TRACE(withLengthZero ? "Content-Length 0" : "no Content-Length");
    emu::RtspScript script;
    script.sdp = "";
    script.describeContentLength = withLengthZero;
    responder_.SetScript(script);
    responder_.ClearLog();
    // Cleared in both rounds, so a size seen below comes from this connect.
    context_->streamInfo.width = context_->streamInfo.height = 0;
    ASSERT_EQ(ipcam::ConnectRtsp(context_.get(), 0), 0);
    const auto requests = responder_.Requests();
    ASSERT_EQ(requests.size(), 3u);  // no audio SETUP
    // The comparison stops before the CSeq number, which keeps rising from one round to the next.
    EXPECT_EQ(requests[1].substr(0, 55), "SETUP rtsp://127.0.0.1/live.sdp/track1 RTSP/1.0\r\nCSeq: ");
    // A Content-Length header, even with 0, is enough for the size to be filled in; without the
    // header it stays 0.
    EXPECT_EQ(context_->streamInfo.width, withLengthZero ? 722 : 0);
    EXPECT_EQ(context_->streamInfo.height, withLengthZero ? 482 : 0);
  }
}

TEST_F(RtspConnect, SelectedStreamPath) {
  // Picks the second entry of rtspPaths, "live2.sdp", for the request.
  context_->videoStream = 1;
  ASSERT_EQ(ipcam::ConnectRtsp(context_.get(), 0), 0);
  EXPECT_EQ(responder_.Requests()[0].substr(0, 42), "DESCRIBE rtsp://127.0.0.1/live2.sdp RTSP/1");
}

TEST_F(RtspConnect, AudioAndStopTouchNoSocket) {
  // With 1 as its second argument ConnectRtsp reports success without connecting, since one RTSP
  // session carries both video and audio.
  EXPECT_EQ(ipcam::ConnectRtsp(context_.get(), 1), 0);
  context_->sessionRunning = 0;
  EXPECT_EQ(ipcam::ConnectRtsp(context_.get(), 0), IPCAM_IS_OVER);
  EXPECT_EQ(context_->status, IPCAM_IS_OVER);
  EXPECT_EQ(context_->rtspSocket, -1);
  // Gives a connection made by mistake time to show up in the responder's count.
  platform::SleepMs(50);
  EXPECT_EQ(responder_.Connections(), 0);
  // No request was built, so no sequence number was used up.
  EXPECT_EQ(context_->rtspCSeq, 0);
}

TEST_F(RtspConnect, NoServer) {
  // The fixture's responder isn't needed here. TearDown stops it a second time.
  responder_.Stop();
  testsupport::RefusingPort refusing;
  context_->rtspPort = refusing.Port();
  EXPECT_EQ(ipcam::ConnectRtsp(context_.get(), 0), IPCAM_VIDEO_CONNECT_ER);
  EXPECT_EQ(context_->rtspSocket, -1);
  EXPECT_EQ(ipcam::TeardownAndClose(nullptr), -1);
  // A context without a socket still counts as closed successfully; only a null pointer gives -1.
  EXPECT_EQ(ipcam::TeardownAndClose(context_.get()), 0);
}

// The responder also serves on one of an emulated device's extra ports.
TEST(RtspResponderOnDevice, ServesAnExtraPort) {
  emu::Device device(emu::Family::kNetwork);
  ASSERT_TRUE(device.Start());
  emu::RtspResponder responder;
  const uint16_t port = responder.AttachTo(device);
  // Port 0 would mean that the responder could not be attached.
  ASSERT_NE(port, 0);
  IPCamContext context("127.0.0.1", device.Port(), "", "", 1, IPCAM_PROTOCOL_RTSP);
  context.sessionRunning = 1;
  context.rtspPort = port;
  CopyText(context.rtspPaths[0], kRtspPathSize, "live.sdp");
  EXPECT_EQ(ipcam::ConnectRtsp(&context, 0), 0);
  // The same four requests as on the responder's own port: DESCRIBE, two SETUPs and PLAY.
  EXPECT_EQ(responder.Requests().size(), 4u);
  // The client closes first, while the device is still there to receive the TEARDOWN.
  ipcam::TeardownAndClose(&context);
  device.Stop();
}

}  // namespace
