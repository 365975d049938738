// The stream readers over real sockets, against the device emulator on
// 127.0.0.1: real MPEG-4 and JPEG payloads, the own video port's
// credentials block, and the emulator's stream faults.

#include <gtest/gtest.h>

#include <cstdio>

#include "camera/JpegStream.h"
#include "camera/KovaStream.h"
#include "camera/NameResolution.h"
#include "camera/PacketStream.h"
#include "camera/SocketHelpers.h"
#include "StreamTestSupport.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/Media.h"
#include "tools/emulator/StreamOptions.h"

namespace {

using namespace streamtest;

// Runs a device emulator and connects the context from the base fixture to it. Tests with a table
// of cases call SetUp and TearDown themselves for each row, in addition to the calls by the
// framework, so both have to work when repeated: SetUp replaces the context and the records, and
// TearDown may meet closed sockets and a stopped device.
class StreamEmulatorTest : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    // The base SetUp has just reset the configuration and turned this off, so the settings here
    // must come after it.
    ipcam::UsePCTime = true;
    ipcam::Get_Timeout = 1500;
    context->videoReader = &ipcam::ReadFramedVideo;
    context->audioReader = &ipcam::ReadFramedAudio;
  }
  void TearDown() override {
    // The client sockets are closed before the device stops, and the base TearDown comes last
    // because it resets the configuration.
    ipcam::CloseSocket(&context->videoSocket);
    ipcam::CloseSocket(&context->audioSocket);
    if (device) device->Stop();
    StreamFixture::TearDown();
  }

  // The account must equal the user and password the base fixture gives its context, since the
  // token built here is checked against it. The port is read after Start has succeeded. As ASSERT
  // leaves only this helper, a failed start does not by itself end the calling test.
  void StartDevice(emu::Family family, const emu::StreamOptions& options) {
    device = std::make_unique<emu::Device>(family);
    device->SetAccount("user", "secret");
    emu::SetStreamOptions(*device, options);
    ASSERT_TRUE(device->Start());
    context->httpPort = device->Port();
    ipcam::BuildCredentialToken(context.get());
  }

  // Opens GetStream.cgi for video or audio and reads past the reply header.
  void OpenGetStream(bool video) {
    std::atomic<int>* socket = video ? &context->videoSocket : &context->audioSocket;
    ASSERT_EQ(ipcam::ConnectTcp(socket, "127.0.0.1", device->Port()), 1);
    char request[512];
    const int n = std::snprintf(request, sizeof request, "GET /GetStream.cgi?%s=0 HTTP/1.1\r\nAuthorization:Basic %s\r\n\r\n",
                                video ? "Video" : "Audio", context->AuthToken().c_str());
    ASSERT_EQ(ipcam::SendAll(socket->load(), request, static_cast<uint32_t>(n), 1000), n);
    // One byte more than is read, so the text stays terminated for strstr even when the reply
    // fills all 512 bytes.
    char reply[513] = {};
    ASSERT_GT(ipcam::ReadHeader(socket->load(), reply, 512, 1000), 0);
    ASSERT_NE(std::strstr(reply, " 200 "), nullptr) << reply;
  }

  // Calls the reader in a handler slot (as the session does, so that a
  // reader's hand-over to another takes effect) until it fails or `count`
  // records of `type` have come.
  int ReadUntil(std::atomic<IPCamStreamReader>& slot, uint32_t type, size_t count, int limit = 400) {
    int r = 0;
    while (limit-- > 0 && OfType(type).size() < count) {
      // The slot is loaded anew for each call; a reader kept in a local variable would miss a
      // hand-over.
      r = slot.load()(context.get());
      if (r != 0 && r != IPCAM_VIDEO_LOSS) return r;
    }
    return r;
  }

  std::unique_ptr<emu::Device> device;
};

TEST_F(StreamEmulatorTest, GetStreamDeliversDecodableVideoInEitherFraming) {
  struct Case {
    const char* framing;
    const char* codec;
  } cases[] = {{"kova", "mpeg4"}, {"packet", "mpeg4"}, {"kova", "jpeg"}, {"packet", "jpeg"}};
  for (const auto& c : cases) {
    SetUp();
    emu::StreamOptions o;
    o.framing = c.framing;
    o.codec = c.codec;
    o.intervalMs = 5;
    o.gop = 4;
    StartDevice(emu::Family::kNetwork, o);
    OpenGetStream(true);
    // JPEG streams have no predicted pictures, so the count is 0 for them and the next line does
    // the reading. For MPEG-4, four predicted pictures and two key frames together reach past the
    // first group of four.
    ASSERT_EQ(ReadUntil(context->videoReader, IPCAM_FRAME_P, std::string(c.codec) == "jpeg" ? 0 : 4), 0);
    ASSERT_EQ(ReadUntil(context->videoReader, IPCAM_FRAME_I, 2), 0) << c.framing << " " << c.codec;

    const IPCamStreamInfo info = LastInfo();
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 288);
    EXPECT_EQ(info.videoCodec, std::string(c.codec) == "jpeg" ? IPCAM_CODEC_JPEG : IPCAM_CODEC_MPEG4);
    std::optional<emu::DecodedPicture> picture;
    if (std::string(c.codec) == "jpeg") {
      const Bytes jpeg = OfType(IPCAM_FRAME_I)[0].payload;
      picture = emu::DecodeJpeg(jpeg.data(), jpeg.size());
    } else {
      std::vector<Bytes> frames;
      for (const auto& r : records)
        if (r.type == IPCAM_FRAME_I || r.type == IPCAM_FRAME_P) frames.push_back(r.payload);
      // The first frame must start with the configuration start code and end with the closing code
      // F8, which shows that neither end was cut off in either framing.
      EXPECT_EQ(Bytes(frames[0].begin(), frames[0].begin() + 4), (Bytes{0, 0, 1, 0xB0}));
      EXPECT_EQ(Bytes(frames[0].end() - 4, frames[0].end()), (Bytes{0, 0, 1, 0xF8}));
      picture = emu::DecodeMpeg4(frames);
    }
    ASSERT_TRUE(picture) << c.framing << " " << c.codec;
    EXPECT_EQ(picture->width, 352);
    EXPECT_LT(picture->left.r, 40);  // the grey ramp: dark on the left, light on the right
    EXPECT_GT(picture->right.r, 215);
    TearDown();
  }
}

TEST_F(StreamEmulatorTest, EventsOverPackets) {
  emu::StreamOptions o;
  o.framing = "packet";
  o.intervalMs = 5;
  o.motionEvery = 3;
  o.input = 2;
  o.videoLossMask = 1;
  o.lossAfter = 2;
  StartDevice(emu::Family::kNetwork, o);
  OpenGetStream(true);
  int r = 0, losses = 0;
  // The loop is written out here because ReadUntil passes over loss results without counting them.
  for (int i = 0; i < 200 && OfType(IPCAM_FRAME_MOTION).size() < 2; ++i) {
    r = context->videoReader.load()(context.get());
    if (r == IPCAM_VIDEO_LOSS) ++losses;
    if (r != 0 && r != IPCAM_VIDEO_LOSS) break;
  }
  EXPECT_EQ(r, 0);
  EXPECT_GE(losses, 1);
  EXPECT_EQ(context->videoLoss.load(), 0);  // frames came again
  ASSERT_GE(OfType(IPCAM_FRAME_INPUT).size(), 1u);
  EXPECT_EQ(OfType(IPCAM_FRAME_INPUT)[0].payload, Bytes{2});
  // Motion is reported as changes: 1 when it begins and 0 when it ends, so two records cover one
  // full turn.
  EXPECT_EQ(OfType(IPCAM_FRAME_MOTION)[0].payload, Bytes{1});
  EXPECT_EQ(OfType(IPCAM_FRAME_MOTION)[1].payload, Bytes{0});
}

TEST_F(StreamEmulatorTest, StreamFaultsBreakTheStream) {
  // The two check rows mark a boundary: a wrong check sum breaks the stream at firmware 1.06 but
  // is accepted at 1.05, where the expected result is 0 after all twenty reads.
  struct Case {
    const char* framing;
    const char* fault;
    double firmware;
    int expected;
  } cases[] = {
      {"kova", "cut", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER},     {"kova", "garbage", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER},
      {"kova", "magic", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER},   {"kova", "length", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER},
      {"kova", "silence", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER}, {"kova", "check", 1.06, IPCAM_CHECK_SUM_IS_ER},
      {"kova", "check", 1.05, 0},                            {"packet", "cut", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER},
      {"packet", "magic", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER},  {"packet", "length", 2.0, IPCAM_VIDEO_GETFRAME_IS_ER},
  };
  for (const auto& c : cases) {
    SetUp();
    // This has to follow SetUp, which sets 1500 again for each row.
    ipcam::Get_Timeout = 800;  // the silence case waits for it twice
    context->firmwareVersion = c.firmware;
    emu::StreamOptions o;
    o.framing = c.framing;
    o.fault = c.fault;
    // Two frames go out intact before the fault, so at least one key frame must have been recorded
    // by the time the stream breaks.
    o.faultAfter = 2;
    o.gop = 2;
    o.intervalMs = 5;
    StartDevice(emu::Family::kNetwork, o);
    OpenGetStream(true);
    int r = 0;
    for (int i = 0; i < 20 && r == 0; ++i) r = context->videoReader.load()(context.get());
    EXPECT_EQ(r == 0 ? 0 : r, c.expected) << c.framing << " " << c.fault;
    // A late magic leaves the connection for the session to close.
    if (c.expected != 0 && std::string(c.fault) != "silence") {
      EXPECT_EQ(context->videoSocket.load(), -1) << c.fault;
    }
    EXPECT_FALSE(OfType(IPCAM_FRAME_I).empty()) << c.fault;  // the frames before it came through
    TearDown();
  }
}

// Connects twice to the same device, first with the right token and then with a wrong one, and
// checks both the reader's result and the device's own counters.
TEST_F(StreamEmulatorTest, OwnVideoPortWantsTheCredentialsBlock) {
  emu::StreamOptions o;
  o.intervalMs = 5;
  StartDevice(emu::Family::kNetwork, o);
  for (bool right : {true, false}) {
    ASSERT_EQ(ipcam::ConnectTcp(&context->videoSocket, "127.0.0.1", emu::OwnVideoPort(*device)), 1);
    // The block has a fixed size of 64 bytes: the token stands at its start and zeros fill the
    // rest.
    uint8_t block[64] = {};
    const std::string token = right ? context->AuthToken() : ipcam::Base64Encode("user:wrong", 10);
    std::memcpy(block, token.data(), token.size());
    ASSERT_EQ(ipcam::SendAll(context->videoSocket.load(), block, sizeof block, 1000), 64);
    context->magicFirst = 1;
    // Records of the first connection are still in the list, so the target is one more than is
    // there now. A fixed count of 1 would let the refused connection succeed without reading.
    const int r = ReadUntil(context->videoReader, IPCAM_FRAME_I, OfType(IPCAM_FRAME_I).size() + 1);
    EXPECT_EQ(r, right ? 0 : IPCAM_VIDEO_GETFRAME_IS_ER);
    ipcam::CloseSocket(&context->videoSocket);
  }
  EXPECT_EQ(device->Setting("stream.blocksAccepted"), "1");
  EXPECT_EQ(device->Setting("stream.blocksRefused"), "1");
}

// Below firmware 1.04 the audio comes as plain blocks of 20500 bytes at 48000 Hz; the other two
// rows expect 320 bytes at 8000 Hz. The context and the emulator must be given the same firmware,
// or they would disagree on the format.
TEST_F(StreamEmulatorTest, AudioInBothFramingsAndPlainBlocks) {
  struct Case {
    const char* framing;
    double firmware;
    // A length of 0 means that the announced block length is not compared.
    int32_t blockLength;
  } cases[] = {{"kova", 2.0, 320}, {"packet", 2.0, 0}, {"kova", 1.03, 20500}};
  for (const auto& c : cases) {
    SetUp();
    context->firmwareVersion = c.firmware;
    emu::StreamOptions o;
    o.framing = c.framing;
    o.firmware = c.firmware;
    StartDevice(emu::Family::kNetwork, o);
    OpenGetStream(false);
    ASSERT_EQ(ReadUntil(context->audioReader, IPCAM_FRAME_AUDIO, 2), 0) << c.framing << c.firmware;
    const Bytes block = OfType(IPCAM_FRAME_AUDIO)[0].payload;
    EXPECT_EQ(block.size(), c.firmware < 1.04 ? 20500u : 320u);
    // The tone starts at sample 0 and rises.
    EXPECT_EQ(block[0] | (block[1] << 8), 0);
    EXPECT_GT(static_cast<int16_t>(block[2] | (block[3] << 8)), 1000);
    const IPCamStreamInfo info = LastInfo();
    EXPECT_EQ(info.sampleRate, c.firmware < 1.04 ? 48000 : 8000);
    if (c.blockLength) {
      EXPECT_EQ(info.audioBlockLength, c.blockLength);
    }
    TearDown();
  }
}

TEST_F(StreamEmulatorTest, PictureStreamAndPcmOfTheMyselfFamily) {
  emu::StreamOptions o;
  o.intervalMs = 5;
  o.motionEvery = 2;
  StartDevice(emu::Family::kMyself, o);
  context->videoReader = &ipcam::ReadPictureStream;
  context->audioReader = &ipcam::ReadPcmAudio;
  // The second argument picks the stream: 0 connects video and 1 connects audio.
  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 0), 0);
  ASSERT_EQ(ReadUntil(context->videoReader, IPCAM_FRAME_I, 3), 0);
  const Bytes jpeg = OfType(IPCAM_FRAME_I)[2].payload;
  auto picture = emu::DecodeJpeg(jpeg.data(), jpeg.size());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 352);
  EXPECT_EQ(LastInfo().width, 352);
  EXPECT_FALSE(OfType(IPCAM_FRAME_MOTION).empty());
  const emu::Request request = device->RequestsFor("GetData.cgi").at(0);
  // The context has not been told that streams need credentials, so none may be sent.
  EXPECT_EQ(request.raw.find("Authorization"), std::string::npos);
  EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(device->Port()));

  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 1), 0);
  ASSERT_EQ(ReadUntil(context->audioReader, IPCAM_FRAME_AUDIO, 2), 0);
  const Bytes pcm = OfType(IPCAM_FRAME_AUDIO)[0].payload;
  ASSERT_EQ(pcm.size(), 2000u);
  // Right behind the 256-byte reply: the first samples of the tone.
  EXPECT_EQ(pcm[0] | (pcm[1] << 8), 0);
  EXPECT_GT(static_cast<int16_t>(pcm[2] | (pcm[3] << 8)), 1000);
  EXPECT_EQ(LastInfo().sampleRate, 8000);
}

TEST_F(StreamEmulatorTest, PictureStreamStartsAfreshAfterADropInMidPicture) {
  emu::StreamOptions o;
  o.intervalMs = 5;
  o.fault = "cut";  // half of the fourth picture, then the device closes
  StartDevice(emu::Family::kMyself, o);
  context->videoReader = &ipcam::ReadPictureStream;
  ASSERT_EQ(ipcam::ConnectPictureStream(context.get(), 0), 0);
  ASSERT_EQ(ReadUntil(context->videoReader, IPCAM_FRAME_I, 10), IPCAM_VIDEO_GETFRAME_IS_ER);
  // The half picture must not appear as a record.
  ASSERT_EQ(OfType(IPCAM_FRAME_I).size(), 3u);
  const Bytes whole = OfType(IPCAM_FRAME_I)[0].payload;

  // The half picture left from the dropped connection is not glued to the
  // first one of the next.
  ASSERT_EQ(ipcam::ConnectPictureStream(context.get(), 0), 0);
  // The three pictures of the first connection still count, so 4 asks for one new picture, found
  // at index 3.
  ASSERT_EQ(ReadUntil(context->videoReader, IPCAM_FRAME_I, 4), 0);
  const Bytes next = OfType(IPCAM_FRAME_I)[3].payload;
  // Comparing inside EXPECT_TRUE keeps a failure short, printing two sizes instead of two whole
  // pictures.
  EXPECT_TRUE(next == whole) << next.size() << " bytes where the picture has " << whole.size();
}

TEST_F(StreamEmulatorTest, PictureStreamCredentials) {
  emu::StreamOptions o;
  o.dataNeedsAuth = true;
  StartDevice(emu::Family::kMyself, o);
  // A whole 401 reply is a refused connection; only a reply cut inside its
  // header is taken for refused credentials.
  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 0), IPCAM_VIDEO_CONNECT_ER);
  EXPECT_EQ(context->videoSocket.load(), -1);
  device->GetFaults().dropMidReply = true;
  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 0), IPCAM_USER_OR_PASSWD_IS_ER);
  EXPECT_EQ(context->videoSocket.load(), -1);
  device->GetFaults().dropMidReply = false;
  // The same refusal has its own result code on the audio side.
  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 1), IPCAM_AUDIO_SOCKET_IS_ER);
  // From here on the requests carry the Authorization header, and the device that refused them
  // before accepts them.
  context->streamNeedsAuth = 1;
  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 0), 0);
  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 1), 0);
  EXPECT_EQ(ipcam::ConnectPictureStream(context.get(), 7), 0);
  EXPECT_NE(device->RequestsFor("GetAudioData.cgi").back().raw.find("Authorization:Basic "), std::string::npos);
  EXPECT_EQ(device->RequestsFor("GetAudioData.cgi").back().Header("Host"), "127.0.0.1:" + std::to_string(device->Port()));
}

}  // namespace
