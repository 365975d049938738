/*
 * Feeds hand-built KOVA video and KVAD audio streams to the framed readers and checks the return
 * codes, the records that come out and the state left in the context. For a frame with a header
 * and payload, Read also consumes the four-byte magic that follows and delivers the frame only
 * once that magic has arrived, so streams that must deliver their last frame end in a bare magic.
 * The context carries marks such as magicFirst and waitKeyFrame from one read to the next, so the
 * order of reads matters, and SetUp is called again where a case needs a fresh context and no
 * records.
 */
#include "camera/KovaStream.h"

#include <gtest/gtest.h>

#include "camera/PacketStream.h"
#include "StreamTestSupport.h"

namespace {

using namespace streamtest;
using emu::KovaFrame;
using emu::KovaVideo;

KovaVideo At(uint32_t seconds, uint32_t ms = 0, int kind = 0) {
  KovaVideo v;
  v.seconds = seconds;
  v.milliseconds = ms;
  v.kind = kind;
  return v;
}

// Joins the parts in order into one buffer, since MemoryByteSource takes a single pointer and
// length.
Bytes Stream(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) emu::Append(&out, p);
  return out;
}

class KovaVideoTest : public StreamFixture {
 protected:
  // Passes the same context on each call, so a read sees the marks left by the one before. A
  // result of 0 means only that the stream can go on: the frame may have been dropped, which is
  // why the tests look at the records too.
  int Read(ipcam::ByteSource& source) { return ipcam::ReadFramedVideoFrom(context.get(), source); }
  // Reads until the source gives out; the results in order.
  std::vector<int> ReadAll(ipcam::ByteSource& source, int limit = 50) {
    std::vector<int> results;
    while (limit-- > 0) {
      results.push_back(Read(source));
      if (results.back() != 0) break;
    }
    return results;
  }
};

// The first key frame of a connection yields three records, restart, stream information and the
// picture, and clears connectionStart.
TEST_F(KovaVideoTest, KeyFrameComesWithRestartAndStreamInformation) {
  KovaVideo v = At(1700000000, 250);
  // The zone is subtracted from the header's time: with -120 minutes the expected time lies 120
  // minutes later than the seconds and milliseconds alone would give.
  v.timeZoneMinutes = -120;
  v.frameRate = 15;
  const Bytes payload = Filler(100);
  ScriptedSource s;
  s.Add(KovaFrame(v, payload)).Add("KOVA");
  EXPECT_EQ(Read(s), 0);

  ASSERT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_I}));
  // (minutes to 1970 + 120) x 1 min + seconds + milliseconds, in 100 ns units.
  const uint64_t expected = (194074560ULL + 120) * 600000000ULL + 1700000000ULL * 10000000ULL + 250ULL * 10000ULL;
  // Restart and information have no time of their own; they take that of the frame they announce.
  for (const auto& r : records) EXPECT_EQ(r.time, expected);
  // Video payloads are delivered with an end code added, so they are compared through WithEndCode
  // and not with the bytes sent.
  EXPECT_EQ(records[2].payload, WithEndCode(payload));
  const IPCamStreamInfo info = LastInfo();
  EXPECT_EQ(info.model, 0x17);
  EXPECT_EQ(info.videoCodec, IPCAM_CODEC_MPEG4);
  EXPECT_EQ(info.width, 352);
  EXPECT_EQ(info.height, 288);
  EXPECT_EQ(info.frameRate, 15.0);
  EXPECT_EQ(context->connectionStart.load(), 0);
  EXPECT_EQ(context->timeZoneMinutes, -120);
  EXPECT_EQ(context->lastFrameTime.Value(), expected);
}

// The source may hand out a magic, header or payload in pieces, and the reader has to gather them
// without changing what it reports.
TEST_F(KovaVideoTest, SameRecordsWhateverHowTheBytesAreSplit) {
  const Bytes stream = Stream({KovaFrame(At(100, 0, 0), Filler(300)), KovaFrame(At(100, 40, 2), Filler(50, 9)),
                               KovaFrame(At(100, 80, 1), Filler(70, 3)), Text("KOVA")});
  std::vector<uint32_t> first;
  // Small sizes put the breaks inside the fields: with 3, for instance, the first four-byte magic
  // arrives as 3 bytes and then 1.
  for (size_t chunk : {0, 1, 2, 3, 5, 7, 29}) {
    SetUp();
    ipcam::MemoryByteSource s(stream.data(), stream.size(), chunk);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Read(s), 0) << "chunk " << chunk;
    EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_I,
                                              IPCAM_FRAME_P, IPCAM_FRAME_B}))
        << "chunk " << chunk;
    // The last payload shows that the place in the stream was kept through all three frames, which
    // the record types alone would not.
    EXPECT_EQ(records.back().payload, WithEndCode(Filler(70, 3)));
  }
}

TEST_F(KovaVideoTest, JpegPicturesAreKeyFramesAndMustBeWhole) {
  const Bytes whole = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  // Has the same 7 bytes of length and the same FF D8 start as the whole picture, so that only the
  // missing FF D9 at the end can cause the drop.
  const Bytes cut = {0xFF, 0xD8, 1, 2, 3, 4, 5};
  for (int kind : {0, 1, 2}) {
    SetUp();
    KovaVideo v = At(100, 0, kind);
    v.media = 2;
    // Dated 40 ms after the first picture, so that a step back in time cannot be what drops it.
    KovaVideo later = At(100, 40, kind);
    later.media = 2;
    ScriptedSource s;
    s.Add(KovaFrame(v, whole)).Add(KovaFrame(later, cut)).Add("KOVA");
    EXPECT_EQ(Read(s), 0);
    EXPECT_EQ(Read(s), 0);
    auto pictures = OfType(IPCAM_FRAME_I);
    ASSERT_EQ(pictures.size(), 1u) << "kind " << kind;
    EXPECT_EQ(pictures[0].payload, WithEndCode(whole));
    EXPECT_EQ(LastInfo().videoCodec, IPCAM_CODEC_JPEG);
  }
}

// A keep-alive has no payload and its read does not take the next magic: it sets magicFirst, and
// the next read fetches the magic itself. It also sets waitKeyFrame, so the P frame at 101 s is
// dropped while the key frame at 102 s ends the wait and lets the P frame after it through.
TEST_F(KovaVideoTest, KeepAliveMakesTheReaderWaitForAKeyFrame) {
  ScriptedSource s;
  s.Add(KovaFrame(At(100), Filler(20))).Add(emu::KovaKeepAlive());
  s.Add(KovaFrame(At(101, 0, 2), Filler(20))).Add(emu::KovaKeepAlive());
  s.Add(KovaFrame(At(102, 0, 0), Filler(20, 4))).Add(KovaFrame(At(102, 40, 2), Filler(20, 5))).Add("KOVA");
  EXPECT_EQ(Read(s), 0);  // key frame; its next magic belongs to the keep-alive
  EXPECT_EQ(Read(s), 0);  // keep-alive
  EXPECT_EQ(context->magicFirst, 1);
  EXPECT_EQ(context->waitKeyFrame, 1);
  EXPECT_EQ(Read(s), 0);  // P frame: dropped
  EXPECT_EQ(Read(s), 0);  // keep-alive
  EXPECT_EQ(Read(s), 0);  // key frame
  EXPECT_EQ(Read(s), 0);  // P frame
  // The second key frame comes without restart and information, because the connection and the
  // picture's parameters are still the same.
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_I,
                                            IPCAM_FRAME_I, IPCAM_FRAME_P}));
}

TEST_F(KovaVideoTest, MediaTypeZeroIsAKeepAliveOnlyWithoutPayload) {
  KovaVideo v = At(100);
  v.media = 0;
  ScriptedSource a;
  // No magic is added after this frame, and the read still succeeds, as a keep-alive ends with its
  // own header.
  a.Add(KovaFrame(v, {}));
  EXPECT_EQ(Read(a), 0);
  EXPECT_EQ(context->magicFirst, 1);

  SetUp();
  ScriptedSource b;
  // The 10 payload bytes are whole and the right magic follows, so the failure comes from media
  // type 0 alone.
  b.Add(KovaFrame(v, Filler(10))).Add("KOVA");
  EXPECT_EQ(Read(b), IPCAM_VIDEO_GETFRAME_IS_ER);
}

// A time-out where a magic is due has three outcomes, depending on whether the stream had begun
// and whether the magic comes by the next call. Wait makes the source time out once.
TEST_F(KovaVideoTest, TimeOutsAtTheMagic) {
  // Nothing at the start of the stream: the device may be full.
  ScriptedSource first;
  first.Wait();
  EXPECT_EQ(Read(first), IPCAM_IS_FULL);
  EXPECT_EQ(context->magicFirst, 1);

  // The magic after a frame is late: the frame is dropped; still late on
  // the next call: the stream is broken.
  SetUp();
  ScriptedSource late;
  // Two waits, one for each call: the first loses the frame and sets magicPending, the second is
  // taken as the end of the stream.
  late.Add(KovaFrame(At(100), Filler(10))).Wait().Wait();
  EXPECT_EQ(Read(late), 0);
  EXPECT_EQ(context->magicPending, 1);
  EXPECT_TRUE(OfType(IPCAM_FRAME_I).empty());
  EXPECT_EQ(Read(late), IPCAM_VIDEO_GETFRAME_IS_ER);

  // The magic after a frame arrives late, but whole: the stream goes on.
  SetUp();
  ScriptedSource resumed;
  resumed.Add(KovaFrame(At(100), Filler(10))).Wait().Add(KovaFrame(At(100, 40), Filler(10))).Add("KOVA");
  EXPECT_EQ(Read(resumed), 0);
  EXPECT_EQ(Read(resumed), 0);
  // Only the second frame counts. The first was given up when its following magic was late, and it
  // is not delivered afterwards.
  EXPECT_EQ(OfType(IPCAM_FRAME_I).size(), 1u);
}

// Unlike a magic that is wholly late, one that has partly arrived cannot be awaited again: the
// bytes already taken are gone, and the next call would take "VA" for the start of a magic.
TEST_F(KovaVideoTest, TimeOutInsideAMagicBreaksTheStreamInsteadOfLosingPlace) {
  ScriptedSource s;
  s.Add("KO").Wait().Add(Bytes{'V', 'A'}).Add(KovaFrame(At(100), Filler(10)));
  EXPECT_EQ(Read(s), IPCAM_VIDEO_GETFRAME_IS_ER);

  SetUp();
  ScriptedSource after;
  // The frame before the broken magic is complete, but it is lost too, since a frame is handed on
  // only after the whole magic behind it.
  after.Add(KovaFrame(At(100), Filler(10))).Add("K").Wait().Add("OVA");
  EXPECT_EQ(Read(after), IPCAM_VIDEO_GETFRAME_IS_ER);
  EXPECT_TRUE(OfType(IPCAM_FRAME_I).empty());
}

// One read must fail in each case, set magicFirst for the next connection and report motion and
// input as off, so that no event stays on after the stream has died.
TEST_F(KovaVideoTest, BrokenStreamsFailAndTurnEventsOff) {
  KovaVideo tooLong = At(100);
  // The field puts 2,048,001 in the header whatever the payload's real size is.
  tooLong.lengthField = 2048001;
  KovaVideo media3 = At(100);
  media3.media = 3;
  KovaVideo kind3 = At(100, 0, 3);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"wrong magic", Stream({Text("KOVB"), emu::KovaVideoHeader(At(100), Filler(4)), Filler(4), Text("KOVA")})},
      {"over-long length", Stream({KovaFrame(tooLong, {}), Filler(64)})},
      {"media type 3", Stream({KovaFrame(media3, Filler(8)), Text("KOVA")})},
      {"frame kind 3", Stream({KovaFrame(kind3, Filler(8)), Text("KOVA")})},
      {"short header", Stream({Text("KOVA"), Filler(10)})},
      {"short payload", Stream({KovaFrame(At(100), Filler(100))}) /* cut below */},
      {"packet magic after a frame", Stream({KovaFrame(At(100), Filler(8)), Text("3297")})},
      {"garbage after a frame", Stream({KovaFrame(At(100), Filler(8)), Filler(40)})},
  };
  // Cuts "short payload" to 90 of its 100 bytes. The index is tied to the table's order: a case
  // inserted above that row would get the cut instead.
  cases[5].bytes.resize(cases[5].bytes.size() - 10);
  for (auto& c : cases) {
    SetUp();
    // Both states must be on beforehand, or the reader would have nothing to turn off and the two
    // closing records would be missing.
    context->motionState = 1;
    context->inputState = 2;
    ipcam::MemoryByteSource s(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Read(s), IPCAM_VIDEO_GETFRAME_IS_ER) << c.name;
    EXPECT_EQ(context->magicFirst, 1) << c.name;
    // Whatever came before, the stream ends with motion and input off.
    const auto types = Types();
    // Restart and information records may stand before the two events, so only the end of the list
    // is fixed.
    ASSERT_GE(types.size(), 2u) << c.name;
    EXPECT_EQ(types[types.size() - 2], IPCAM_FRAME_MOTION) << c.name;
    EXPECT_EQ(types.back(), IPCAM_FRAME_INPUT) << c.name;
    // This holds even for the last two cases, where a whole key frame arrives: the bytes behind it
    // are no KOVA magic. "3297" is accepted at the start of a stream, not after a frame.
    EXPECT_TRUE(OfType(IPCAM_FRAME_I).empty()) << c.name;
    EXPECT_EQ(context->motionState, 0);
    EXPECT_EQ(context->inputState, 0);
  }
}

// The check value counts from firmware 1.06 on: a wrong one ends the stream at 1.06 and 2.0 and
// goes unnoticed at 1.05. On failure the picture is withheld and magicFirst is set.
TEST_F(KovaVideoTest, AuthenticityTestEndsTheStream) {
  struct Case {
    double firmware;
    int kind;
    int media;
    bool badCheck;
    int expected;
  } cases[] = {
      {1.06, 0, 1, true, IPCAM_CHECK_SUM_IS_ER},  // key frame with a wrong value
      {1.06, 0, 1, false, 0},
      {1.06, 0, 2, true, IPCAM_CHECK_SUM_IS_ER},  // JPEG picture
      {1.05, 0, 1, true, 0},                      // firmware without the value
      {2.0, 0, 1, true, IPCAM_CHECK_SUM_IS_ER},
  };
  // Needs both JPEG markers, because a picture without them would be dropped with result 0 and
  // never show the checksum error.
  const Bytes jpeg = {0xFF, 0xD8, 7, 7, 0xFF, 0xD9};
  for (const auto& c : cases) {
    SetUp();
    context->firmwareVersion = c.firmware;
    KovaVideo v = At(100, 0, c.kind);
    v.media = c.media;
    v.badCheck = c.badCheck;
    ScriptedSource s;
    s.Add(KovaFrame(v, c.media == 2 ? jpeg : Filler(90))).Add("KOVA");
    EXPECT_EQ(Read(s), c.expected) << c.firmware << " " << c.media << " " << c.badCheck;
    EXPECT_EQ(OfType(IPCAM_FRAME_I).size(), c.expected == 0 ? 1u : 0u);
    if (c.expected != 0) {
      EXPECT_EQ(context->magicFirst, 1);
    }
  }
}

// The check comes after the next magic and applies to key frames: a bad key frame with a late
// magic gives 0 and not the checksum error, and a P frame with a bad value is delivered.
TEST_F(KovaVideoTest, AuthenticityTestWaitsForTheNextMagicAndSkipsOtherFrames) {
  context->firmwareVersion = 1.06;
  KovaVideo bad = At(100);
  bad.badCheck = true;
  ScriptedSource late;
  late.Add(KovaFrame(bad, Filler(40))).Wait();
  EXPECT_EQ(Read(late), 0);  // dropped for the late magic before the test ran

  SetUp();
  // SetUp starts a fresh context, so the firmware version must be set again or the second half
  // would not test the check at 1.06.
  context->firmwareVersion = 1.06;
  KovaVideo p = At(100, 40, 2);
  p.badCheck = true;
  ScriptedSource s;
  s.Add(KovaFrame(At(100), Filler(40))).Add(KovaFrame(p, Filler(40))).Add("KOVA");
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(OfType(IPCAM_FRAME_P).size(), 1u);
}

// A minus sign counts only from firmware 2.0 on and only if signCount covers it: at 2.0 a count of
// 2 gives -352 x -288 but 1 gives 352 x 288, and 1.9 ignores the signs. A count of -1 acts like 2.
TEST_F(KovaVideoTest, NegativeSizesFromFirmware2) {
  struct Case {
    double firmware;
    int signCount;
    int width, height;
  } cases[] = {{2.0, 2, -352, -288}, {2.0, 1, 352, 288}, {1.9, 2, 352, 288}, {2.1, -1, -352, -288}};
  for (const auto& c : cases) {
    SetUp();
    context->firmwareVersion = c.firmware;
    KovaVideo v = At(100);
    // Both signs are set in all four cases, so the outcome depends on the firmware and signCount
    // alone.
    v.negativeWidth = v.negativeHeight = true;
    v.signCount = c.signCount;
    ScriptedSource s;
    s.Add(KovaFrame(v, Filler(20))).Add("KOVA");
    ASSERT_EQ(Read(s), 0);
    EXPECT_EQ(LastInfo().width, c.width) << c.firmware << "/" << c.signCount;
    EXPECT_EQ(LastInfo().height, c.height);
  }
}

TEST_F(KovaVideoTest, TrailerIsCutAndReportsMotion) {
  Bytes payload = Filler(300);
  const uint8_t code[] = {0x00, 0x00, 0x01, 0xF8};
  // The code fills bytes 88 to 91, so the frame keeps 92 bytes, code included, and the 208 bytes
  // after it are cut off.
  std::copy(code, code + 4, payload.begin() + 88);
  ScriptedSource s;
  s.Add(KovaFrame(At(100), payload)).Add("KOVA");
  ASSERT_EQ(Read(s), 0);
  auto frames = OfType(IPCAM_FRAME_I);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, Bytes(payload.begin(), payload.begin() + 92));
  auto motion = OfType(IPCAM_FRAME_MOTION);
  // Plain frames from At give no motion record in the other tests, so this one comes from the
  // trailer.
  ASSERT_EQ(motion.size(), 1u);
  EXPECT_EQ(motion[0].payload, Bytes{1});
}

// Events are reported on change only. Motion set at 100.000 s outlasts the frame at 101.000 s and
// goes off at 101.001 s, while input has no such delay and drops to 0 at 101.000 s.
TEST_F(KovaVideoTest, MotionHoldsForOneSecondAndInputFollowsChanges) {
  KovaVideo on = At(100, 0);
  on.motion = 3;
  on.input = 2;
  ScriptedSource s;
  s.Add(KovaFrame(on, Filler(10)));
  s.Add(KovaFrame(At(101, 0, 2), Filler(10)));  // 1,000 ms later: still on; input back to 0
  s.Add(KovaFrame(At(101, 1, 2), Filler(10)));  // 1,001 ms: off
  // Motion is already off here, so this frame must not add a third record.
  s.Add(KovaFrame(At(101, 2, 2), Filler(10))).Add("KOVA");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Read(s), 0);
  auto motion = OfType(IPCAM_FRAME_MOTION);
  ASSERT_EQ(motion.size(), 2u);
  EXPECT_EQ(motion[0].payload, Bytes{3});
  EXPECT_EQ(motion[1].payload, Bytes{0});
  EXPECT_EQ(motion[1].time, HeaderTime(101, 1));
  auto input = OfType(IPCAM_FRAME_INPUT);
  ASSERT_EQ(input.size(), 2u);
  EXPECT_EQ(input[0].payload, Bytes{2});
  EXPECT_EQ(input[1].payload, Bytes{0});
  // The events come before the frame that carried them.
  EXPECT_EQ(Types()[2], IPCAM_FRAME_MOTION);
  EXPECT_EQ(Types()[3], IPCAM_FRAME_INPUT);
  EXPECT_EQ(Types()[4], IPCAM_FRAME_I);
}

// A single step back may be a stray frame, so it is dropped with result 0; a second one, still
// earlier, is taken as a new clock.
TEST_F(KovaVideoTest, StepsBackInTime) {
  ScriptedSource s;
  s.Add(KovaFrame(At(10), Filler(10))).Add(KovaFrame(At(9), Filler(10))).Add(KovaFrame(At(8), Filler(10)));
  s.Add("KOVA");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Read(s), 0);
  // The 9 s frame is held back; the 8 s frame marks the jump and is announced anew.
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_I,
                                            IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_I}));
  EXPECT_EQ(records.back().time, HeaderTime(8, 0));
}

// A stream that starts with "3297" belongs to the packet format. The framed reader stores the
// packet reader in the context for later calls and reads this first packet in the same call, so no
// frame is lost.
TEST_F(KovaVideoTest, PacketMagicHandsTheStreamToThePacketReader) {
  emu::PacketHead key;
  key.type = 1;
  ScriptedSource s;
  s.Add(emu::Packet(key, Filler(30))).Add("3297");
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(context->videoReader.load(), &ipcam::ReadPacketVideo);
  ASSERT_EQ(OfType(IPCAM_FRAME_I).size(), 1u);
  EXPECT_EQ(OfType(IPCAM_FRAME_I)[0].payload, WithEndCode(Filler(30)));
}

class KvadAudioTest : public StreamFixture {
 protected:
  int Read(ipcam::ByteSource& source) { return ipcam::ReadFramedAudioFrom(context.get(), source); }
};

// The header's indexes are translated: codec index 3 or 4 becomes 5, 5 becomes 6, and the unknown
// 9 becomes -1; channel index 2 becomes 1, while 0 and 1 become 0. Two blocks with equal
// parameters give a single information record.
TEST_F(KvadAudioTest, BlocksCarryTheirParameters) {
  struct Case {
    int codecIndex, channelIndex, rate, bits;
    int32_t codec, channels;
  } cases[] = {{0, 0, 8000, 16, 0, 0}, {3, 2, 16000, 8, 5, 1}, {4, 1, 22050, 4, 5, 0},
               {5, 2, 44100, 16, 6, 1}, {9, 0, 8000, 16, -1, 0}};
  for (const auto& c : cases) {
    SetUp();
    // The expected audio time uses this value from the context; the test gives the block itself no
    // zone.
    context->timeZoneMinutes = 60;
    emu::KvadAudio a;
    a.seconds = 500;
    a.milliseconds = 20;
    a.codecIndex = c.codecIndex;
    a.channelIndex = c.channelIndex;
    a.sampleRate = c.rate;
    a.bitsPerSample = c.bits;
    ScriptedSource s;
    s.Add(emu::KvadBlock(a, Filler(320))).Add(emu::KvadBlock(a, Filler(320, 2))).Add("KVAD");
    ASSERT_EQ(Read(s), 0);
    ASSERT_EQ(Read(s), 0);
    ASSERT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_INFO, IPCAM_FRAME_AUDIO, IPCAM_FRAME_AUDIO}));
    EXPECT_EQ(records[1].payload, Filler(320));
    EXPECT_EQ(records[1].time, HeaderTime(500, 20, 60));
    const IPCamStreamInfo info = LastInfo();
    EXPECT_EQ(info.audioCodec, c.codec) << c.codecIndex;
    EXPECT_EQ(info.audioChannels, c.channels);
    EXPECT_EQ(info.sampleRate, c.rate);
    EXPECT_EQ(info.bitsPerSample, c.bits);
    EXPECT_EQ(info.audioBlockLength, 320);
  }
}

// At firmware 1.03 the audio has no magic or header: the reader cuts it into blocks of 20,500
// bytes, reports fixed parameters and takes the time from lastFrameTime.
TEST_F(KvadAudioTest, OldFirmwareSendsPlainBlocks) {
  context->firmwareVersion = 1.03;
  context->lastFrameTime = platform::FileTime::FromValue(123456789);
  // One full block and 700 bytes of a second, so the third read finds nothing and fails.
  const Bytes audio = Filler(20500 + 700);
  ipcam::MemoryByteSource s(audio.data(), audio.size());
  ASSERT_EQ(Read(s), 0);
  ASSERT_EQ(Read(s), 0);  // the stream ends inside the second block
  EXPECT_EQ(Read(s), IPCAM_AUDIO_GETFRAME_ER);
  auto blocks = OfType(IPCAM_FRAME_AUDIO);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].payload, Bytes(audio.begin(), audio.begin() + 20500));
  EXPECT_EQ(blocks[0].time, 123456789u);
  // Only the bytes that arrived.
  EXPECT_EQ(blocks[1].payload, Bytes(audio.begin() + 20500, audio.end()));
  const IPCamStreamInfo info = LastInfo();
  EXPECT_EQ(info.audioCodec, 0);
  EXPECT_EQ(info.audioChannels, 1);
  EXPECT_EQ(info.sampleRate, 48000);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_EQ(info.audioBlockLength, 20500);
  EXPECT_EQ(OfType(IPCAM_FRAME_INFO).size(), 1u);
}

// A block with a bad header, or without "KVAD" behind it, fails and leaves no audio record, even
// when its own payload is whole.
TEST_F(KvadAudioTest, BrokenAudioStreamsFail) {
  emu::KvadAudio tooLong;
  tooLong.lengthField = 100001;
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"wrong magic", Stream({Text("KVAX"), Filler(40)})},
      {"over-long length", Stream({emu::KvadBlock(tooLong, {}), Filler(64)})},
      {"missing next magic", emu::KvadBlock({}, Filler(30))},
      {"video magic next", Stream({emu::KvadBlock({}, Filler(30)), Text("KOVA")})},
      {"short header", Stream({Text("KVAD"), Filler(9)})},
  };
  for (auto& c : cases) {
    SetUp();
    // Set beforehand to show that a failed read does not clear the mark.
    context->audioRestart = 1;
    ipcam::MemoryByteSource s(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Read(s), IPCAM_AUDIO_GETFRAME_ER) << c.name;
    EXPECT_EQ(context->audioRestart.load(), 1);
    EXPECT_TRUE(OfType(IPCAM_FRAME_AUDIO).empty());
  }
}

// Silence at the start is no error for audio: the result is 0, where the video reader says
// IPCAM_IS_FULL, and audioRestart is set.
TEST_F(KvadAudioTest, QuietStartAndPacketHandOver) {
  ScriptedSource quiet;
  quiet.Wait();
  EXPECT_EQ(Read(quiet), 0);
  EXPECT_EQ(context->audioRestart.load(), 1);

  emu::PacketHead audio;
  audio.type = 5;
  // The same context is used on purpose: after the quiet start, a "3297" stream is still
  // recognised and its first packet delivered.
  ScriptedSource s;
  s.Add(emu::Packet(audio, Filler(64))).Add("3297");
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(context->audioReader.load(), &ipcam::ReadPacketAudio);
  ASSERT_EQ(OfType(IPCAM_FRAME_AUDIO).size(), 1u);
}

}  // namespace
