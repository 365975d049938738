// A camera runs: end-to-end through the public interface against emulated
// devices of both families, each transport, reconnects, failing devices,
// deletion and many cameras at once. The session's pauses run on a scaled
// clock; socket waits are a few hundred milliseconds.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCam.h"
#include "camera/IPCamContext.h"
#include "tests/camera/SessionStreams.h"
#include "tests/camera/SessionTestKit.h"
#include "tests/support/HeldResolver.h"
#include "tests/support/SilentPort.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/Media.h"
#include "tools/emulator/RtspResponder.h"
#include "tools/emulator/StreamOptions.h"

namespace {

using namespace sessiontest;

// Capability bits that are joined with the model number in the CameraType setting. They do not
// overlap it: 60 with streams on the HTTP port is stored as 316, with RTSP as 572 and with both as
// 828.
constexpr int32_t kStreamsOnHttpPort = 1 << 8;
constexpr int32_t kOffersRtsp = 1 << 9;
constexpr int32_t kModel = 60;

IPCamStreamInfo InfoOf(const RecordedFrame& frame) {
  IPCamStreamInfo info{};
  // A payload of another size leaves the record zeroed, so the width and height checks of the
  // caller fail instead of reading past the payload.
  if (frame.payload.size() == sizeof info) std::memcpy(&info, frame.payload.data(), sizeof info);
  return info;
}

// The records up to the first video frame must announce the stream, and
// every record must come on one thread that is not the caller's.
void ExpectAnnouncedStreamOnSessionThread(const Recorder& recorder, int width, int height) {
  // Works on one copy, since the session may go on delivering during the checks.
  const auto frames = recorder.Frames();
  // A fatal failure in a helper leaves only the helper; the calling test carries on.
  ASSERT_FALSE(frames.empty());
  bool infoSeen = false;
  for (const auto& f : frames) {
    if (f.type == IPCAM_FRAME_INFO) {
      infoSeen = true;
      EXPECT_EQ(InfoOf(f).width, width);
      EXPECT_EQ(InfoOf(f).height, height);
    }
    // The search ends at the first video frame. Without one, missing stream information would go
    // unnoticed, so callers wait for video before they call this.
    if (f.type == IPCAM_FRAME_I || f.type == IPCAM_FRAME_P) {
      EXPECT_TRUE(infoSeen) << "a video frame came before the stream information";
      break;
    }
  }
  std::set<std::thread::id> threads;
  // Looks at all records, not just those up to the first video frame, so a later delivery from a
  // second thread is caught as well. It must therefore not be used once an audio worker is
  // delivering too.
  for (const auto& f : frames) threads.insert(f.thread);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// The first key frame decodes to the colour the device was told to show.
void ExpectPictureOf(const Recorder& recorder, emu::Rgb colour) {
  for (const auto& f : recorder.Frames()) {
    if (f.type != IPCAM_FRAME_I) continue;
    // The payload itself tells which decoder to use: a JPEG starts with FF D8, anything else is
    // taken as an MPEG-4 key frame, which decodes without the frames before it. The size test
    // comes first so that a tiny payload is not indexed.
    std::optional<emu::DecodedPicture> picture =
        f.payload.size() > 2 && f.payload[0] == 0xFF && f.payload[1] == 0xD8
            ? emu::DecodeJpeg(f.payload.data(), f.payload.size())
            : emu::DecodeMpeg4({f.payload});
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 176);
    // Both codecs lose some accuracy, so the colour is compared for nearness and at the centre of
    // the picture.
    EXPECT_TRUE(emu::NearColour(picture->centre, colour));
    return;
  }
  ADD_FAILURE() << "no key frame";
}

// One emulated device with whatever streams a case needs.
struct Rig {
  // Both stream servers are installed whatever the family, so a test sees from their counters
  // which one the library chose. The start is checked with EXPECT because ASSERT cannot be used in
  // a constructor.
  explicit Rig(emu::Family family) : device(family) {
    EXPECT_TRUE(device.Start());
    kova.Install(device);
    pictures.Install(device);
  }
  // The device's connections run the servers below: they end first.
  ~Rig() { device.Stop(); }
  void NetworkType(int32_t capabilities) {
    device.SetSetting("CameraType", std::to_string(kModel | capabilities));
  }
  // Plays a stream of the given number of frames. At most 1,000 bytes go in one packet, so a large
  // frame may take several.
  void OfferRtsp(emu::Rgb colour, int frames = 40) {
    emu::RtspScript script;
    script.stream = RtpMpeg4Stream(colour, frames);
    OfferRtsp(script);
  }
  // The responder gets its own port on the device. The library is not told of it directly: it has
  // to find the port and the path in the device's settings.
  void OfferRtsp(const emu::RtspScript& script) {
    rtsp.SetScript(script);
    device.SetSetting("Rtsp_Port", std::to_string(rtsp.AttachTo(device)));
    device.SetSetting("Path_Live1", "live1.sdp");
  }
  bool HasTeardown() const {
    // With a start position of 0, rfind matches at the beginning or not at all, so this tests the
    // method on the request line.
    for (const auto& request : rtsp.Requests())
      if (request.rfind("TEARDOWN ", 0) == 0) return true;
    return false;
  }

  // Declared first and so destroyed last. The handlers hold pointers to the servers below, which
  // is why the destructor stops the device explicitly before any member goes.
  emu::Device device;
  KovaServer kova;
  PictureServer pictures;
  emu::RtspResponder rtsp;
};

class SessionTest : public LibraryTest {};

// The real clock for a test's end: a pause lasts its full 3 seconds unless
// the stop ends it. The cameras are deleted before the scaled clock is back.
struct RealTimeDuring {
  explicit RealTimeDuring(platform::Clock* after) : after(after) { platform::SetClock(&realTime); }
  // Runs also when an ASSERT leaves the test early. The sessions sleep on realTime, so they have
  // to be gone before that member is destroyed. Declare this object ahead of the rigs, so that the
  // real clock stays in place until the end of the test.
  ~RealTimeDuring() {
    IPCamAllDelete();
    platform::SetClock(after);
  }
  platform::ScaledClock realTime{1.0};
  platform::Clock* after;
};

// Two cameras run side by side with nothing but a port given, one per family. The different
// colours prove that each recorder got the pictures of its own device.
TEST_F(SessionTest, AutoDetectsEitherFamilyAndStreamsRealFrames) {
  const emu::Rgb red{200, 30, 30}, blue{20, 40, 210};
  Rig network(emu::Family::kNetwork);
  network.NetworkType(kStreamsOnHttpPort);
  network.kova.plan.colour = red;
  Rig myself(emu::Family::kMyself);
  myself.pictures.plan.colour = blue;

  Recorder& onNetwork = NewRecorder();
  Recorder& onMyself = NewRecorder();
  IPCamHandle a = Start(network.device.Port(), IPCAM_PROTOCOL_AUTO, onNetwork, 0);
  IPCamHandle b = Start(myself.device.Port(), IPCAM_PROTOCOL_AUTO, onMyself, 1);
  ASSERT_TRUE(onNetwork.WaitFor(IPCAM_FRAME_P, 3));
  ASSERT_TRUE(onMyself.WaitFor(IPCAM_FRAME_I, 3));

  EXPECT_EQ(IPCamGetState(a), IPCAM_OK);
  EXPECT_EQ(IPCamGetState(b), IPCAM_OK);
  ExpectAnnouncedStreamOnSessionThread(onNetwork, 176, 144);
  // The device framings open every connection with a restart record.
  EXPECT_EQ(onNetwork.Frames().front().type, static_cast<uint32_t>(IPCAM_FRAME_RESTART));
  EXPECT_EQ(onMyself.Frames().front().type, static_cast<uint32_t>(IPCAM_FRAME_RESTART));
  ExpectAnnouncedStreamOnSessionThread(onMyself, 176, 144);
  ExpectPictureOf(onNetwork, red);
  ExpectPictureOf(onMyself, blue);
  EXPECT_EQ(onNetwork.Frames().back().cameraId, 0);
  EXPECT_EQ(onMyself.Frames().back().cameraId, 1);

  // Detection asked in its order and installed a command set on each.
  EXPECT_EQ(network.device.RequestsFor("GetNetwork.cgi").size(), 1u) << "the port table only";
  EXPECT_EQ(myself.device.RequestsFor("GetCameraType.cgi").size(), 1u);
  EXPECT_EQ(myself.device.RequestsFor("GetNetwork.cgi").size(), 1u);
  EXPECT_EQ(myself.device.RequestsFor("GetMyself.cgi").size(), 1u);
  for (IPCamHandle handle : {a, b}) {
    // The record is zeroed except for the code that selects the command. A result that is not
    // negative shows that the detected family's command set is in place and reaches the device.
    IPCamIoParams io{};
    io.code = IPCAM_CMD_GET_IO;
    EXPECT_GE(IPCamCommand(handle, reinterpret_cast<IPCamCommandRecord*>(&io), 0), 0);
  }
}

// Pairs a requested type with the capabilities a device reports, and checks the transport taken.
// With the same capabilities, type 1 goes to the HTTP port while type 5 prefers RTSP; type 1 falls
// back on RTSP when that is all the device offers.
TEST_F(SessionTest, FixedTypesStreamOverTheTransportThePortTableChooses) {
  enum class Way { kHttpPort, kStreamPort, kRtsp, kOwnPorts, kPictures };
  struct Case {
    const char* what;
    int32_t protocolType;
    int32_t capabilities;
    Way way;
    // The type found in the context once the stream runs, which can differ from the requested one:
    // type 1 ends as 4 over GetStream.cgi and as 5 over RTSP.
    int32_t recordedType;
  } cases[] = {
      {"type 1, GetStream.cgi on the HTTP port", 1, kStreamsOnHttpPort | kOffersRtsp, Way::kHttpPort, 4},
      {"type 4, one port for both streams", 4, kOffersRtsp, Way::kStreamPort, 4},
      {"type 5, RTSP preferred", 5, kStreamsOnHttpPort | kOffersRtsp, Way::kRtsp, 5},
      {"type 1, RTSP only", 1, kOffersRtsp, Way::kRtsp, 5},
      {"type 1, own ports", 1, 0, Way::kOwnPorts, 1},
      {"type 2, GetData.cgi", 2, 0, Way::kPictures, 2},
  };
  // Held by pointer because the device's handlers keep the address of the servers inside a rig;
  // the rig must not move when the vector grows.
  std::vector<std::unique_ptr<Rig>> rigs;
  std::vector<Recorder*> recorders;
  std::vector<IPCamHandle> handles;
  int id = 0;
  for (const Case& c : cases) {
    auto rig = std::make_unique<Rig>(c.way == Way::kPictures ? emu::Family::kMyself : emu::Family::kNetwork);
    if (c.way != Way::kPictures) rig->NetworkType(c.capabilities);
    // RTSP is really there even in the two cases that must not use it. Their zero connections then
    // show a choice and not a missing server.
    if (c.capabilities & kOffersRtsp) rig->OfferRtsp({200, 30, 30});
    // Naming the same port for video and audio is what marks this case; the port answers
    // GetStream.cgi requests like the HTTP port does.
    if (c.way == Way::kStreamPort) {
      std::string port = std::to_string(rig->kova.OnStreamPort(rig->device));
      rig->device.SetSetting("Video_Port", port);
      rig->device.SetSetting("Audio_Port", port);
    }
    if (c.way == Way::kOwnPorts) {
      rig->device.SetSetting("Video_Port", std::to_string(rig->kova.OnOwnVideoPort(rig->device)));
      // The audio port accepts a connection and lets it go at once. It has a number of its own,
      // unlike the case above where both settings are equal.
      rig->device.SetSetting("Audio_Port", std::to_string(rig->device.AddPort([](emu::Device&, emu::Connection&) {})));
    }
    recorders.push_back(&NewRecorder());
    handles.push_back(Start(rig->device.Port(), c.protocolType, *recorders.back(), id++));
    rigs.push_back(std::move(rig));
  }
  // All cameras were started before the first check, so the cases run at the same time and one
  // slow start does not add to the next.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(recorders[i]->WaitFor(IPCAM_FRAME_I, 2));
    Rig& rig = *rigs[i];
    const bool kovaOverHttp = rig.device.RequestsFor("GetStream.cgi").size() > 0;
    // Each of these comparisons works in both directions: the transport must be used in its own
    // case and left alone in the others.
    EXPECT_EQ(kovaOverHttp, c.way == Way::kHttpPort || c.way == Way::kStreamPort);
    EXPECT_EQ(rig.rtsp.Connections() > 0, c.way == Way::kRtsp);
    EXPECT_EQ(rig.pictures.connections > 0, c.way == Way::kPictures);
    if (c.way == Way::kOwnPorts) {
      EXPECT_GT(rig.kova.videoConnections, 0);
    }
    EXPECT_EQ(handles[i]->protocolType, c.recordedType);
    ExpectAnnouncedStreamOnSessionThread(*recorders[i], 176, 144);
  }
}

// Uses the emulator's built-in streams instead of the servers of a Rig. Their pictures are 352 by
// 288, not 176 by 144, so the checks below use other sizes.
TEST_F(SessionTest, TheEmulatorsOwnStreamsPlayInEveryFraming) {
  struct Case {
    const char* what;
    emu::Family family;
    int32_t protocolType;
    const char* framing;
    bool ownPorts;
    int framesPerConnection;
  } cases[] = {
      {"KOVA on GetStream.cgi", emu::Family::kNetwork, 0, "kova", false, 0},
      {"3297 packets on GetStream.cgi", emu::Family::kNetwork, 1, "packet", false, 0},
      {"KOVA on the own ports, device closing after 4 frames", emu::Family::kNetwork, 1, "kova", true, 4},
      {"JPEG on GetData.cgi", emu::Family::kMyself, 0, "kova", false, 0},
  };
  std::vector<std::unique_ptr<emu::Device>> devices;
  std::vector<Recorder*> recorders;
  int id = 0;
  for (const Case& c : cases) {
    auto device = std::make_unique<emu::Device>(c.family);
    ASSERT_TRUE(device->Start());
    emu::StreamOptions options;
    options.framing = c.framing;
    options.intervalMs = 10;
    options.frames = c.framesPerConnection;
    emu::SetStreamOptions(*device, options);
    if (c.family == emu::Family::kNetwork) {
      // Leaving out the bit for streams on the HTTP port sends the library to the two ports named
      // next.
      device->SetSetting("CameraType", std::to_string(kModel | (c.ownPorts ? 0 : kStreamsOnHttpPort)));
      if (c.ownPorts) {
        device->SetSetting("Video_Port", std::to_string(emu::OwnVideoPort(*device)));
        device->SetSetting("Audio_Port", std::to_string(emu::OwnAudioPort(*device)));
      }
    }
    recorders.push_back(&NewRecorder());
    Start(device->Port(), c.protocolType, *recorders.back(), id++);
    devices.push_back(std::move(device));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Six frames are more than the four a closing device sends on one connection, so the third
    // case has to reconnect to get there. That makes at least two restart records, one for each
    // connection.
    ASSERT_TRUE(Eventually([&] { return recorders[i]->VideoFrames() >= 6; }));
    ExpectAnnouncedStreamOnSessionThread(*recorders[i], 352, 288);
    if (cases[i].framesPerConnection > 0) {
      EXPECT_GE(recorders[i]->Count(IPCAM_FRAME_RESTART), 2u);
    }
    for (const auto& f : recorders[i]->Frames()) {
      // Only the first key frame is decoded; it shows that the framing was taken off without
      // damaging the payload.
      if (f.type != IPCAM_FRAME_I) continue;
      auto picture = cases[i].family == emu::Family::kMyself ? emu::DecodeJpeg(f.payload.data(), f.payload.size())
                                                              : emu::DecodeMpeg4({f.payload});
      ASSERT_TRUE(picture.has_value());
      EXPECT_EQ(picture->width, 352);
      break;
    }
  }
}

TEST_F(SessionTest, UnusableTypeReportsCantDetectOnEveryAttempt) {
  Rig rig(emu::Family::kNetwork);
  Recorder& recorder = NewRecorder();
  IPCamHandle handle = Start(rig.device.Port(), IPCAM_PROTOCOL_UNUSABLE, recorder);
  ASSERT_TRUE(Eventually([&] { return IPCamGetStatus(handle) == IPCAM_CANT_DETECT_TYPE_ER; }));
  // The count is taken after the first failure has shown. Twelve further sleeps make two more
  // pauses, so the status is checked again after repeated attempts and not just after the first.
  const uint64_t sleeps = clock_.SleepCalls();
  ASSERT_TRUE(Eventually([&] { return clock_.SleepCalls() >= sleeps + 12; })) << "two more pauses";
  EXPECT_EQ(IPCamGetState(handle), IPCAM_CANT_DETECT_TYPE_ER);
  // The type is refused before anything goes out: no request reaches the device and the callback
  // is not called, not even with a restart record.
  EXPECT_TRUE(rig.device.RequestLog().empty());
  EXPECT_TRUE(recorder.Frames().empty());
}

TEST_F(SessionTest, ReconnectsAfterADropWithoutResolvingOnceAFrameHasCome) {
  // The host is a name that resolves to the look-up server's address, so
  // every resolution shows as a "GET /" to the server, which names the
  // device's port.
  struct Case {
    const char* what;
    bool framesBeforeDrop;
  } cases[] = {{"drop after frames", true}, {"refused before any frame, then back", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(emu::Family::kNetwork);
    rig.NetworkType(kStreamsOnHttpPort);
    // Four frames, then the handler returns and the connection drops, which gives the reconnects
    // this test counts.
    rig.kova.plan.frames = 4;
    // The device stays reachable and answers its other requests; just the stream is refused, so
    // the camera fails before its first frame.
    if (!c.framesBeforeDrop) rig.kova.replyStatus = 404;
    emu::Device lookup(emu::Family::kNetwork);
    ASSERT_TRUE(lookup.Start());
    emu::InstallDynamicDnsRedirect(lookup, "127.0.0.1", rig.device.Port());
    ipcam::DDNS_Server1 = "127.0.0.1";

    Recorder& recorder = NewRecorder();
    // The camera is given the look-up server's port, not the device's. It can reach the stream
    // only by using the port in the server's answer.
    IPCamHandle handle = Start(lookup.Port(), IPCAM_PROTOCOL_NETWORK, recorder, 0, "admin", "secret", "localhost");
    auto lookUps = [&] { return lookup.RequestsFor("").size(); };
    if (!c.framesBeforeDrop) {
      // Looked up again after each failed connect, always at the server,
      // never at the port its answer named; once the device is back, so is
      // the camera.
      ASSERT_TRUE(Eventually([&] { return lookUps() >= 2; }));
      EXPECT_TRUE(Eventually([&] { return IPCamGetStatus(handle) == IPCAM_VIDEO_CONNECT_ER; }));
      rig.kova.replyStatus = 200;
      EXPECT_TRUE(recorder.WaitFor(IPCAM_FRAME_I, 1));
      EXPECT_TRUE(rig.device.RequestsFor("").empty());
    } else {
      ASSERT_TRUE(Eventually([&] { return rig.kova.videoConnections >= 3; }));
      EXPECT_EQ(lookUps(), 1u);
      // The third restart comes after the second connection has run its course, so the copy below
      // is sure to hold the frames of that connection.
      ASSERT_TRUE(recorder.WaitFor(IPCAM_FRAME_RESTART, 3));
      // Every connection is announced anew and brings frames again.
      const auto frames = recorder.Frames();
      size_t restarts = 0, framesAfterSecondRestart = 0;
      for (const auto& f : frames) {
        restarts += f.type == IPCAM_FRAME_RESTART;
        if (restarts >= 2) framesAfterSecondRestart += f.type == IPCAM_FRAME_I || f.type == IPCAM_FRAME_P;
      }
      EXPECT_GT(framesAfterSecondRestart, 0u);
    }
    // The rig and the look-up server end with this pass of the loop, so the camera must be gone
    // before them and before the next case starts.
    IPCamAllDelete();
  }
}

// The device's own ports, where the video port takes the credentials block
// and then sends nothing.
void SilentOwnPorts(Rig& r) {
  r.NetworkType(0);
  // With no frames to send and the connection held, the library sees an accepted connection on
  // which nothing arrives.
  r.kova.plan.frames = 0;
  r.kova.plan.holdAfter = true;
  r.device.SetSetting("Video_Port", std::to_string(r.kova.OnOwnVideoPort(r.device)));
  r.device.SetSetting("Audio_Port", std::to_string(r.device.AddPort([](emu::Device&, emu::Connection&) {})));
}

// Runs all failures at once, one camera per row. The status names the particular failure and the
// state may be coarser: a refused connect under type 1 has the status IPCAM_SETSOCKET_IS_ER but
// the state IPCAM_IS_UNCONNECTED. In the other rows the two agree.
TEST_F(SessionTest, FailingDevicesShowTheirStatuses) {
  RefusingPort closed;
  const uint16_t closedPort = closed.Port();

  struct Case {
    const char* what;
    int32_t protocolType;
    // Left empty for the refusing rows, which then use the closed port instead of the rig's
    // device.
    std::function<void(Rig&)> setUp;
    const char* password;
    int status;
    int state;
  } cases[] = {
      {"refusing, auto", 0, nullptr, "secret", IPCAM_IS_UNCONNECTED, IPCAM_IS_UNCONNECTED},
      {"refusing, type 1", 1, nullptr, "secret", IPCAM_SETSOCKET_IS_ER, IPCAM_IS_UNCONNECTED},
      {"wrong password", 0, [](Rig& r) { r.device.SetAccount("admin", "secret"); }, "wrong",
       IPCAM_USER_OR_PASSWD_IS_ER, IPCAM_USER_OR_PASSWD_IS_ER},
      {"silent", 0, [](Rig& r) { r.device.GetFaults().silent = true; }, "secret", IPCAM_CANT_DETECT_TYPE_ER,
       IPCAM_CANT_DETECT_TYPE_ER},
      {"full", 1,
       [](Rig& r) {
         // The stream is accepted and stays empty while the credentials are good, which the
         // library reports as a full device.
         r.NetworkType(kStreamsOnHttpPort);
         r.kova.plan.frames = 0;
         r.kova.plan.holdAfter = true;
       },
       "secret", IPCAM_IS_FULL, IPCAM_IS_FULL},
      {"full, user list refused", 1,
       [](Rig& r) {
         r.NetworkType(kStreamsOnHttpPort);
         r.kova.plan.frames = 0;
         r.kova.plan.holdAfter = true;
         // The one difference from the row above. The same silent stream now counts as a
         // credentials failure, because the user list is refused.
         r.device.SetCgi("GetUser.cgi", [](emu::Device&, const emu::Request&, emu::Connection& connection) {
           connection.Send(emu::HttpReply(401, "administrators only"));
         });
       },
       "secret", IPCAM_USER_OR_PASSWD_IS_ER, IPCAM_USER_OR_PASSWD_IS_ER},
      {"stream refused", 1,
       [](Rig& r) {
         r.NetworkType(kStreamsOnHttpPort);
         r.kova.replyStatus = 401;
       },
       "secret", IPCAM_USER_OR_PASSWD_IS_ER, IPCAM_USER_OR_PASSWD_IS_ER},
      {"full, own ports", 1, SilentOwnPorts, "secret", IPCAM_IS_FULL, IPCAM_IS_FULL},
      // The block's field carries the first 39 characters only: the device
      // never sees these credentials, though its user list takes them.
      {"own ports, credentials longer than the block holds", 1, SilentOwnPorts,
       "a-password-of-forty-letters-or-so-000000", IPCAM_USER_OR_PASSWD_IS_ER, IPCAM_USER_OR_PASSWD_IS_ER},
  };
  std::vector<std::unique_ptr<Rig>> rigs;
  std::vector<Recorder*> recorders;
  std::vector<IPCamHandle> handles;
  int id = 0;
  for (const Case& c : cases) {
    auto rig = std::make_unique<Rig>(emu::Family::kNetwork);
    uint16_t port = closedPort;
    if (c.setUp) {
      c.setUp(*rig);
      port = rig->device.Port();
    }
    recorders.push_back(&NewRecorder());
    handles.push_back(Start(port, c.protocolType, *recorders.back(), id++, "admin", c.password));
    rigs.push_back(std::move(rig));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_TRUE(Eventually([&] { return IPCamGetStatus(handles[i]) == cases[i].status; }))
        << "status " << IPCamGetStatus(handles[i]);
    // Read once, after the status has arrived, so the state must already be in place by then.
    EXPECT_EQ(IPCamGetState(handles[i]), cases[i].state);
  }
}

TEST_F(SessionTest, AFrameFailingTheAuthenticityTestEndsTheSession) {
  Rig rig(emu::Family::kNetwork);
  rig.NetworkType(kStreamsOnHttpPort);
  rig.kova.plan.badCheck = true;
  Recorder& recorder = NewRecorder();
  IPCamHandle handle = Start(rig.device.Port(), IPCAM_PROTOCOL_NETWORK, recorder);
  // Unlike the failures in the test before, this one is final. The session gives up for good, so
  // the request count must stand still and the first video connection remains the only one.
  ASSERT_TRUE(Eventually([&] { return IPCamGetStatus(handle) == IPCAM_IS_OVER; }));
  EXPECT_EQ(IPCamGetState(handle), IPCAM_IS_OVER);
  const size_t requests = rig.device.RequestLog().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(rig.device.RequestLog().size(), requests) << "no new attempt";
  EXPECT_EQ(rig.kova.videoConnections, 1);
}

TEST_F(SessionTest, AllDeleteTearsTheRtspSessionDownAfterTheSessionEnded) {
  // A long receive time-out: only waking the blocked read can end it soon.
  ipcam::Get_Timeout = 5000;
  Rig rig(emu::Family::kNetwork);
  rig.NetworkType(kOffersRtsp);
  constexpr int kFrames = 12;  // each in one packet
  emu::RtspScript script;
  script.stream = RtpMpeg4Stream({30, 200, 30}, kFrames);
  // The answer to TEARDOWN is held back for a while. A client that closes right after sending
  // would be counted as leaving early below.
  script.teardownDelayMs = 100;
  rig.OfferRtsp(script);
  Recorder& recorder = NewRecorder();
  Start(rig.device.Port(), IPCAM_PROTOCOL_RTSP, recorder);
  // The rest of the stream is taken from the connection too: every frame
  // but the last, which no start code ends, has then been delivered.
  ASSERT_TRUE(Eventually([&] { return recorder.VideoFrames() >= kFrames - 1; }));
  ExpectAnnouncedStreamOnSessionThread(recorder, 176, 144);
  ExpectPictureOf(recorder, {30, 200, 30});

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  // Well under the receive time-out of 5 seconds, so a read that simply ran out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Polled for, since the request may still be on its way when the deletion returns.
  ASSERT_TRUE(Eventually([&] { return rig.HasTeardown(); }, 2000));
  const auto requests = rig.rtsp.Requests();
  // The last request has to carry the identifier of the session being closed.
  EXPECT_NE(requests.back().find("Session: 5A1C0F3E\r\n"), std::string::npos) << requests.back();
  // The answer was waited for and read: the connection closed in order.
  ASSERT_TRUE(Eventually([&] { return rig.rtsp.Ended() == 1; }, 2000));
  EXPECT_EQ(rig.rtsp.TeardownsLeftEarly(), 0);
  EXPECT_EQ(rig.rtsp.Resets(), 0);
  const size_t frames = recorder.Frames().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorder.Frames().size(), frames) << "a worker outlived the deletion";
  // Still one connection: the teardown went over the session's own connection, and no reconnect
  // followed the deletion.
  EXPECT_EQ(rig.rtsp.Connections(), 1);
}

TEST_F(SessionTest, TrickledTeardownAnswersHoldTheDeletionForOneReceiveTimeOutAtMost) {
  // Long enough that the sessions stay connected while the test sets them
  // up; each answer would take about 10 s if every byte began a new wait.
  ipcam::Get_Timeout = 2000;
  constexpr int kCameras = 4;
  constexpr int kFrames = 6;
  std::vector<std::unique_ptr<SlowTeardownServer>> peers;  // outlive the devices that serve them
  std::vector<std::unique_ptr<Rig>> rigs;
  std::vector<Recorder*> recorders;
  for (int id = 0; id < kCameras; ++id) {
    peers.push_back(std::make_unique<SlowTeardownServer>());
    peers.back()->stream = RtpMpeg4Stream({30, 30, 200}, kFrames);
    rigs.push_back(std::make_unique<Rig>(emu::Family::kNetwork));
    Rig& rig = *rigs.back();
    rig.NetworkType(kOffersRtsp);
    rig.device.SetSetting("Rtsp_Port", std::to_string(peers.back()->OnPort(rig.device)));
    rig.device.SetSetting("Path_Live1", "live1.sdp");
    recorders.push_back(&NewRecorder());
    Start(rig.device.Port(), IPCAM_PROTOCOL_RTSP, *recorders.back(), id);
  }
  // Every frame but the last, which no start code ends: the stream has been
  // read, so the answer is all that comes on the connection.
  for (int id = 0; id < kCameras; ++id)
    ASSERT_TRUE(Eventually([&] { return recorders[id]->VideoFrames() >= kFrames - 1; })) << id;

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ipcam::Get_Timeout + 1500))
      << "one receive time-out, shared by the cameras, and the joins";
  for (int id = 0; id < kCameras; ++id) {
    EXPECT_EQ(peers[id]->teardowns.load(), 1) << id;
    EXPECT_GE(peers[id]->bytesTrickled.load(), 2) << "the answer was waited for: " << id;
  }
}

TEST_F(SessionTest, DeletionDoesNotSitOutAPauseOrABlockedRead) {
  RealTimeDuring realTime(&clock_);
  ipcam::Get_Timeout = 5000;
  RefusingPort closed;
  const uint16_t closedPort = closed.Port();
  Rig silent(emu::Family::kNetwork);
  silent.NetworkType(kStreamsOnHttpPort);
  // A few frames bring the camera into its reading loop; then the open connection goes quiet and
  // the next read blocks.
  silent.kova.plan.frames = 3;
  silent.kova.plan.holdAfter = true;

  Recorder& pausing = NewRecorder();
  Recorder& blocked = NewRecorder();
  IPCamHandle inPause = Start(closedPort, IPCAM_PROTOCOL_NETWORK, pausing, 0);
  Start(silent.device.Port(), IPCAM_PROTOCOL_NETWORK, blocked, 1);
  // This status shows that the connect has failed, after which the session goes into its pause.
  ASSERT_TRUE(Eventually([&] { return IPCamGetStatus(inPause) == IPCAM_SETSOCKET_IS_ER; }));
  ASSERT_TRUE(blocked.WaitFor(IPCAM_FRAME_P, 1));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  // The stop ends the pause and the read at once.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(SessionTest, DeletionStopsThePostConnectQuestionsOfASilentDevice) {
  ipcam::Get_Timeout = 600;
  Rig rig(emu::Family::kNetwork);
  // These questions are received but left unanswered. Waited out one after the other, they would
  // take three time-outs, or 1.8 seconds.
  for (const char* cgi : {"GetVer.cgi", "GetPTZ.cgi", "GetDVRCHANNEL.cgi"}) {
    rig.device.SetCgi(cgi, [](emu::Device&, const emu::Request&, emu::Connection& connection) {
      HoldOpen(connection);
    });
  }
  Recorder& recorder = NewRecorder();
  Start(rig.device.Port(), IPCAM_PROTOCOL_NETWORK, recorder);
  // Deleting before this request is seen would not test a question under way.
  ASSERT_TRUE(Eventually([&] { return !rig.device.RequestsFor("GetVer.cgi").empty(); }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  // Shorter than the single time-out of 600 ms, so even the current question has to be broken off.
  // The last question must not be sent at all.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
      << "the question under way is not waited for";
  EXPECT_TRUE(rig.device.RequestsFor("GetDVRCHANNEL.cgi").empty());
}

// Brings the cameras into six different waits and then deletes them with one call. The rigs come
// after the silent port and the resolver, so those two outlive them.
TEST_F(SessionTest, SixteenCamerasInAnyStateAreDeletedAtOnce) {
  // Long time-outs: only the stop can end the waits within the bound.
  RealTimeDuring realTime(&clock_);
  ipcam::Get_Timeout = 5000;
  ipcam::Set_Timeout = 5000;
  testsupport::SilentPort silentAddress;
  testsupport::HeldResolver resolver;

  enum class State { kStreaming, kRtsp, kSilentAddress, kTrickledReply, kFloodingPeer, kNameLookUp };
  const State states[16] = {
      State::kStreaming,     State::kRtsp,          State::kSilentAddress, State::kTrickledReply,
      State::kFloodingPeer,  State::kNameLookUp,    State::kStreaming,     State::kRtsp,
      State::kSilentAddress, State::kTrickledReply, State::kFloodingPeer,  State::kNameLookUp,
      State::kStreaming,     State::kRtsp,          State::kSilentAddress, State::kTrickledReply,
  };
  std::vector<std::unique_ptr<Rig>> rigs;
  std::vector<Recorder*> recorders;
  // One condition per camera tells when it has reached its wait. The conditions refer to the rig
  // itself, which stays in place when its pointer is moved into the vector.
  std::vector<std::function<bool()>> inState;
  for (int id = 0; id < 16; ++id) {
    auto rig = std::make_unique<Rig>(emu::Family::kNetwork);
    Rig& r = *rig;
    Recorder& recorder = NewRecorder();
    recorders.push_back(&recorder);
    switch (states[id]) {
      case State::kStreaming:
        r.NetworkType(kStreamsOnHttpPort);
        Start(r.device.Port(), IPCAM_PROTOCOL_NETWORK, recorder, id);
        inState.push_back([&recorder] { return recorder.Count(IPCAM_FRAME_P) > 0; });
        break;
      case State::kRtsp:
        r.NetworkType(kOffersRtsp);
        r.OfferRtsp({200, 200, 30}, 400);
        Start(r.device.Port(), IPCAM_PROTOCOL_RTSP, recorder, id);
        inState.push_back([&recorder] { return recorder.Count(IPCAM_FRAME_I) > 0; });
        break;
      case State::kSilentAddress:
        Start(silentAddress.Port(), IPCAM_PROTOCOL_AUTO, recorder, id);
        // There is no sign to wait for here, so the state counts as reached at once; the sleep
        // before the deletion gives the connection its time.
        inState.push_back([] { return true; });
        break;
      case State::kTrickledReply:
        // Pieces of the reply come every 50 ms, far inside the time-out of 5 seconds, so the
        // time-out alone does not end this wait.
        r.device.GetFaults().trickleMs = 50;
        Start(r.device.Port(), IPCAM_PROTOCOL_AUTO, recorder, id);
        inState.push_back([&r] { return !r.device.RequestsFor("GetCameraType.cgi").empty(); });
        break;
      case State::kFloodingPeer: {
        r.NetworkType(kOffersRtsp);
        emu::RtspScript script;
        script.flood = true;
        r.OfferRtsp(script);
        Start(r.device.Port(), IPCAM_PROTOCOL_RTSP, recorder, id);
        inState.push_back([&r] {
          for (const auto& request : r.rtsp.Requests())
            if (request.rfind("PLAY ", 0) == 0) return true;
          return false;
        });
        break;
      }
      case State::kNameLookUp:
        Start(r.device.Port(), IPCAM_PROTOCOL_AUTO, recorder, id, "admin", "secret", "camera.test");
        // Two cameras in the table are in this state, numbers 5 and 11, and both look-ups must be
        // hanging in the resolver.
        inState.push_back([&resolver] { return resolver.Running() >= 2; });
        break;
    }
    rigs.push_back(std::move(rig));
  }
  // Comes after all starts; a camera that has not reached its wait would make the timing below
  // meaningless.
  for (int id = 0; id < 16; ++id) ASSERT_TRUE(Eventually(inState[id], 5000)) << "camera " << id;
  // Long enough for the floods to fill their connections' queues.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  // One second for all sixteen together. Ending the cameras one by one through their time-outs
  // would take many times 5 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  std::vector<size_t> counts;
  for (auto* recorder : recorders) counts.push_back(recorder->Frames().size());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The counts were taken after the deletion returned; a growing count means that a thread still
  // calls back.
  for (int id = 0; id < 16; ++id) EXPECT_EQ(recorders[id]->Frames().size(), counts[id]) << id;
}

TEST_F(SessionTest, ACommandUnderWayIsEndedByTheDeletionAndNeverOutlivesIt) {
  ipcam::Get_Timeout = 5000;
  // The device answers the command only when the test lets it; the flag
  // outlives the device, whose handler may still read it while it stops.
  std::atomic<bool> answer{false};
  Rig rig(emu::Family::kNetwork);
  rig.NetworkType(kStreamsOnHttpPort);
  rig.device.SetCgi("GetGPIO.cgi", [&answer](emu::Device& device, const emu::Request&, emu::Connection& connection) {
    // Holds the reply for up to 400 times 10 ms, about 4 seconds. The check of the stopping flag
    // lets the device shut down without waiting for the rest.
    for (int i = 0; i < 400 && !answer.load() && !device.StoppingFlag().load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    connection.Send(emu::HttpReply(
        200, emu::NetworkItems({{"Input1_Status", "0"}, {"Input2_Status", "0"}, {"Input_Interval", "5"},
                                {"Output_Mode", "1"}, {"Output_Interval", "5"}, {"Output1", "1"},
                                {"Output2", "0"}, {"Output3", "0"}, {"Output4", "0"}})));
  });
  Recorder& recorder = NewRecorder();
  IPCamHandle handle = Start(rig.device.Port(), IPCAM_PROTOCOL_NETWORK, recorder);
  ASSERT_TRUE(recorder.WaitFor(IPCAM_FRAME_P, 1));

  // Starts at a value that the check for a negative result rejects, so a result that was not
  // written cannot pass. It is read after the join.
  int32_t result = 1;
  std::thread caller([&] {
    IPCamIoParams io{};
    io.code = IPCAM_CMD_GET_IO;
    result = IPCamCommand(handle, reinterpret_cast<IPCamCommandRecord*>(&io), 0);
  });
  // Once the request has arrived, the command is surely under way and its caller is waiting for
  // the reply.
  ASSERT_TRUE(Eventually([&] { return !rig.device.RequestsFor("GetGPIO.cgi").empty(); }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  // Below the 5 seconds of the time-out and the 4 seconds of the handler, so the command can have
  // been ended only by the deletion.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // Only now may the device answer: the command must already be over.
  answer = true;
  caller.join();
  EXPECT_LT(result, 0);
  IPCamIoParams io{};
  io.code = IPCAM_CMD_GET_IO;
  // The handle is an old value by now. The call has to turn it down by itself, without following
  // it.
  EXPECT_EQ(IPCamCommand(handle, reinterpret_cast<IPCamCommandRecord*>(&io), 0), IPCAM_IS_NULL)
      << "the deleted camera is not looked into";
}

TEST_F(SessionTest, TheAudioWorkerStreamsBesideTheSessionAndStopsWithIt) {
  Rig rig(emu::Family::kNetwork);
  rig.NetworkType(kStreamsOnHttpPort);
  Recorder& recorder = NewRecorder();
  IPCamHandle handle = Start(rig.device.Port(), IPCAM_PROTOCOL_GETSTREAM, recorder);
  // The last argument starts the audio. It uses the same recorder as the video, so the two streams
  // are told apart by the type of the record.
  ASSERT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 1), 0);
  ASSERT_TRUE(recorder.WaitFor(IPCAM_FRAME_AUDIO, 3));
  std::set<std::thread::id> videoThreads, audioThreads;
  for (const auto& f : recorder.Frames()) {
    if (f.type == IPCAM_FRAME_AUDIO) audioThreads.insert(f.thread);
    if (f.type == IPCAM_FRAME_I || f.type == IPCAM_FRAME_P) videoThreads.insert(f.thread);
  }
  // One thread per stream, and not the same one. The sizes are asserted first because the
  // comparison below takes the first element of each set.
  ASSERT_EQ(audioThreads.size(), 1u);
  ASSERT_EQ(videoThreads.size(), 1u);
  EXPECT_NE(*audioThreads.begin(), *videoThreads.begin());
  EXPECT_EQ(IPCamAllDelete(), 0);
  const size_t frames = recorder.Frames().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The video session and the audio worker share this recorder, so an unchanged count covers both.
  EXPECT_EQ(recorder.Frames().size(), frames);
}

TEST_F(SessionTest, StartingTheAudioWorkerLeavesAPacketStreamOnTheOwnPortsRunning) {
  // The audio worker's transport choice runs while the video is read by
  // the packet reader that the stream's "3297" switched to.
  emu::Device device(emu::Family::kNetwork);
  ASSERT_TRUE(device.Start());
  emu::StreamOptions options;
  options.framing = "packet";
  options.intervalMs = 10;
  emu::SetStreamOptions(device, options);
  device.SetSetting("CameraType", std::to_string(kModel));
  device.SetSetting("Video_Port", std::to_string(emu::OwnVideoPort(device)));
  device.SetSetting("Audio_Port", std::to_string(emu::OwnAudioPort(device)));
  Recorder& recorder = NewRecorder();
  IPCamHandle handle = Start(device.Port(), IPCAM_PROTOCOL_NETWORK, recorder);
  // Video must be running before the audio starts, since the test is about what the start does to
  // a reader already at work.
  ASSERT_TRUE(Eventually([&] { return recorder.VideoFrames() >= 3; }));
  ASSERT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 1), 0);
  ASSERT_TRUE(recorder.WaitFor(IPCAM_FRAME_AUDIO, 3));
  const size_t video = recorder.VideoFrames();
  // Counted from the moment the audio was heard, so frames that came earlier do not help. Ten more
  // show that the video runs on.
  ASSERT_TRUE(Eventually([&] { return recorder.VideoFrames() >= video + 10; }));
  // The device has taken one credentials block in all, so the video is still on its first
  // connection.
  EXPECT_EQ(device.Setting("stream.blocksAccepted"), "1") << "the video was connected again";
  EXPECT_EQ(IPCamGetStatus(handle), IPCAM_OK);
}

TEST_F(SessionTest, SixteenCamerasOfMixedFamiliesStreamSideBySide) {
  constexpr int kCameras = 16;
  std::vector<std::unique_ptr<Rig>> rigs;
  std::vector<Recorder*> recorders;
  for (int id = 0; id < kCameras; ++id) {
    int32_t type = IPCAM_PROTOCOL_AUTO;
    std::unique_ptr<Rig> rig;
    // Four cameras of each kind, so numbers 0, 4, 8 and 12 stream over GetStream.cgi and the other
    // kinds follow in the same steps.
    switch (id % 4) {
      case 0:  // KOVA over GetStream.cgi, found by detection
        rig = std::make_unique<Rig>(emu::Family::kNetwork);
        rig->NetworkType(kStreamsOnHttpPort);
        break;
      case 1:  // RTSP
        rig = std::make_unique<Rig>(emu::Family::kNetwork);
        rig->NetworkType(kOffersRtsp);
        rig->OfferRtsp({200, 200, 30}, 400);
        type = IPCAM_PROTOCOL_RTSP;
        break;
      case 2:  // the device's own ports
        rig = std::make_unique<Rig>(emu::Family::kNetwork);
        rig->NetworkType(0);
        rig->device.SetSetting("Video_Port", std::to_string(rig->kova.OnOwnVideoPort(rig->device)));
        // No audio is started in this test, so the port just has to differ from the video port.
        rig->device.SetSetting("Audio_Port", "1");
        type = IPCAM_PROTOCOL_NETWORK;
        break;
      default:  // JPEG pictures, found by detection
        rig = std::make_unique<Rig>(emu::Family::kMyself);
        break;
    }
    recorders.push_back(&NewRecorder());
    Start(rig->device.Port(), type, *recorders.back(), id);
    rigs.push_back(std::move(rig));
  }
  for (int id = 0; id < kCameras; ++id) {
    // A camera that fails does not end the loop, so the others are still checked and a failure
    // names its camera.
    EXPECT_TRUE(recorders[id]->WaitFor(IPCAM_FRAME_I, 2)) << "camera " << id;
    // Sixteen sessions deliver at the same time; a record with another number would mean that they
    // mix up their contexts.
    for (const auto& f : recorders[id]->Frames()) ASSERT_EQ(f.cameraId, id);
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  std::vector<size_t> counts;
  for (auto& r : recorders) counts.push_back(r->Frames().size());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // All sessions have to be over when the deletion returns, whichever transport they used.
  for (int id = 0; id < kCameras; ++id) EXPECT_EQ(recorders[id]->Frames().size(), counts[id]) << id;
}

}  // namespace
