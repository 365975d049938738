/*
 * Checks how the RTSP client takes interleaved RTP and RTCP apart, rebuilds frames and answers
 * reports. The ReadInterleaved tests build a wire image in memory, feed it through a
 * MemoryByteSource, then compare what RecordingCamera collected and the state left in its context.
 * The RtspStream tests run the reader over a real connection to emu::RtspResponder, whose script,
 * where one is used, is set before ConnectRtsp. Many expected results depend on when a frame comes
 * out: an MPEG-4 frame waits for the start code of the next one, while a JPEG picture comes out at
 * its own end.
 */
#include "camera/RtpReader.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>

#include "camera/Configuration.h"
#include "camera/RtspClient.h"
#include "camera/SocketHelpers.h"
#include "platform/Socket.h"
#include "tests/camera/RtspTestSupport.h"
#include "tools/emulator/Media.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rtsptest::Append;
using rtsptest::RecordingCamera;

// The payload goes in unchecked, so a test can put CSRC entries or an extension at its front and
// set the matching header bits afterwards. The default ssrc is the one that
// EveryVideoReportIsAnswered expects back in the answers.
Bytes Rtp(uint16_t sequence, Bytes payload, uint32_t ssrc = 0xA1B2C3D4) {
  return emu::RtpPacket(96, sequence, 0, ssrc, false, payload.data(), payload.size());
}

// Reads every frame of the bytes; returns the result of the last read.
int ReadAll(RecordingCamera& camera, const Bytes& wire, std::vector<Bytes>* sent = nullptr) {
  ipcam::MemoryByteSource source(wire.data(), wire.size());
  int result = 0;
  // The first non-zero result ends the loop and leaves the rest of the wire unread. A returned 0
  // therefore also means that all bytes were consumed; an empty wire gives 0 without a read.
  while (source.Remaining() > 0 && result == 0) {
    result = ipcam::ReadInterleavedFrame(camera.context.get(), source, [sent](const uint8_t* d, uint32_t n) {
      // Stored as a copy, so that comparing after the reads does not depend on the reader's own
      // buffer. With a null `sent` the answers are dropped.
      if (sent) sent->emplace_back(d, d + n);
    });
  }
  return result;
}

// The first header byte steers the parse: its low four bits count the CSRCs, 0x10 marks an
// extension and 0x20 marks padding. Each packet starts as a plain one whose payload begins with
// the optional parts, and setting the bits turns those bytes into header.
TEST(LocateRtpPayload, SkipsCsrcsExtensionAndPadding) {
  struct Case {
    const char* name;
    Bytes packet;
    bool ok;
    uint32_t offset, length;
  };
  Bytes plain = Rtp(1, {1, 2, 3});
  Bytes csrc = Rtp(1, {0, 0, 0, 9, 0, 0, 0, 8, 1, 2});
  csrc[0] |= 2;
  // The last two bytes of the extension header count 32-bit words after it, here 1. The payload
  // thus starts at 12 + 4 + 4 = 20 and holds the final two bytes.
  Bytes extension = Rtp(1, {0xBE, 0xDE, 0, 1, 7, 7, 7, 7, 1, 2});
  extension[0] |= 0x10;
  // The last byte counts the padding including itself: 6 - 3 leaves 3 bytes of payload.
  Bytes padded = Rtp(1, {1, 2, 3, 0, 0, 3});
  padded[0] |= 0x20;
  // 0x31 sets padding, extension and one CSRC together. The offset is 12 + 4 for the CSRC + 4 for
  // an extension of zero words = 20; of the two bytes left, the final 1 is padding.
  Bytes everything = Rtp(1, {0, 0, 0, 9, 0xBE, 0xDE, 0, 0, 5, 1});
  everything[0] |= 0x31;
  Bytes csrcCut = Rtp(1, {0, 0, 0});
  csrcCut[0] |= 1;
  // The extension announces two words but only one follows, so the packet must be refused rather
  // than the offset run past its end.
  Bytes extensionCut = Rtp(1, {0xBE, 0xDE, 0, 2, 7, 7, 7, 7});
  extensionCut[0] |= 0x10;
  Bytes paddingTooLong = Rtp(1, {1, 2, 9});
  paddingTooLong[0] |= 0x20;
  Bytes paddingZero = Rtp(1, {1, 2, 0});
  paddingZero[0] |= 0x20;
  const std::vector<Case> cases = {
      {"plain", plain, true, 12, 3},
      {"two CSRCs", csrc, true, 20, 2},
      {"extension", extension, true, 20, 2},
      {"padding", padded, true, 12, 3},
      {"all at once", everything, true, 20, 1},
      {"header only", Rtp(1, {}), true, 12, 0},
      {"shorter than the fixed header", Bytes(11, 0x80), false, 0, 0},
      {"CSRC list cut", csrcCut, false, 0, 0},
      {"extension cut", extensionCut, false, 0, 0},
      {"padding longer than the payload", paddingTooLong, false, 0, 0},
      {"padding count 0", paddingZero, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t offset = 0, length = 0;
    EXPECT_EQ(ipcam::LocateRtpPayload(c.packet.data(), uint32_t(c.packet.size()), &offset, &length), c.ok);
    // On refusal only the return value is checked; the test promises nothing about the outputs
    // then.
    if (c.ok) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(length, c.length);
    }
  }
}

// The report is a '$' frame on channel 1 holding a receiver report of 32 bytes and a source
// description with the host name. `length` leaves out the four bytes of the '$' header, and
// `sdesWords` is the description's size in 32-bit words minus one.
TEST(ReceiverReport, LayoutForHostNameLengths) {
  const uint8_t reporter[4] = {1, 2, 3, 4};
  const uint8_t media[4] = {5, 6, 7, 8};
  struct Case {
    std::string host;
    uint16_t length;
    uint16_t sdesWords;
    size_t zeros;
  };
  // The name needs at least one zero behind it, then zeros up to a word boundary. "abcde" gives 2
  // + 5 + 1 = 8, so one zero is enough; "ab" gives 2 + 2 = 4, already aligned, so a full word of
  // four zeros follows. For "ab" the description is 4 + 4 + 8 = 16 bytes, hence 3 words, and the
  // length is 32 + 16 = 48.
  for (const Case& c : {Case{"", 44, 2, 2}, Case{"ab", 48, 3, 4}, Case{"abcde", 48, 3, 1},
                        Case{"abcdef", 52, 4, 4}}) {
    SCOPED_TRACE(c.host);
    const Bytes report = ipcam::BuildReceiverReport(reporter, media, c.host);
    ASSERT_EQ(report.size(), size_t(4 + c.length));
    Bytes expected = {'$', 1, uint8_t(c.length >> 8), uint8_t(c.length), 0x81, 201, 0, 7, 1, 2, 3, 4, 5, 6, 7, 8};
    // The 20 zero bytes are the rest of the report block after the media identifier; with them the
    // receiver report reaches its 32 bytes.
    expected.resize(expected.size() + 20, 0);
    Append(expected, {0x81, 202, 0, uint8_t(c.sdesWords), 1, 2, 3, 4, 1, uint8_t(c.host.size())});
    expected.insert(expected.end(), c.host.begin(), c.host.end());
    expected.resize(expected.size() + c.zeros, 0);
    EXPECT_EQ(report, expected);
  }
}

TEST(ReadInterleaved, EveryVideoReportIsAnswered) {
  RecordingCamera camera;
  // Bytes 8 to 11 (0x11 to 0x44) are the ones the answer must carry as its first identifier; bytes
  // 4 to 7 differ so that a mix-up shows.
  const Bytes report = {0x80, 200, 0, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
  Bytes wire;
  Append(wire, emu::Interleaved(1, report));  // before any video
  Append(wire, emu::Interleaved(0, Rtp(500, {9, 9})));
  Append(wire, emu::Interleaved(1, report));
  Append(wire, emu::Interleaved(3, report));  // audio reports get no answer
  Append(wire, emu::Interleaved(1, Bytes{0x80}));  // even a cut one is answered
  camera.context->connectionStart = 0;
  std::vector<Bytes> sent;
  EXPECT_EQ(ReadAll(camera, wire, &sent), 0);
  const uint8_t reporter[4] = {0x11, 0x22, 0x33, 0x44};
  const uint8_t none[4] = {0, 0, 0, 0};
  const uint8_t video[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  const std::string host = platform::LocalHostName();
  ASSERT_EQ(sent.size(), 3u);
  // No video packet has arrived at this point, so the media identifier is still zero.
  EXPECT_EQ(sent[0], ipcam::BuildReceiverReport(reporter, none, host));
  EXPECT_EQ(sent[1], ipcam::BuildReceiverReport(reporter, video, host));
  // The one-byte report carries no identifier, so the answer repeats the one from the report
  // before it.
  EXPECT_EQ(sent[2], sent[1]);
  // The early report made no state for the video channel, so its first
  // packet was no gap.
  EXPECT_EQ(camera.context->connectionStart, 0);
}

// A channel's first packet only sets its baseline; after that any number other than the previous
// one plus 1, modulo 65536, sets connectionStart. That includes a repeated packet: 8 after 8
// counts as a gap because 9 was due.
TEST(ReadInterleaved, SequenceGapsSetTheConnectionStart) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint16_t>> packets;  // channel, sequence
    uint8_t connectionStart;
  };
  const std::vector<Case> cases = {
      {"in order", {{0, 7}, {0, 8}, {0, 9}}, 0},
      {"wrap", {{0, 65534}, {0, 65535}, {0, 0}}, 0},
      {"video lost one", {{0, 8}, {0, 10}}, 1},
      {"audio lost one", {{2, 3}, {2, 5}}, 1},
      {"channels counted apart", {{0, 8}, {2, 100}, {0, 9}, {2, 101}}, 0},
      {"reports have no sequence", {{1, 5}, {1, 5}, {3, 1}}, 0},
      {"repeated packet", {{0, 8}, {0, 8}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCamera camera;
    // Cleared by hand so that a 1 afterwards comes from the reads. The one-byte payloads never
    // complete a frame, which matters because a delivered key frame would clear the flag again.
    camera.context->connectionStart = 0;
    Bytes wire;
    for (auto [channel, sequence] : c.packets) Append(wire, emu::Interleaved(channel, Rtp(sequence, {1})));
    EXPECT_EQ(ReadAll(camera, wire), 0);
    EXPECT_EQ(camera.context->connectionStart, c.connectionStart);
  }
}

TEST(ReadInterleaved, AudioWaitsForTheFirstVideoFrame) {
  RecordingCamera camera;
  Bytes wire;
  Append(wire, emu::Interleaved(2, Rtp(1, {0xA0})));  // dropped: no video frame yet
  // The top two bits of the byte after 00 00 01 B6 give the picture type, and 00 is intra, so this
  // is a key frame. It is delivered when the next packet brings another start code, which is what
  // lets the second audio packet through.
  Append(wire, emu::Interleaved(0, Rtp(1, {0, 0, 1, 0xB0, 0, 0, 1, 0xB6, 1})));
  Append(wire, emu::Interleaved(0, Rtp(2, {0, 0, 1, 0xB6, 2})));
  Append(wire, emu::Interleaved(2, Rtp(2, {0xA1, 0xA2})));
  EXPECT_EQ(ReadAll(camera, wire), 0);
  const auto audio = camera.OfType(IPCAM_FRAME_AUDIO);
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].payload, (Bytes{0xA1, 0xA2}));
  EXPECT_EQ(camera.OfType(IPCAM_FRAME_I).size(), 1u);
}

TEST(ReadInterleaved, BrokenStreamsEmptyTheBuffer) {
  struct Case {
    const char* name;
    Bytes tail;
  };
  Bytes cut = emu::Interleaved(0, Rtp(2, {0xFF, 0xD8, 5, 5, 5}));
  // The '$' header still announces the full length, so the read runs out of bytes two short of it.
  cut.resize(cut.size() - 2);
  const Bytes badJpeg = emu::Interleaved(0, Rtp(2, {0, 0, 0, 0, 1, 50, 20}));  // 7-byte payload header
  const std::vector<Case> cases = {
      {"frame cut short", cut},
      {"header cut short", {'$', 0}},
      {"no dollar", {'R', 'T', 'S', 'P', '/', '1', '.', '0'}},
      {"payload header cannot be rebuilt", badJpeg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCamera camera(IPCAM_CODEC_JPEG);
    // The first eight bytes are the RTP/JPEG header: fragment offset 0, type 1, quality 50 and the
    // size in units of eight pixels, 20 x 15 for 160x120.
    Bytes wire = emu::Interleaved(0, Rtp(1, {0, 0, 0, 0, 1, 50, 20, 15, 0xFF, 0xD8}));  // a picture begins
    Append(wire, c.tail);
    ipcam::MemoryByteSource source(wire.data(), wire.size());
    // The two reads are made separately, because the buffer has to be seen filled before the
    // broken read for its emptying to prove anything.
    ASSERT_EQ(ipcam::ReadInterleavedFrame(camera.context.get(), source, nullptr), 0);
    EXPECT_GT(camera.context->ringBuffer.Count(), 0u);
    EXPECT_EQ(ipcam::ReadInterleavedFrame(camera.context.get(), source, nullptr), IPCAM_VIDEO_CONNECT_ER);
    EXPECT_EQ(camera.context->ringBuffer.Count(), 0u);
  }
}

TEST(ReadInterleaved, ShortRtpPacketsAreSkipped) {
  RecordingCamera camera;
  camera.context->connectionStart = 0;
  Bytes wire = emu::Interleaved(0, Bytes{0x80, 96, 0, 1});
  Append(wire, emu::Interleaved(0, Bytes{}));
  EXPECT_EQ(ReadAll(camera, wire), 0);
  // A packet too short for the RTP header must not leave a channel entry, or the next good packet
  // would be compared with a number that was never properly read.
  EXPECT_TRUE(camera.context->rtpChannels.empty());
  EXPECT_EQ(camera.context->ringBuffer.Count(), 0u);
}

// A picture whose first packet fits beside the held bytes only without its
// rebuilt header still comes out whole.
TEST(ReadInterleaved, RoomForTheRebuiltHeaderToo) {
  RecordingCamera camera(IPCAM_CODEC_JPEG);
  auto& ring = camera.context->ringBuffer;
  ring.Allocate(ipcam::kRtspRingCapacity);
  const auto original = rtsptest::EncodeJpeg({});
  const auto parts = rtsptest::SplitJpeg(original);
  const auto packets = rtsptest::PacketiseJpeg(parts, 160, 120, {.fragment = 200});
  // An unfinished picture fills the buffer up to 100 bytes short of room
  // for the first packet with its header.
  Bytes stale(ipcam::kRtspRingCapacity - (623 + 200) + 100, 0x11);
  // FF D8 makes the filler look like the start of a picture. It leaves 623 + 200 - 100 = 723 bytes
  // free: enough for the 200-byte fragment, too few once the 623-byte rebuilt header is added. The
  // reader has to give up the stale picture and keep the new one.
  stale[0] = 0xFF;
  stale[1] = 0xD8;
  ASSERT_EQ(ring.Write(stale.data(), uint32_t(stale.size())), 1);
  EXPECT_EQ(ReadAll(camera, rtsptest::InterleaveAll(0, 26, 1, packets)), 0);
  const auto pictures = camera.OfType(IPCAM_FRAME_I);
  ASSERT_EQ(pictures.size(), 1u);
  const auto decoded = rtsptest::DecodeJpeg(pictures[0].payload);
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, 160);
}

// Pictures larger than the buffer's first size come out whole; one larger
// than its bound is dropped with a status, and the stream goes on after it.
TEST(ReadInterleaved, LargePicturesUpToTheBound) {
  const auto real = rtsptest::EncodeJpeg({.width = 1280, .height = 720, .quality = 95, .noise = true});
  // Without this the first case would fit the initial buffer and show nothing about growth.
  ASSERT_GT(real.size(), ipcam::kRtspRingCapacity);
  // Scan data only, as large as the bound allows beside one more packet.
  auto synthetic = [](uint32_t size) {
    rtsptest::JpegParts parts;
    parts.scan.assign(size, 0x55);
    // FF D9 is the JPEG end marker, which lets the picture count as complete.
    parts.scan.push_back(0xFF);
    parts.scan.push_back(0xD9);
    return parts;
  };
  struct Case {
    const char* name;
    rtsptest::JpegParts parts;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"a 1280x720 picture at quality 95", rtsptest::SplitJpeg(real), true},
      {"just below the bound", synthetic(ipcam::kRtspRingLimit - 70000), true},
      {"above the bound", synthetic(ipcam::kRtspRingLimit + 1), false},
  };
  const auto small = rtsptest::SplitJpeg(rtsptest::EncodeJpeg({}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCamera camera(IPCAM_CODEC_JPEG);
    // With q 255 the quantisation tables travel in the stream instead of being derived from the
    // quality. Fragments of 60000 bytes keep each packet below the 16-bit length of the '$'
    // header.
    const auto packets = rtsptest::PacketiseJpeg(c.parts, 1280, 720, {.q = 255, .inBandTables = true, .fragment = 60000});
    Bytes wire = rtsptest::InterleaveAll(0, 26, 1, packets);
    ipcam::MemoryByteSource source(wire.data(), wire.size());
    int result = 0;
    while (source.Remaining() > 0 && result == 0) result = ipcam::ReadInterleavedFrame(camera.context.get(), source, nullptr);
    const auto pictures = camera.OfType(IPCAM_FRAME_I);
    if (c.delivered) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(pictures.size(), 1u);
      EXPECT_EQ(pictures[0].payload.size(), 623 + c.parts.scan.size());
      // The synthetic parts have no tables and cannot be decoded, so for them the size check is
      // the whole proof.
      if (c.parts.tables.empty()) continue;
      const auto decoded = rtsptest::DecodeJpeg(pictures[0].payload);
      EXPECT_TRUE(decoded.ok);
      EXPECT_EQ(decoded.width, 1280);
      EXPECT_EQ(decoded.height, 720);
      continue;
    }
    EXPECT_EQ(result, IPCAM_VIDEO_GETFRAME_IS_ER);
    EXPECT_TRUE(pictures.empty());
    EXPECT_EQ(camera.context->ringBuffer.Count(), 0u);
    // The sequence goes on after the large picture's last packet. The small picture must arrive on
    // the same context, which shows that the error status did not end the stream for good.
    EXPECT_EQ(ReadAll(camera, rtsptest::InterleaveAll(0, 26, uint16_t(1 + packets.size()), rtsptest::PacketiseJpeg(small, 160, 120, {}))), 0);
    EXPECT_EQ(camera.OfType(IPCAM_FRAME_I).size(), 1u);
  }
}

TEST(ReadInterleaved, StopsWhenTheCameraStops) {
  RecordingCamera camera;
  camera.context->sessionRunning = 0;
  const Bytes wire = emu::Interleaved(0, Rtp(1, {0, 0, 1, 0xB6}));
  // With sessionRunning at 0 the read reports the end of the session, not a connection error.
  EXPECT_EQ(ReadAll(camera, wire), IPCAM_IS_OVER);
  EXPECT_EQ(ipcam::ReadRtspAudio(camera.context.get()), 0);
}

// A lost packet in an MPEG-4 stream: the frames up to the next key frame
// are dropped.
TEST(ReadInterleaved, LostPacketWaitsForTheNextKeyFrame) {
  // Key frames are frames 0 and 4, and each frame travels in a single packet.
  const auto frames = emu::MakeMpeg4Frames({176, 144, emu::PictureSpec::Kind::kGradient}, 8, 4);
  ASSERT_EQ(frames.size(), 8u);
  Bytes wire;
  uint16_t sequence = 10;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i == 2) {
      ++sequence;  // the packet of frame 2 never comes
      continue;
    }
    Append(wire, emu::Interleaved(0, Rtp(sequence++, frames[i].data)));
  }
  RecordingCamera camera;
  EXPECT_EQ(ReadAll(camera, wire), 0);
  // Frame 1 is cut only once frame 3 has shown the gap, so it goes too.
  EXPECT_EQ(camera.Types(), (std::vector<uint32_t>{IPCAM_FRAME_INFO, IPCAM_FRAME_I, IPCAM_FRAME_I, IPCAM_FRAME_P,
                                                    IPCAM_FRAME_P}));
  // Record 2 is the first one after the loss. It must be key frame 4; frames 5 and 6 follow, and
  // frame 7 still waits for a start code behind it. Delivering that key frame also clears
  // connectionStart.
  EXPECT_EQ(camera.frames[2].payload, frames[4].data);
  EXPECT_EQ(camera.context->connectionStart, 0);
}

// A lost packet inside a frame: that frame is never delivered with its
// hole, and the stream picks up again at the next key frame or picture.
TEST(ReadInterleaved, LostPacketLeavesNoHoleInADeliveredFrame) {
  struct Case {
    const char* name;
    int32_t codec;
    size_t lostFrame;  // the frame or picture whose middle packet is lost
    std::vector<int> whole;  // MPEG-4: the sent frames delivered, in order
  };
  const auto mpeg4 = emu::MakeMpeg4Frames({176, 144, emu::PictureSpec::Kind::kGradient}, 12, 4);
  ASSERT_EQ(mpeg4.size(), 12u);
  const auto jpeg = rtsptest::SplitJpeg(rtsptest::EncodeJpeg({}));
  // A frame is delivered when the next one begins, so the frame before the
  // loss is out already; the stream resumes at the next key frame (8), and
  // the last frame still waits for the start code behind it.
  for (const Case& c : {Case{"MPEG-4 key frame", IPCAM_CODEC_MPEG4, 4, {0, 1, 2, 3, 8, 9, 10}},
                        Case{"MPEG-4 picture", IPCAM_CODEC_MPEG4, 5, {0, 1, 2, 3, 4, 8, 9, 10}},
                        Case{"JPEG picture", IPCAM_CODEC_JPEG, 1, {}}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Bytes>> frames;  // the packets of each frame
    if (c.codec == IPCAM_CODEC_MPEG4) {
      for (const auto& frame : mpeg4) {
        // Adding 1 rounds up far enough for three packets at most: 100 bytes give 34, 34 and 32.
        // Packet 1 is then the middle one.
        const size_t third = frame.data.size() / 3 + 1;
        std::vector<Bytes> packets;
        for (size_t at = 0; at < frame.data.size(); at += third)
          packets.emplace_back(frame.data.begin() + long(at),
                               frame.data.begin() + long(std::min(at + third, frame.data.size())));
        frames.push_back(packets);
      }
    } else {
      const auto packets = rtsptest::PacketiseJpeg(jpeg, 160, 120, {.fragment = 300});
      ASSERT_GE(packets.size(), 3u);
      // Four copies of one picture; with the second one damaged, three must come out.
      frames.assign(4, packets);
    }
    Bytes wire;
    uint16_t sequence = 1;
    for (size_t f = 0; f < frames.size(); ++f) {
      // `sequence` advances in the loop header so that the skipped packet still uses up its
      // number. Otherwise the receiver would see no gap and would join the frame around the hole.
      for (size_t p = 0; p < frames[f].size(); ++p, ++sequence) {
        if (f == c.lostFrame && p == 1) continue;
        Append(wire, emu::Interleaved(0, Rtp(sequence, frames[f][p])));
      }
    }
    RecordingCamera camera(c.codec);
    EXPECT_EQ(ReadAll(camera, wire), 0);

    std::vector<Bytes> delivered;
    for (const auto& f : camera.frames)
      if (f.type == IPCAM_FRAME_I || f.type == IPCAM_FRAME_P) delivered.push_back(f.payload);
    if (c.codec == IPCAM_CODEC_MPEG4) {
      // Which of the sent frames each record holds whole (-1: none).
      std::vector<int> whole;
      for (const auto& payload : delivered) {
        // A frame with a hole, or one joined from two frames, equals none of the sent frames and
        // stays -1, so the comparison with c.whole fails.
        int found = -1;
        for (size_t i = 0; i < mpeg4.size(); ++i)
          if (mpeg4[i].data == payload) found = int(i);
        whole.push_back(found);
      }
      EXPECT_EQ(whole, c.whole);
    } else {
      ASSERT_EQ(delivered.size(), 3u);
      for (const auto& picture : delivered) {
        // The copies are identical, so a shorter picture would give away a missing fragment even
        // if it still decoded.
        EXPECT_EQ(picture.size(), delivered[0].size());
        EXPECT_TRUE(rtsptest::DecodeJpeg(picture).ok);
      }
      // The picture after the loss is announced again.
      EXPECT_EQ(camera.OfType(IPCAM_FRAME_INFO).size(), 2u);
    }
  }
}

// The whole path over a socket: connect to the emulator's responder, read
// what it streams, answer its report.
class RtspStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the first assertion, because TearDown also runs after a fatal failure in SetUp
    // and writes this value back.
    savedGet_ = ipcam::Get_Timeout;
    ipcam::Get_Timeout = 1000;
    ASSERT_TRUE(responder_.Start());
    camera_.context->rtspPort = responder_.Port();
    CopyText(camera_.context->rtspPaths[0], kRtspPathSize, "live.sdp");
  }
  void TearDown() override {
    // The session is closed while the responder still runs, so that there is a peer for the
    // teardown.
    ipcam::TeardownAndClose(camera_.context.get());
    responder_.Stop();
    ipcam::Get_Timeout = savedGet_;
  }
  // Reads until the stream breaks; returns the count of good reads.
  int ReadUntilBroken() {
    // The bound of 1000 keeps a stream that never breaks from hanging the test.
    int reads = 0;
    while (ipcam::ReadRtspVideo(camera_.context.get()) == 0 && reads < 1000) ++reads;
    return reads;
  }

  int32_t savedGet_ = 0;
  emu::RtspResponder responder_;
  RecordingCamera camera_;
};

TEST_F(RtspStream, JpegPicturesGapsAndReportsOverTheConnection) {
  emu::RtspScript script;
  script.sdp = "v=0\r\nm=video 0 RTP/AVP 26\r\na=control:video\r\n";
  const auto parts = rtsptest::SplitJpeg(rtsptest::EncodeJpeg({.width = 320, .height = 240, .quality = 30}));
  const auto packets = rtsptest::PacketiseJpeg(parts, 320, 240, {.q = 30, .fragment = 1400});
  // The packets carry the numbers 1 to N. The second picture starts at N + 2, so N + 1 is the
  // missing one.
  script.stream = rtsptest::InterleaveAll(0, 26, 1, packets, 0x0BADCAFE);
  Append(script.stream, emu::Interleaved(1, Bytes{0x80, 200, 0, 6, 1, 1, 1, 1, 9, 8, 7, 6, 0, 0, 0, 0}));
  // One sequence number goes missing before the second picture.
  Append(script.stream, rtsptest::InterleaveAll(0, 26, uint16_t(2 + packets.size()), packets, 0x0BADCAFE));
  Bytes cutFrame = emu::Interleaved(0, Rtp(999, Bytes(40, 1)));
  // The frame is 4 + 12 + 40 = 56 bytes long; 20 of them are sent and the connection then closes,
  // so this read must fail.
  cutFrame.resize(20);
  Append(script.stream, cutFrame);
  script.closeAfterStream = true;
  responder_.SetScript(script);

  ASSERT_EQ(ipcam::ConnectRtsp(camera_.context.get(), 0), 0);
  EXPECT_EQ(camera_.context->streamInfo.videoCodec, IPCAM_CODEC_JPEG);
  // N packets for each picture plus the report between them; the cut frame is not counted.
  EXPECT_EQ(ReadUntilBroken(), int(2 * packets.size() + 1));
  // After the gap the picture is announced again.
  EXPECT_EQ(camera_.Types(),
            (std::vector<uint32_t>{IPCAM_FRAME_INFO, IPCAM_FRAME_I, IPCAM_FRAME_INFO, IPCAM_FRAME_I}));
  for (const auto& picture : camera_.OfType(IPCAM_FRAME_I)) {
    const auto decoded = rtsptest::DecodeJpeg(picture.payload);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 240);
  }
  // The answer reaches the responder at its own pace, so the test polls for up to 5 seconds.
  for (int i = 0; i < 500 && responder_.InterleavedReceived().empty(); ++i) platform::SleepMs(10);
  const uint8_t reporter[4] = {9, 8, 7, 6};
  const uint8_t video[4] = {0x0B, 0xAD, 0xCA, 0xFE};
  ASSERT_EQ(responder_.InterleavedReceived().size(), 1u);
  EXPECT_EQ(responder_.InterleavedReceived()[0],
            ipcam::BuildReceiverReport(reporter, video, platform::LocalHostName()));
}

// The peer never drains the answers, so the client's send queue fills. The reader then has to drop
// answers instead of waiting for room, or the reads would stall.
TEST_F(RtspStream, APeerThatFloodsReportsAndReadsNothingNeverHoldsTheReader) {
  const int32_t savedSet = ipcam::Set_Timeout;
  ipcam::Set_Timeout = 2000;
  emu::RtspScript script;
  script.flood = true;
  responder_.SetScript(script);
  ASSERT_EQ(ipcam::ConnectRtsp(camera_.context.get(), 0), 0);
  // A small queue fills after a few thousand answers.
  int small = 4096;
  setsockopt(camera_.context->rtspSocket.load(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

  constexpr int kReports = 20000;
  const auto start = std::chrono::steady_clock::now();
  int reads = 0;
  // 20000 reads have to fit into 3 seconds. Set_Timeout is 2000 ms, so waiting it out for even two
  // answers would use up the time.
  while (reads < kReports && std::chrono::steady_clock::now() - start < std::chrono::seconds(3) &&
         ipcam::ReadRtspVideo(camera_.context.get()) == 0)
    ++reads;
  EXPECT_EQ(reads, kReports);

  // Nor is the deletion held: the teardown cannot go out, so no answer is
  // waited for.
  const auto teardown = std::chrono::steady_clock::now();
  EXPECT_EQ(ipcam::TeardownAndClose(camera_.context.get()), 0);
  // 500 ms is below both the send time-out of 2000 ms and the receive time-out of 1000 ms, so
  // waiting out either one fails the test.
  EXPECT_LT(std::chrono::steady_clock::now() - teardown, std::chrono::milliseconds(500));
  ipcam::Set_Timeout = savedSet;
}

// A frame the queue takes in part counts as taken, and its remainder is kept in unsentReport.
// Later frames must be refused until that remainder is out, because bytes put in between would
// break the '$' framing for the peer.
TEST(ReportSendingTest, WhatTheQueueTakesInPartIsFinishedBeforeAnythingElse) {
  uint16_t port = 0;
  const int listener = platform::ListenLoopback(0, &port);
  ASSERT_GE(listener, 0);
  RecordingCamera camera;
  ASSERT_EQ(ipcam::ConnectTcp(&camera.context->rtspSocket, "127.0.0.1", port), 1);
  const int server = platform::AcceptConnection(listener, 2000);
  ASSERT_GE(server, 0);
  // Small buffers at both ends make the queue fill well before the 5000 frames run out.
  int small = 4096;
  setsockopt(camera.context->rtspSocket.load(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(server, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  // Frames of 100 bytes, each holding its number, until the queue is full
  // and a few more are dropped.
  auto frame = [](uint16_t number) {
    Bytes bytes(100, uint8_t(number));
    bytes[0] = '$';
    bytes[1] = 1;
    // The number sits where a real frame has its length, which does no harm here because the
    // receiving side compares raw bytes.
    bytes[2] = uint8_t(number >> 8);
    bytes[3] = uint8_t(number);
    return bytes;
  };
  std::vector<uint16_t> taken;
  int dropped = 0;
  // Sending goes on for ten refusals, so that several attempts are made while a remainder may be
  // pending.
  for (uint16_t number = 0; number < 5000 && dropped < 10; ++number) {
    const Bytes bytes = frame(number);
    if (ipcam::SendWithoutWaiting(camera.context.get(), bytes.data(), uint32_t(bytes.size())))
      taken.push_back(number);
    else
      ++dropped;
  }
  ASSERT_EQ(dropped, 10) << "the queue never filled";

  auto drain = [&](Bytes& into) {
    uint8_t chunk[65536];
    // 100 ms without data counts as drained.
    while (platform::WaitReadable(server, 100) == platform::WaitResult::kReady) {
      const ssize_t n = platform::Receive(server, chunk, sizeof chunk);
      if (n <= 0) break;
      into.insert(into.end(), chunk, chunk + n);
    }
  };
  Bytes received;
  drain(received);
  // 60000 lies outside the loop's numbers, so this frame cannot be taken for an earlier one.
  // Sending it after the drain must first push out any remainder and then the frame itself.
  const Bytes last = frame(60000);
  EXPECT_TRUE(ipcam::SendWithoutWaiting(camera.context.get(), last.data(), uint32_t(last.size())));
  taken.push_back(60000);
  drain(received);

  // Whole frames only, in order, with none lost that was reported taken.
  ASSERT_EQ(received.size(), taken.size() * 100);
  for (size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(Bytes(received.begin() + long(i * 100), received.begin() + long(i * 100 + 100)), frame(taken[i]))
        << "frame " << i;
  EXPECT_TRUE(camera.context->unsentReport.empty());
  platform::CloseSocketFd(server);
  platform::CloseSocketFd(listener);
  ipcam::CloseSocket(&camera.context->rtspSocket);
}

TEST_F(RtspStream, SilentPeerTimesOut) {
  // Lowered after SetUp has stored the old value, so TearDown still restores the right one.
  ipcam::Get_Timeout = 200;
  ASSERT_EQ(ipcam::ConnectRtsp(camera_.context.get(), 0), 0);
  const uint64_t start = platform::CurrentClock().MonotonicMs();
  EXPECT_EQ(ipcam::ReadRtspVideo(camera_.context.get()), IPCAM_VIDEO_CONNECT_ER);
  const uint64_t waited = platform::CurrentClock().MonotonicMs() - start;
  // The read gives up later than a single Get_Timeout of 200 ms, so the lower bound lies above it;
  // the upper bound catches a wait that goes on far too long.
  EXPECT_GE(waited, 250u);
  EXPECT_LT(waited, 2000u);
}

}  // namespace
