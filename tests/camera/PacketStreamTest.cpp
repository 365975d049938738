/*
 * Drives the readers for the "3297" packet format with packets built in memory and checks results,
 * records and context. A read normally handles one packet and then takes the magic of the next,
 * and the packet's records are handed on only when that magic has come, so most scripts end in a
 * bare "3297". The packet type decides what happens: pictures and audio become records, status
 * packets change state in the context, and other types are skipped by their length. A KOVA or KVAD
 * magic at the start hands the stream to the framed readers.
 */
#include "camera/PacketStream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "camera/KovaStream.h"
#include "StreamTestSupport.h"

namespace {

using namespace streamtest;
using emu::Packet;
using emu::PacketHead;

// Types in use: 0 information, 1 key frame, 2 P, 3 B, 4 JPEG, 5 audio, 6 motion, 7 input, 8 video
// loss, 9 users. Others are passed over.
PacketHead Head(uint8_t type, uint32_t seconds = 1000, uint32_t ms = 0) {
  PacketHead p;
  p.type = type;
  p.seconds = seconds;
  p.milliseconds = ms;
  return p;
}

class PacketVideoTest : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    // Starts from the packet reader, so that the switch to the framed reader is visible as a
    // change.
    context->videoReader = &ipcam::ReadPacketVideo;
  }
  int Read(ipcam::ByteSource& source) { return ipcam::ReadPacketVideoFrom(context.get(), source); }
};

TEST_F(PacketVideoTest, InformationThenFramesOfEveryKind) {
  emu::PacketInfo info;
  info.timeZoneMinutes = 480;
  info.maxUsers = 4;
  info.width = 640;
  info.height = 480;
  info.frameRate = 30;
  info.negativeHeight = true;
  const Bytes jpeg = {0xFF, 0xD8, 5, 6, 0xFF, 0xD9};
  ScriptedSource s;
  s.Add(Packet(Head(0, 70000, 1), emu::InfoSubHeader(info)));
  s.Add(Packet(Head(1, 70000, 2), Filler(100)));
  s.Add(Packet(Head(2, 70000, 3), Filler(40, 2)));
  s.Add(Packet(Head(3, 70000, 4), Filler(40, 3)));
  s.Add(Packet(Head(4, 70000, 5), jpeg)).Add("3297");
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Read(s), 0) << i;

  ASSERT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_INFO, IPCAM_FRAME_I, IPCAM_FRAME_P, IPCAM_FRAME_B,
                                            IPCAM_FRAME_I}));
  const IPCamStreamInfo i = LastInfo();
  EXPECT_EQ(i.model, 0x17);
  EXPECT_EQ(i.videoCodec, IPCAM_CODEC_MPEG4);
  EXPECT_EQ(i.width, 640);
  EXPECT_EQ(i.height, -480);
  EXPECT_EQ(i.frameRate, 30.0);
  EXPECT_EQ(i.audioCodec, -1);  // left as it was
  EXPECT_EQ(context->timeZoneMinutes, 480);
  EXPECT_EQ(context->maxUsers.load(), 4);
  EXPECT_EQ(records[0].time, HeaderTime(70000, 1, 0));  // the zone applies from the next packet on
  EXPECT_EQ(records[1].time, HeaderTime(70000, 2, 480));
  EXPECT_EQ(records[1].payload, WithEndCode(Filler(100)));
  // A JPEG is delivered here exactly as sent, while the other pictures get an end code.
  EXPECT_EQ(records[4].payload, jpeg);
  // No restart records and the connection-start mark stays.
  EXPECT_EQ(context->connectionStart.load(), 1);
}

TEST_F(PacketVideoTest, SameRecordsWhateverHowTheBytesAreSplit) {
  PacketHead extended = Head(2, 1000, 40);
  // The plain header has 20 bytes; 24 announces 4 more before the payload. A reader that ignored
  // the field would take them as picture data and lose its place.
  extended.headerLength = 24;
  Bytes stream;
  emu::Append(&stream, Packet(Head(1), Filler(300)));
  emu::Append(&stream, Packet(extended, Filler(30)));
  emu::Append(&stream, Packet(Head(6), emu::MotionSubHeader(1)));
  emu::Append(&stream, Packet(Head(3, 1000, 80), Filler(20)));
  emu::Append(&stream, Text("3297"));
  // With chunks of 1, 3, 8 or 21 bytes the breaks fall inside magic, header, extension and
  // payload, and the records must stay the same.
  for (size_t chunk : {0, 1, 3, 8, 21}) {
    SetUp();
    ipcam::MemoryByteSource s(stream.data(), stream.size(), chunk);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Read(s), 0) << chunk;
    EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_I, IPCAM_FRAME_P, IPCAM_FRAME_MOTION, IPCAM_FRAME_B}))
        << chunk;
    EXPECT_EQ(records[1].payload, WithEndCode(Filler(30)));  // the 4 extension bytes skipped
  }
}

// Once the position is in doubt the reader does not search for the next magic: the first read
// fails, sets magicFirst and delivers no picture, even where the packet itself was whole.
TEST_F(PacketVideoTest, LostPositionFailsTheStream) {
  PacketHead tooLong = Head(1);
  tooLong.lengthField = 2048001;
  PacketHead shortHeader = Head(1);
  shortHeader.headerLength = 19;
  std::vector<std::pair<std::string, Bytes>> cases = {
      {"wrong magic", Packet(Head(1), Filler(8))},
      {"over-long length", Packet(tooLong, {})},
      {"header length 19", Packet(shortHeader, Filler(8))},
      {"frame magic after a packet", Packet(Head(1), Filler(8))},
      {"short payload", Packet(Head(1), Filler(80))},
      {"unknown type cut short", Packet(Head(12), Filler(80))},
  };
  // Turns the magic "3297" into "3298".
  cases[0].second[3] = '8';
  emu::Append(&cases[3].second, Text("KOVA"));
  // Leaves 75 of 80 payload bytes. The "3297" added in the loop brings this to 79, still one
  // short, so the packet can never be completed by it.
  cases[4].second.resize(cases[4].second.size() - 5);
  cases[5].second.resize(cases[5].second.size() - 5);
  // Marker values 0 to 6 are all refused.
  for (int marker = 0; marker < 7; ++marker) {
    PacketHead p = Head(1);
    p.clearMarker = marker;
    cases.push_back({"marker " + std::to_string(marker), Packet(p, Filler(8))});
  }
  for (auto& [name, bytes] : cases) {
    SetUp();
    // Motion is on beforehand, so the failure has to produce exactly one record, the one that
    // turns it off.
    context->motionState = 2;
    emu::Append(&bytes, Text("3297"));
    ipcam::MemoryByteSource s(bytes.data(), bytes.size());
    EXPECT_EQ(Read(s), IPCAM_VIDEO_GETFRAME_IS_ER) << name;
    EXPECT_EQ(context->magicFirst, 1) << name;
    EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_MOTION})) << name;  // turned off
  }
}

// Length 0 makes a packet a keep-alive whatever its type, here 6, so no motion is reported. The P
// frame right after it is dropped, and the key frame opens the way for the next P frame.
TEST_F(PacketVideoTest, KeepAliveOfAnyTypeMakesTheReaderWaitForAKeyFrame) {
  PacketHead keepAlive = Head(6);
  keepAlive.lengthField = 0;
  ScriptedSource s;
  s.Add(Packet(keepAlive, {}));
  s.Add(Packet(Head(2), Filler(10)));
  s.Add(Packet(Head(1), Filler(10)));
  s.Add(Packet(Head(2), Filler(10))).Add("3297");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Read(s), 0);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_I, IPCAM_FRAME_P}));
}

// The picture lacks its FF D9 end and is dropped, but it still clears waitKeyFrame, so the P frame
// behind it is delivered.
TEST_F(PacketVideoTest, JpegMustBeWholeButAlwaysEndsTheWait) {
  context->waitKeyFrame = 1;
  ScriptedSource s;
  s.Add(Packet(Head(4), Bytes{0xFF, 0xD8, 1, 2, 3, 4}));
  s.Add(Packet(Head(2), Filler(10))).Add("3297");
  ASSERT_EQ(Read(s), 0);
  EXPECT_EQ(context->waitKeyFrame, 0);
  ASSERT_EQ(Read(s), 0);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_P}));
}

// Bit n of the mask stands for stream n: 0x0001 hits stream 0 and 0x8000 stream 15. Streams -1, 16
// and 40 have no bit, so even 0xFFFF reports no loss for them.
TEST_F(PacketVideoTest, VideoLossOfTheSelectedStream) {
  struct Case {
    int32_t stream;
    uint16_t mask;
    int expected;
  } cases[] = {{0, 0x0001, IPCAM_VIDEO_LOSS}, {1, 0x0001, 0}, {15, 0x8000, IPCAM_VIDEO_LOSS},
               {16, 0xFFFF, 0},  {-1, 0xFFFF, 0}, {40, 0xFFFF, 0}};
  for (const auto& c : cases) {
    SetUp();
    context->videoStream = c.stream;
    ScriptedSource s;
    s.Add(Packet(Head(8), emu::VideoLossSubHeader(c.mask))).Add("3297");
    EXPECT_EQ(Read(s), c.expected) << c.stream;
    EXPECT_EQ(context->videoLoss.load(), c.expected ? 1 : 0);
  }

  // While the loss lasts, a quiet stream keeps reporting it until a frame comes.
  SetUp();
  // The first read reports the loss without waiting for the next magic, which leaves one wait each
  // for the second and third. The fourth takes the P frame, which clears the loss though its own
  // magic is late, and the fifth fails as that magic never comes.
  ScriptedSource s;
  s.Add(Packet(Head(8), emu::VideoLossSubHeader(1))).Wait().Wait();
  s.Add(Packet(Head(2), Filler(10))).Wait();
  EXPECT_EQ(Read(s), IPCAM_VIDEO_LOSS);
  EXPECT_EQ(Read(s), IPCAM_VIDEO_LOSS);
  EXPECT_EQ(Read(s), IPCAM_VIDEO_LOSS);
  EXPECT_EQ(Read(s), 0);  // the frame packet: loss over (its magic is late)
  EXPECT_EQ(context->videoLoss.load(), 0);
  EXPECT_EQ(Read(s), IPCAM_VIDEO_GETFRAME_IS_ER);
}

// As many users as allowed is fine, one more is not: with a limit of 2, 2 passes and 3 gives
// IPCAM_IS_FULL. Without an information packet the limit is 0, so a single user is too many.
TEST_F(PacketVideoTest, MoreUsersThanTheDeviceAllows) {
  emu::PacketInfo info;
  info.maxUsers = 2;
  struct Case {
    bool withInfo;
    uint8_t users;
    int expected;
  } cases[] = {{true, 2, 0}, {true, 3, IPCAM_IS_FULL}, {false, 1, IPCAM_IS_FULL}, {false, 0, 0}};
  for (const auto& c : cases) {
    SetUp();
    ScriptedSource s;
    if (c.withInfo) s.Add(Packet(Head(0), emu::InfoSubHeader(info)));
    s.Add(Packet(Head(9), emu::UsersSubHeader(c.users))).Add("3297");
    if (c.withInfo) {
      ASSERT_EQ(Read(s), 0);
    }
    EXPECT_EQ(Read(s), c.expected) << int(c.users);
    // A full device ends the connection, so the next read must expect the magic at the start of a
    // new one.
    EXPECT_EQ(context->magicFirst, c.expected ? 1 : 0);
  }
}

// Input packets set or clear one bit, and input 2 is bit 2, hence the value 4. Each gives a record
// even if nothing changed, and the number 9 leaves the bits alone. Motion is reported on change
// only, and goes off at once, without the one-second hold of the KOVA format.
TEST_F(PacketVideoTest, InputAndMotionPackets) {
  ScriptedSource s;
  s.Add(Packet(Head(7), emu::InputSubHeader(2, 1)));
  s.Add(Packet(Head(7), emu::InputSubHeader(2, 1)));
  s.Add(Packet(Head(7), emu::InputSubHeader(9, 1)));  // no such input
  s.Add(Packet(Head(7), emu::InputSubHeader(2, 0)));
  s.Add(Packet(Head(6, 1001), emu::MotionSubHeader(1)));
  s.Add(Packet(Head(6, 1002), emu::MotionSubHeader(1)));
  s.Add(Packet(Head(6, 1003), emu::MotionSubHeader(0))).Add("3297");
  for (int i = 0; i < 7; ++i) ASSERT_EQ(Read(s), 0);
  std::vector<Bytes> inputs;
  for (const auto& r : OfType(IPCAM_FRAME_INPUT)) inputs.push_back(r.payload);
  EXPECT_EQ(inputs, (std::vector<Bytes>{{4}, {4}, {4}, {0}}));
  auto motion = OfType(IPCAM_FRAME_MOTION);
  ASSERT_EQ(motion.size(), 2u);
  EXPECT_EQ(motion[0].payload, Bytes{1});
  EXPECT_EQ(motion[1].payload, Bytes{0});
  EXPECT_EQ(motion[1].time, HeaderTime(1003, 0));
}

TEST_F(PacketVideoTest, ShortSubHeaderStaysInsideItsPacket) {
  // A motion packet whose payload holds only 2 of its 6 bytes: the reader
  // must not take the next packet's magic and header as the rest.
  ScriptedSource s;
  // The bytes that are there still count: the leading 1 turns motion on.
  s.Add(Packet(Head(6), Bytes{1, 0}));
  s.Add(Packet(Head(1), Filler(10))).Add("3297");
  ASSERT_EQ(Read(s), 0);
  // The key frame comes out whole only if the short packet ended at its own length.
  ASSERT_EQ(Read(s), 0);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_MOTION, IPCAM_FRAME_I}));
}

TEST_F(PacketVideoTest, SkippedPayloads) {
  // Audio on the video connection and unknown types are passed over.
  ScriptedSource s;
  s.Add(Packet(Head(5), Filler(50))).Add(Packet(Head(200), Filler(50))).Add(Packet(Head(16), Filler(50)));
  s.Add(Packet(Head(1), Filler(10))).Add("3297");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Read(s), 0);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_I}));

  // A padding packet cut short is tolerated once, but the connection that
  // lost its place is dropped: what follows is never read as a packet.
  SetUp();
  // Leaves 30 of the 50 padding bytes.
  Bytes cut = Packet(Head(16), Filler(50));
  cut.resize(cut.size() - 20);
  // A real descriptor, so that dropping the connection shows as videoSocket going to -1.
  context->videoSocket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(context->videoSocket.load(), 0);
  ScriptedSource t;
  // After the time-out come just the 20 bytes that were missing and then a good packet, which
  // would tempt a reader to carry on. The second read has to fail all the same.
  t.Add(cut).Wait().Add(Filler(20)).Add(Packet(Head(1), Filler(10)));
  EXPECT_EQ(Read(t), 0);
  EXPECT_EQ(context->videoSocket.load(), -1);
  EXPECT_EQ(Read(t), IPCAM_VIDEO_GETFRAME_IS_ER);
}

TEST_F(PacketVideoTest, TimeOutsAtTheMagic) {
  ScriptedSource quiet;
  quiet.Wait();
  EXPECT_EQ(Read(quiet), IPCAM_IS_FULL);

  SetUp();
  ScriptedSource late;
  // One wait for each read: the first drops the record, the second breaks the stream. The change
  // of motionState stays even though its record is gone.
  late.Add(Packet(Head(6), emu::MotionSubHeader(1))).Wait().Wait();
  EXPECT_EQ(Read(late), 0);  // the motion record is dropped with its packet
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(context->motionState, 1);
  EXPECT_EQ(Read(late), IPCAM_VIDEO_GETFRAME_IS_ER);
}

// The reverse of the switch to packets: the KOVA magic stores the framed reader in the context,
// and the same call delivers the frame.
TEST_F(PacketVideoTest, FrameMagicHandsTheStreamBack) {
  emu::KovaVideo v;
  ScriptedSource s;
  s.Add(emu::KovaFrame(v, Filler(16))).Add("KOVA");
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(context->videoReader.load(), &ipcam::ReadFramedVideo);
  EXPECT_EQ(OfType(IPCAM_FRAME_I).size(), 1u);
}

class PacketAudioTest : public StreamFixture {
 protected:
  int Read(ipcam::ByteSource& source) { return ipcam::ReadPacketAudioFrom(context.get(), source); }
};

// Codec indexes 0 to 2 become 0, 3 and 4 become 5, 5 becomes 6 and the unknown 77 becomes -1. Rate
// indexes 0 to 5 run from 8000 to 48000, and 9 also gives 48000. Only channel index 2 gives 1.
TEST_F(PacketAudioTest, InformationAndAudio) {
  struct Case {
    int codecIndex, channelIndex, rateIndex;
    int32_t codec, channels, rate;
  } cases[] = {{0, 0, 0, 0, 0, 8000},      {2, 1, 1, 0, 0, 16000}, {3, 2, 2, 5, 1, 22050},
               {4, 0, 3, 5, 0, 32000},     {5, 2, 4, 6, 1, 44100}, {1, 0, 5, 0, 0, 48000},
               {77, 0, 9, -1, 0, 48000}};
  for (const auto& c : cases) {
    SetUp();
    emu::PacketInfo info;
    info.audioCodecIndex = c.codecIndex;
    info.channelIndex = c.channelIndex;
    info.sampleRateIndex = c.rateIndex;
    info.bitsPerSample = 8;
    ScriptedSource s;
    s.Add(Packet(Head(0), emu::InfoSubHeader(info))).Add(Packet(Head(5, 1000, 20), Filler(256)));
    // A picture on the audio connection is passed over, so the third read succeeds without a
    // record.
    s.Add(Packet(Head(1), Filler(16))).Add("3297");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Read(s), 0);
    ASSERT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_INFO, IPCAM_FRAME_AUDIO})) << c.codecIndex;
    EXPECT_EQ(records[1].payload, Filler(256));
    EXPECT_EQ(records[1].time, HeaderTime(1000, 20));
    const IPCamStreamInfo i = LastInfo();
    EXPECT_EQ(i.audioCodec, c.codec) << c.codecIndex;
    EXPECT_EQ(i.audioChannels, c.channels);
    EXPECT_EQ(i.sampleRate, c.rate);
    EXPECT_EQ(i.bitsPerSample, 8);
    EXPECT_EQ(i.width, 0);  // video words left alone
  }
}

TEST_F(PacketAudioTest, FailuresAndHandOver) {
  PacketHead empty = Head(5);
  ScriptedSource a;
  // An audio packet without payload is an error here, whereas the video reader takes length 0 as a
  // keep-alive.
  a.Add(Packet(empty, {})).Add("3297");
  EXPECT_EQ(Read(a), IPCAM_AUDIO_GETFRAME_ER);
  EXPECT_EQ(context->audioRestart.load(), 1);

  SetUp();
  ScriptedSource late;
  // A late magic is milder: the result is 0, but the block is dropped and audioRestart set.
  late.Add(Packet(Head(5), Filler(20))).Wait();
  EXPECT_EQ(Read(late), 0);
  EXPECT_EQ(context->audioRestart.load(), 1);
  EXPECT_TRUE(records.empty());

  SetUp();
  ScriptedSource back;
  // A "KVAD" magic hands the connection to the framed audio reader, and the block is delivered in
  // the same call.
  back.Add(emu::KvadBlock({}, Filler(20))).Add("KVAD");
  EXPECT_EQ(Read(back), 0);
  EXPECT_EQ(context->audioReader.load(), &ipcam::ReadFramedAudio);
  EXPECT_EQ(OfType(IPCAM_FRAME_AUDIO).size(), 1u);
}

}  // namespace
