/*
 * These tests feed byte streams from memory to the readers for JPEG pictures and PCM audio and
 * compare the records that come out: restart, stream info, motion, picture and audio events. A
 * picture stream is a row of JPEG files, each followed by a trailer with a resolution character
 * and six status bytes. A test calls a reader step by step, where 0 means "go on" and another
 * value ends the stream. Context and records come from the shared fixture, and calling SetUp again
 * inside a test starts afresh. The last test checks the request texts that open such streams.
 */
#include "camera/JpegStream.h"

#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "tools/emulator/Media.h"

namespace {

using namespace streamtest;

// Two status values that differ in the last byte alone, the smallest change that has to count as
// motion.
const uint8_t kStill[6] = {1, 2, 3, 4, 5, 6};
const uint8_t kMoved[6] = {1, 2, 3, 4, 5, 7};

// Builds bytes that pass for a JPEG file without being one: the start marker FF D8, filler, and
// the end marker FF D9. FF is taken out of the filler first, so that no marker can appear inside
// by chance. n must be at least 4, or the markers would overlap or lie outside the buffer.
Bytes FakeJpeg(size_t n, uint8_t seed = 1) {
  Bytes b = Filler(n, seed);
  for (auto& x : b)
    if (x == 0xFF) x = 0xFE;
  b[0] = 0xFF;
  b[1] = 0xD8;
  b[n - 2] = 0xFF;
  b[n - 1] = 0xD9;
  return b;
}

class PictureStreamTest : public StreamFixture {
 protected:
  int Read(ipcam::ByteSource& source) { return ipcam::ReadPictureStreamFrom(context.get(), source); }
  // Calls the reader until it stops answering 0; the last result.
  int Drain(ipcam::ByteSource& source, int limit = 2000) {
    // If the limit is used up, the result is still 0, so a reader that does not end fails the
    // comparison instead of hanging the test.
    int r = 0;
    while (limit-- > 0 && (r = Read(source)) == 0) {
    }
    return r;
  }
};

TEST_F(PictureStreamTest, PicturesComeOutWithTheirEvents) {
  const Bytes first = FakeJpeg(700), second = FakeJpeg(900, 5);
  Bytes stream = Filler(33);  // bytes before the first picture are dropped
  emu::Append(&stream, emu::PictureWithTrailer(first, '3', kStill));
  emu::Append(&stream, emu::PictureWithTrailer(second, '3', kStill, Filler(17)));
  stream.push_back(0xFF);  // a trailer is taken with one byte behind it
  // The result must not depend on how the bytes are cut up. With a chunk of 1, markers and
  // trailers are split across reads.
  for (size_t chunk : {0, 1, 64}) {
    // Gives each chunk size a new context and an empty record list, since the whole list is
    // compared below.
    SetUp();
    ipcam::MemoryByteSource s(stream.data(), stream.size(), chunk);
    EXPECT_EQ(Drain(s), IPCAM_VIDEO_GETFRAME_IS_ER);  // the stream ends
    // Restart and info come once, ahead of the first picture, and a motion event goes out before
    // the picture whose trailer caused it. The second picture has the same size and status, so it
    // adds no event.
    EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_MOTION,
                                              IPCAM_FRAME_I, IPCAM_FRAME_I, IPCAM_FRAME_MOTION}))
        << chunk;
    auto pictures = OfType(IPCAM_FRAME_I);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].payload, first);
    EXPECT_EQ(pictures[1].payload, second);
    // The first trailer differs from the starting status: motion on, and off
    // when the stream fails.
    auto motion = OfType(IPCAM_FRAME_MOTION);
    EXPECT_EQ(motion[0].payload, Bytes{1});
    EXPECT_EQ(motion[1].payload, Bytes{0});
    const IPCamStreamInfo info = LastInfo();
    EXPECT_EQ(info.videoCodec, IPCAM_CODEC_JPEG);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.frameRate, 30.0);
    // The read size follows the last picture: 900 + 512 = 1412 bytes.
    EXPECT_EQ(context->readSize, 900u + 512u);
    EXPECT_EQ(context->connectionStart.load(), 0);
  }
}

TEST_F(PictureStreamTest, ResolutionCharacters) {
  // A character without a known size, here '4' and '9', still yields a stream info, with 0 by 0 in
  // it.
  struct Case {
    char c;
    int32_t width, height;
  } cases[] = {{'0', 176, 144}, {'1', 352, 288}, {'2', 320, 240}, {'3', 640, 480},
               {'4', 0, 0},     {'5', 160, 120}, {'6', 704, 576}, {'9', 0, 0}};
  for (const auto& c : cases) {
    SetUp();
    Bytes stream = emu::PictureWithTrailer(FakeJpeg(100), c.c, kStill);
    stream.push_back(0);
    ipcam::MemoryByteSource s(stream.data(), stream.size());
    Drain(s);
    EXPECT_EQ(LastInfo().width, c.width) << c.c;
    EXPECT_EQ(LastInfo().height, c.height) << c.c;
  }
}

TEST_F(PictureStreamTest, TrailerMustBeCompleteBeforeThePictureGoesOut) {
  // The first read of 512 bytes ends 62 bytes into the trailer's 92.
  Bytes stream = emu::PictureWithTrailer(FakeJpeg(450), '1', kStill);
  emu::Append(&stream, Filler(600, 3));
  ipcam::MemoryByteSource s(stream.data(), stream.size());
  // The picture's end marker has arrived, but 92 - 62 = 30 bytes of its trailer have not, so the
  // picture is held back. The filler behind it lets the second read complete the trailer.
  EXPECT_EQ(Read(s), 0);
  EXPECT_TRUE(OfType(IPCAM_FRAME_I).empty());
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(OfType(IPCAM_FRAME_I).size(), 1u);
}

TEST_F(PictureStreamTest, MotionTurnsOffOnlyAfterOneSecondWithoutChange) {
  Bytes stream;
  emu::Append(&stream, emu::PictureWithTrailer(FakeJpeg(300), '1', kMoved));
  emu::Append(&stream, emu::PictureWithTrailer(FakeJpeg(300), '1', kMoved));
  emu::Append(&stream, emu::PictureWithTrailer(FakeJpeg(300), '1', kMoved));
  emu::Append(&stream, emu::PictureWithTrailer(FakeJpeg(300), '1', kStill));
  // Keeps the source from running dry, which would end the stream and add a motion event of its
  // own.
  emu::Append(&stream, Filler(2000));
  ipcam::MemoryByteSource s(stream.data(), stream.size());
  // Steps the reader until one more picture is out. A failed assertion leaves the lambda, not the
  // test.
  auto readPicture = [&] {
    const size_t before = OfType(IPCAM_FRAME_I).size();
    while (OfType(IPCAM_FRAME_I).size() == before) ASSERT_EQ(Read(s), 0);
  };
  readPicture();
  readPicture();  // same status, just now: stays on
  EXPECT_EQ(OfType(IPCAM_FRAME_MOTION).size(), 1u);
  // The last change lies more than a second back.
  context->motionTime = platform::FileTime::FromValue(context->motionTime.Value() - 11000000);
  // The time was moved back by 11000000 units of 100 ns, which is 1.1 s and so just past the
  // limit.
  readPicture();
  ASSERT_EQ(OfType(IPCAM_FRAME_MOTION).size(), 2u);
  EXPECT_EQ(OfType(IPCAM_FRAME_MOTION)[1].payload, Bytes{0});
  // Motion is a difference from the trailer before, not a particular value: going back to kStill
  // counts as a change too.
  readPicture();  // changed again: on
  ASSERT_EQ(OfType(IPCAM_FRAME_MOTION).size(), 3u);
  EXPECT_EQ(OfType(IPCAM_FRAME_MOTION)[2].payload, Bytes{1});
}

TEST_F(PictureStreamTest, FullBufferWithoutAPictureIsDropped) {
  // A full buffer of bytes that hold no start marker. Unless the reader throws them away, it has
  // no room left for the picture behind them.
  Bytes stream(ipcam::kPictureBufferSize, 0x11);
  const Bytes picture = FakeJpeg(400);
  emu::Append(&stream, emu::PictureWithTrailer(picture, '1', kStill));
  emu::Append(&stream, Filler(600));
  ipcam::MemoryByteSource s(stream.data(), stream.size());
  // Bounds the loop, so that a reader that goes on answering 0 without a picture fails the check
  // below instead of running forever.
  int calls = 0;
  while (OfType(IPCAM_FRAME_I).empty() && calls++ < 1000) ASSERT_EQ(Read(s), 0);
  ASSERT_EQ(OfType(IPCAM_FRAME_I).size(), 1u);
  EXPECT_EQ(OfType(IPCAM_FRAME_I)[0].payload, picture);
}

TEST_F(PictureStreamTest, TimeOutEndsTheStreamAndStopIsHonoured) {
  // Motion is on when the stream fails, so the reader has to send the event that turns it off;
  // otherwise a listener would go on seeing motion.
  context->motionState = 1;
  ScriptedSource quiet;
  quiet.Wait();
  EXPECT_EQ(Read(quiet), IPCAM_VIDEO_GETFRAME_IS_ER);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_MOTION}));
  EXPECT_EQ(records[0].payload, Bytes{0});

  SetUp();
  // Set after SetUp, which would undo it. A complete picture is waiting in the source, yet the
  // stop comes first, and it is also written to the context's status.
  context->sessionRunning = 0;
  Bytes stream = emu::PictureWithTrailer(FakeJpeg(100), '1', kStill);
  ipcam::MemoryByteSource s(stream.data(), stream.size());
  EXPECT_EQ(Read(s), IPCAM_IS_OVER);
  EXPECT_EQ(context->status.load(), IPCAM_IS_OVER);
}

// A real JPEG file has further markers and FF bytes inside, which FakeJpeg leaves out. The reader
// must not take them for the end of the picture.
TEST_F(PictureStreamTest, RealPictureComesOutIntact) {
  emu::PictureSpec spec;
  spec.width = 352;
  spec.height = 288;
  spec.colour = {30, 60, 220};
  const Bytes jpeg = emu::MakeJpeg(spec);
  ASSERT_FALSE(jpeg.empty());
  Bytes stream = emu::PictureWithTrailer(jpeg, '1', kStill);
  emu::Append(&stream, emu::PictureWithTrailer(jpeg, '1', kStill));
  stream.push_back(0);
  ipcam::MemoryByteSource s(stream.data(), stream.size());
  Drain(s);
  auto pictures = OfType(IPCAM_FRAME_I);
  ASSERT_EQ(pictures.size(), 2u);
  // Decodes the second picture, whose start is found only if the first trailer was passed over
  // correctly.
  auto decoded = emu::DecodeJpeg(pictures[1].payload.data(), pictures[1].payload.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 352);
  // JPEG is lossy, so the colour is compared with a tolerance.
  EXPECT_TRUE(emu::NearColour(decoded->centre, spec.colour));
}

class PcmTest : public StreamFixture {
 protected:
  int Read(ipcam::ByteSource& source) { return ipcam::ReadPcmAudioFrom(context.get(), source); }
};

TEST_F(PcmTest, BlocksAndTheirAnnouncement) {
  context->lastFrameTime = platform::FileTime::FromValue(987654321);
  // Two full blocks of 2000 bytes and a rest of 300.
  const Bytes pcm = Filler(2000 * 2 + 300);
  ipcam::MemoryByteSource s(pcm.data(), pcm.size());
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(Read(s), 0);
  EXPECT_EQ(Read(s), 0);  // the connection ends inside the third block
  // The short block still counts as a success. The failure comes with the next read, which finds
  // nothing, and that one asks for the audio to be restarted.
  EXPECT_EQ(Read(s), IPCAM_AUDIO_GETFRAME_ER);
  EXPECT_EQ(context->audioRestart.load(), 1);
  ASSERT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_INFO, IPCAM_FRAME_AUDIO, IPCAM_FRAME_AUDIO,
                                            IPCAM_FRAME_AUDIO}));
  EXPECT_EQ(records[1].payload, Bytes(pcm.begin(), pcm.begin() + 2000));
  // An audio block is stamped with the context's last frame time, not with the time it was read.
  EXPECT_EQ(records[1].time, 987654321u);
  // Only what arrived.
  EXPECT_EQ(records[3].payload, Bytes(pcm.begin() + 4000, pcm.end()));
  const IPCamStreamInfo info = LastInfo();
  EXPECT_EQ(info.audioChannels, 0);
  EXPECT_EQ(info.sampleRate, 8000);
  EXPECT_EQ(info.bitsPerSample, 16);
  EXPECT_EQ(info.audioBlockLength, 2000);
}

// The token is passed in already encoded and is copied into the Authorization line as it is; null
// leaves the whole line out. The texts are compared byte for byte, including the second empty line
// at the end.
TEST(PictureRequestTest, CredentialsLineOnlyWhenAsked) {
  char text[1024];
  ASSERT_GT(ipcam::BuildPictureRequest(text, sizeof text, "10.1.2.3", nullptr), 0);
  EXPECT_STREQ(text,
               "GET /GetData.cgi?Status=true HTTP/1.1\r\nAccept:image/gif,image/x-xbitmap, image/jpeg,image/pjpeg, "
               "*/*\r\nHost:10.1.2.3\r\nConnection:Keep-Alive\r\nAccept-Language:zh-tw\r\n\r\n\r\n");
  ASSERT_GT(ipcam::BuildPictureRequest(text, sizeof text, "10.1.2.3", "dTpw"), 0);
  EXPECT_STREQ(text,
               "GET /GetData.cgi?Status=true HTTP/1.1\r\nAuthorization:Basic dTpw\r\nAccept:image/gif,image/x-xbitmap, "
               "image/jpeg,image/pjpeg, */*\r\nHost:10.1.2.3\r\nConnection:Keep-Alive\r\nAccept-Language:zh-tw\r\n\r\n\r\n");
  ASSERT_GT(ipcam::BuildPcmRequest(text, sizeof text, "10.1.2.3", "dTpw"), 0);
  EXPECT_STREQ(text,
               "GET /GetAudioData.cgi?Format=Pcm HTTP/1.1\r\nAuthorization:Basic dTpw\r\nAccept:image/gif,image/x-xbitmap, "
               "image/jpeg,image/pjpeg, */*\r\nHost:10.1.2.3\r\nConnection:Keep-Alive\r\nAccept-Language:zh-tw\r\n\r\n\r\n");
  ASSERT_GT(ipcam::BuildPcmRequest(text, sizeof text, "10.1.2.3", nullptr), 0);
  EXPECT_EQ(std::string(text).find("Authorization"), std::string::npos);
}

}  // namespace
