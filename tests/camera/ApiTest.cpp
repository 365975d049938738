// The library interface: argument checks, the registry, the state answered
// to callers, starting and deleting cameras, and calls outside the
// library's initialised life.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "camera/IPCam.h"
#include "camera/IPCamContext.h"
#include "camera/SessionThread.h"
#include "tests/camera/SessionTestKit.h"
#include "tools/emulator/Device.h"

namespace {

using sessiontest::Eventually;
using sessiontest::LibraryTest;
using sessiontest::Recorder;

// A device that answers nothing it is asked (404): an "Auto" camera then
// retries detection every pause, so its requests show whether it still runs.
struct IdleDevice {
  emu::Device device{emu::Family::kNetwork};
  // The replies are replaced before Start(), so no request can meet the device's usual answers.
  // The check is an EXPECT because gtest's ASSERT macros return from the function and cannot be
  // used in a constructor.
  IdleDevice() {
    for (const char* cgi : {"GetCameraType.cgi", "GetNetwork.cgi"}) {
      device.SetCgi(cgi, [](emu::Device&, const emu::Request&, emu::Connection& connection) {
        connection.Send(emu::HttpReply(404, "not here"));
      });
    }
    EXPECT_TRUE(device.Start());
  }
  size_t Requests() const { return device.RequestLog().size(); }
};

// Stays the same for a while: the camera's workers have ended.
bool StaysAt(const IdleDevice& idle, size_t count) {
  // A running camera is noticed only by a further request, so this window has to be longer than
  // the pause between two detection attempts. Callers that pass idle.Requests() have it read
  // before the sleep begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return idle.Requests() == count;
}

// Uses a plain TEST because it has to start with the library uninitialised, which the ApiTest
// fixture does not allow. The same refusals are expected before the first init and after the
// uninit.
TEST(ApiOutsideLifeTest, EveryCallBeforeInitAndAfterUninitAnswersIsNull) {
  platform::SetMessageBoxHook(&sessiontest::QuietMessageBox);
  IPCamUninit();  // whatever an earlier test left
  // Called with null first and later with the handle of a deleted camera. The second round shows
  // that the library's own state is tested before the handle is touched.
  auto expectRefused = [](IPCamHandle stale) {
    IPCamHandle out = nullptr;
    EXPECT_EQ(IPCamCreate(&out, "127.0.0.1", 80, "u", "p", 1, 0), IPCAM_IS_NULL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(IPCamSetStreamNum(stale, 0, 0), IPCAM_IS_NULL);
    EXPECT_EQ(IPCamAction(stale, &Recorder::Callback, nullptr, 0), IPCAM_IS_NULL);
    EXPECT_EQ(IPCamGetState(stale), IPCAM_IS_NULL);
    EXPECT_EQ(IPCamGetStatus(stale), IPCAM_IS_NULL);
    IPCamDvrKey record{IPCAM_CMD_GET_DVR, 0};
    EXPECT_EQ(IPCamCommand(stale, reinterpret_cast<IPCamCommandRecord*>(&record), 0), IPCAM_IS_NULL);
    EXPECT_EQ(IPCamAllDelete(), IPCAM_IS_NULL);
    EXPECT_EQ(IPCamUninit(), IPCAM_IS_NULL);
  };
  expectRefused(nullptr);

  ASSERT_EQ(IPCamInit(), 1);
  EXPECT_EQ(IPCamInit(), 1);
  IPCamHandle handle = nullptr;
  ASSERT_EQ(IPCamCreate(&handle, "127.0.0.1", 80, "u", "p", 1, 3), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(IPCamUninit(), 0);
  // The camera was deleted with the library; its old handle is never read.
  expectRefused(handle);

  ASSERT_EQ(IPCamInit(), 1);
  IPCamHandle again = nullptr;
  // Takes id 1 again, which the camera deleted by the first uninit had used.
  EXPECT_EQ(IPCamCreate(&again, "127.0.0.1", 80, "u", "p", 1, 3), 0);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(IPCamUninit(), 0);
}

class ApiTest : public LibraryTest {};

// Each row has one wrong argument. The cast of -1 gives 4294967295, the largest port value that
// can be passed, and 65536 is the first one beyond the valid range; 65535 is accepted at the end.
TEST_F(ApiTest, CreateRefusesMissingArgumentsAndPortsAboveTheLargest) {
  struct Case {
    bool withOut;
    const char* host;
    const char* user;
    const char* password;
    uint32_t port;
    int expected;
  } cases[] = {
      {false, "127.0.0.1", "u", "p", 80, IPCAM_IS_NULL},
      {true, nullptr, "u", "p", 80, IPCAM_IS_NULL},
      {true, "127.0.0.1", nullptr, "p", 80, IPCAM_IS_NULL},
      {true, "127.0.0.1", "u", nullptr, 80, IPCAM_IS_NULL},
      {true, "127.0.0.1", "u", "p", 65536, IPCAM_PORT_IS_ER},
      {true, "127.0.0.1", "u", "p", static_cast<uint32_t>(-1), IPCAM_PORT_IS_ER},
  };
  for (const Case& c : cases) {
    IPCamHandle out = nullptr;
    EXPECT_EQ(IPCamCreate(c.withOut ? &out : nullptr, c.host, c.port, c.user, c.password, 7, 0),
              c.expected)
        << (c.host ? c.host : "(null host)") << " port " << c.port;
    EXPECT_EQ(out, nullptr);
  }
  // Nothing was registered under the id: it is still free.
  IPCamHandle out = nullptr;
  EXPECT_EQ(IPCamCreate(&out, "127.0.0.1", 65535, "u", "p", 7, 0), 0);
  EXPECT_NE(out, nullptr);
}

// The repeated create answers 0, just like a successful one, so the return value alone does not
// tell a caller that no camera was made. The signs are that the out parameter is left as it was
// and that the camera still talks to the first device.
TEST_F(ApiTest, ASecondCreateUnderTheSameIdChangesNothing) {
  IdleDevice first, second;
  IPCamHandle handle = nullptr;
  ASSERT_EQ(IPCamCreate(&handle, "127.0.0.1", first.device.Port(), "u", "p", 3, 0), 0);
  // A marker value that is only compared and must never be passed on as a handle.
  IPCamHandle untouched = reinterpret_cast<IPCamHandle>(uintptr_t{0x1234});
  EXPECT_EQ(IPCamCreate(&untouched, "127.0.0.1", second.device.Port(), "u", "p", 3, 0), 0);
  EXPECT_EQ(untouched, reinterpret_cast<IPCamHandle>(uintptr_t{0x1234}));

  Recorder& recorder = NewRecorder();
  ASSERT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 0), 0);
  // Waiting for traffic at the first device comes first: without it, the zero count at the second
  // would also hold for a camera that had not begun to run.
  EXPECT_TRUE(Eventually([&] { return first.Requests() >= 3; }));
  EXPECT_EQ(second.Requests(), 0u);
}

TEST_F(ApiTest, ActionChecksItsArgumentsAndStartsTheSessionOnce) {
  IdleDevice idle;
  IPCamHandle handle = nullptr;
  ASSERT_EQ(IPCamCreate(&handle, "127.0.0.1", idle.device.Port(), "u", "p", 0, 0), 0);
  Recorder& recorder = NewRecorder();
  EXPECT_EQ(IPCamAction(nullptr, &Recorder::Callback, &recorder, 0), IPCAM_IS_NULL);
  EXPECT_EQ(IPCamAction(handle, nullptr, &recorder, 0), IPCAM_IS_NULL);
  EXPECT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 2), IPCAM_TYPE_IS_ER);
  // The refused calls must leave no trace: the state is still unconnected and the device has seen
  // nothing.
  EXPECT_EQ(IPCamGetState(handle), IPCAM_IS_UNCONNECTED);
  EXPECT_EQ(idle.Requests(), 0u) << "nothing may have started";

  // The notConnected test comes before the command-set test.
  IPCamDvrKey record{IPCAM_CMD_GET_DVR, 0};
  EXPECT_EQ(IPCamCommand(handle, reinterpret_cast<IPCamCommandRecord*>(&record), 0),
            IPCAM_IS_UNCONNECTED);
  EXPECT_EQ(IPCamCommand(nullptr, reinterpret_cast<IPCamCommandRecord*>(&record), 0), IPCAM_IS_NULL);

  ASSERT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 0), 0);
  ASSERT_TRUE(Eventually([&] { return idle.Requests() >= 3; }));
  // The null user pointer differs from the first one on purpose, so that an overwritten callback
  // would show in the context.
  EXPECT_EQ(IPCamAction(handle, &Recorder::Callback, nullptr, 0), 0);
  EXPECT_EQ(handle->callbackUser, &recorder) << "a second start keeps the first callback";
  EXPECT_EQ(IPCamSetStreamNum(nullptr, 0, 0), IPCAM_IS_NULL);
  EXPECT_EQ(IPCamGetStatus(nullptr), IPCAM_IS_NULL);
  EXPECT_EQ(IPCamGetState(nullptr), IPCAM_IS_NULL);
}

// With notConnected 0 only videoLoss decides, and the status is ignored: IPCAM_VIDEO_CONNECT_ER
// still gives IPCAM_OK. With notConnected 1 videoLoss no longer counts; some statuses come back as
// they are and the others become IPCAM_IS_UNCONNECTED. IPCamGetStatus gives the raw status in
// every row.
TEST_F(ApiTest, StateFollowsTheConnectionFlagAndPassesTellingStatusesThrough) {
  struct Case {
    uint8_t notConnected;
    uint8_t videoLoss;
    int32_t status;
    int expected;
  } cases[] = {
      {0, 0, IPCAM_OK, IPCAM_OK},
      {0, 1, IPCAM_OK, IPCAM_VIDEO_LOSS},
      {0, 0, IPCAM_VIDEO_CONNECT_ER, IPCAM_OK},
      {1, 0, IPCAM_VIDEO_LOSS, IPCAM_VIDEO_LOSS},
      {1, 0, IPCAM_IS_OVER, IPCAM_IS_OVER},
      {1, 0, IPCAM_UNSUPPORTED_MODEL_ER, IPCAM_UNSUPPORTED_MODEL_ER},
      {1, 0, IPCAM_CANT_DETECT_TYPE_ER, IPCAM_CANT_DETECT_TYPE_ER},
      {1, 0, IPCAM_NUM_LIMITED_ER, IPCAM_NUM_LIMITED_ER},
      {1, 0, IPCAM_IS_FULL, IPCAM_IS_FULL},
      {1, 0, IPCAM_USER_OR_PASSWD_IS_ER, IPCAM_USER_OR_PASSWD_IS_ER},
      {1, 1, IPCAM_OK, IPCAM_IS_UNCONNECTED},
      {1, 0, IPCAM_SETSOCKET_IS_ER, IPCAM_IS_UNCONNECTED},
      {1, 0, IPCAM_GET_INFO_IS_ER, IPCAM_IS_UNCONNECTED},
      {1, 0, IPCAM_CHECK_SUM_IS_ER, IPCAM_IS_UNCONNECTED},
      {1, 0, IPCAM_VIDEO_GETFRAME_IS_ER, IPCAM_IS_UNCONNECTED},
  };
  // Built directly instead of through IPCamCreate, so that the test can set the fields itself
  // without a session that changes them.
  IPCamContext context("127.0.0.1", 80, "u", "p", 0, 0);
  for (const Case& c : cases) {
    context.notConnected = c.notConnected;
    context.videoLoss = c.videoLoss;
    context.status = c.status;
    EXPECT_EQ(IPCamGetState(&context), c.expected) << "status " << c.status;
    EXPECT_EQ(IPCamGetStatus(&context), c.status);
  }
}

TEST_F(ApiTest, AllDeleteWithoutCamerasReturnsAtOnce) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IPCamAllDelete(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(ApiTest, AllDeleteEndsEveryCameraAndFreesItsId) {
  IdleDevice idle;
  // The three cameras share one device, so the nine requests awaited below are a total over all of
  // them.
  for (int id = 0; id < 3; ++id) Start(idle.device.Port(), IPCAM_PROTOCOL_AUTO, NewRecorder(), id);
  ASSERT_TRUE(Eventually([&] { return idle.Requests() >= 9; }));
  EXPECT_EQ(IPCamAllDelete(), 0);
  EXPECT_TRUE(StaysAt(idle, idle.Requests()));
  IPCamHandle handle = nullptr;
  EXPECT_EQ(IPCamCreate(&handle, "127.0.0.1", idle.device.Port(), "u", "p", 1, 0), 0);
  // The handle is the real proof: a create under an id still in use would also return 0 but leave
  // it null.
  EXPECT_NE(handle, nullptr) << "the id is free again";
}

TEST_F(ApiTest, ASessionThreadThatCannotStartIsReportedAndMayBeStartedLater) {
  IdleDevice idle;
  IPCamHandle handle = nullptr;
  ASSERT_EQ(IPCamCreate(&handle, "127.0.0.1", idle.device.Port(), "u", "p", 0, 0), 0);
  Recorder& recorder = NewRecorder();
  // Makes the next thread start fail and no more, so the second IPCamAction below succeeds on the
  // same handle.
  ipcam::FailThreadStartsForTesting(1);
  EXPECT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 0), IPCAM_IS_NULL);
  // No request at all may arrive, which shows that the failed start left no session behind.
  EXPECT_TRUE(StaysAt(idle, 0));
  EXPECT_EQ(IPCamAction(handle, &Recorder::Callback, &recorder, 0), 0);
  EXPECT_TRUE(Eventually([&] { return idle.Requests() >= 3; }));
}

TEST_F(ApiTest, ACameraWhoseDeletionThreadCannotStartIsDestroyedByTheCaller) {
  IdleDevice idle;
  Recorder& first = NewRecorder();
  Recorder& second = NewRecorder();
  Start(idle.device.Port(), IPCAM_PROTOCOL_AUTO, first, 0);
  Start(idle.device.Port(), IPCAM_PROTOCOL_AUTO, second, 1);
  ASSERT_TRUE(Eventually([&] { return idle.Requests() >= 6; }));
  // One failure for two cameras: one deletion thread cannot start while the other can, so a single
  // IPCamAllDelete goes through both ways of destroying a camera.
  ipcam::FailThreadStartsForTesting(1);
  EXPECT_EQ(IPCamAllDelete(), 0);
  // Clears a failure that was not used up, so that it cannot hit a thread start in a later test.
  ipcam::FailThreadStartsForTesting(0);
  EXPECT_TRUE(StaysAt(idle, idle.Requests())) << "a camera was left running";
}

// Calls IPCamUninit with a camera still running and no IPCamAllDelete before it; the device
// falling silent shows that the session was ended too.
TEST_F(ApiTest, UninitDeletesTheCamerasStillRegistered) {
  IdleDevice idle;
  Recorder& recorder = NewRecorder();
  Start(idle.device.Port(), IPCAM_PROTOCOL_AUTO, recorder);
  ASSERT_TRUE(Eventually([&] { return idle.Requests() >= 3; }));
  EXPECT_EQ(IPCamUninit(), 0);
  EXPECT_TRUE(StaysAt(idle, idle.Requests()));
  ASSERT_EQ(IPCamInit(), 1);  // for the fixture's own shutdown
}

}  // namespace
