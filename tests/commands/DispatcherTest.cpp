#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "camera/IPCamContext.h"
#include "camera/commands/IPCamCommandSet.h"
#include "camera/commands/MyselfCommandSet.h"
#include "camera/commands/NetworkCommandSet.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kCount = 100;      // counts and remembers what it saw
constexpr int32_t kFail = 101;       // always fails
constexpr int32_t kFailTwice = 102;  // fails twice, then succeeds
constexpr int32_t kSlowFail = 103;   // fails after 300 ms, as a connect that times out

// A family of its own, so that the shared steps are tested apart from any
// device's handlers.
class TestSet : public IPCamCommandSet {
 public:
  explicit TestSet(bool withFirmware = false) : withFirmware_(withFirmware) {
    Register(kCount, &Count, sizeof(IPCamDvrKey));
    Register(kCount, &Fail, sizeof(IPCamDvrKey));  // a second registration is ignored
    Register(kFail, &Fail, sizeof(IPCamDvrKey));
    Register(kFailTwice, &FailTwice, sizeof(IPCamDvrKey));
    Register(kSlowFail, &SlowFail, sizeof(IPCamDvrKey));
    Register(IPCAM_CMD_DVR_KEY, &Count, sizeof(IPCamDvrKey));
  }
  ~TestSet() override { StopPendingCommands(); }

  int32_t Execute(IPCamContext* context, IPCamCommandRecord* record, int32_t async) override {
    const IPCamCommandEntry* entry = Find(record->code);
    if (!entry) return IPCAM_CMD_UNKNOWN_ER;
    return Dispatch(context, record, async, *entry, withFirmware_);
  }

  static TestSet& Of(IPCamCommandSet* set) { return *static_cast<TestSet*>(set); }

  static int32_t Count(IPCamCommandSet* set, IPCamCgiClient* client, IPCamCommandRecord* record) {
    TestSet& self = Of(set);
    self.seenValue = reinterpret_cast<IPCamDvrKey*>(record)->value;
    self.seenThread = std::this_thread::get_id();
    self.seenAddress = client->Address();
    self.seenPort = client->Port();
    self.seenCredentials = client->HasCredentials();
    self.seenFirmware = client->FirmwareVersion();
    reinterpret_cast<IPCamDvrKey*>(record)->value += 1000;
    return ++self.calls;
  }
  static int32_t Fail(IPCamCommandSet* set, IPCamCgiClient*, IPCamCommandRecord*) {
    ++Of(set).failures;
    return IPCAM_HTTP_CONNECT_ER;
  }
  static int32_t SlowFail(IPCamCommandSet*, IPCamCgiClient*, IPCamCommandRecord*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return IPCAM_HTTP_CONNECT_ER;
  }
  static int32_t FailTwice(IPCamCommandSet* set, IPCamCgiClient*, IPCamCommandRecord*) {
    return ++Of(set).failures <= 2 ? IPCAM_HTTP_CONNECT_ER : 0;
  }

  std::atomic<int> calls{0};
  std::atomic<int> failures{0};
  std::atomic<int32_t> seenValue{0};
  std::atomic<std::thread::id> seenThread{};
  std::string seenAddress;
  std::atomic<int32_t> seenPort{0};
  std::atomic<bool> seenCredentials{false};
  std::atomic<double> seenFirmware{0};

 private:
  bool withFirmware_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : context_("camera.example", 8081, "admin", "secret", 0, 1) {
    context_.SetCameraIp("127.0.0.1");
    context_.firmwareVersion.store(1.07);
  }

  int32_t Run(IPCamCommandSet& set, int32_t code, int32_t value, int32_t async = 0) {
    record_ = IPCamDvrKey{code, value};
    return set.Execute(&context_, AsCommandRecord(&record_), async);
  }

  template <typename Predicate>
  static bool WaitFor(Predicate predicate) {
    for (int i = 0; i < 400; ++i) {
      if (predicate()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  IPCamContext context_;
  IPCamDvrKey record_{};
};

TEST_F(DispatcherTest, RunsTheFirstRegisteredHandlerOnTheCallingThreadWithAFreshClient) {
  TestSet set;
  EXPECT_EQ(Run(set, kCount, 7), 1);
  EXPECT_EQ(set.failures, 0);
  EXPECT_EQ(set.seenThread.load(), std::this_thread::get_id());
  EXPECT_EQ(+record_.value, 1007);  // the handler writes into the caller's record
  EXPECT_EQ(set.seenAddress, "127.0.0.1");
  EXPECT_EQ(set.seenPort, 8081);
  EXPECT_TRUE(set.seenCredentials);
  EXPECT_EQ(set.seenFirmware, 0.0);  // not asked for by this family

  TestSet withFirmware(true);
  Run(withFirmware, kCount, 0);
  EXPECT_EQ(withFirmware.seenFirmware, 1.07);
}

TEST_F(DispatcherTest, UnknownCodesAndDvrKeysWithoutADvrAreRefusedBeforeAnything) {
  TestSet set;
  for (int32_t async : {0, 1}) {
    EXPECT_EQ(Run(set, 19, 5, async), IPCAM_CMD_UNKNOWN_ER);
    EXPECT_EQ(+record_.value, 5);
    EXPECT_EQ(Run(set, IPCAM_CMD_DVR_KEY, 3, async), IPCAM_CMD_NO_DVR_ER);
    EXPECT_EQ(+record_.value, 3);
  }
  EXPECT_EQ(set.calls, 0);
  EXPECT_EQ(set.PendingCount(), 0u);

  context_.dvrKind.store(4);
  EXPECT_EQ(Run(set, IPCAM_CMD_DVR_KEY, 3), 1);
}

TEST_F(DispatcherTest, AsynchronousCommandRunsOnItsOwnThreadWithItsOwnCopyOfTheRecord) {
  TestSet set;
  EXPECT_EQ(Run(set, kCount, 42, /*async=*/1), 0);
  record_.value = -5;  // the caller reuses its record at once
  ASSERT_TRUE(WaitFor([&] { return set.calls.load() == 1; }));
  EXPECT_EQ(set.seenValue, 42);
  EXPECT_NE(set.seenThread.load(), std::this_thread::get_id());
  EXPECT_EQ(+record_.value, -5);  // the result stays in the command's copy

  int32_t copied = 0;
  set.ForEachPending([&](const IPCamCommandThread& command) {
    ASSERT_EQ(command.Record().size(), sizeof(IPCamDvrKey));
    std::memcpy(&copied, command.Record().data() + 4, 4);
  });
  EXPECT_EQ(copied, 1042);
}

TEST_F(DispatcherTest, FinishedCommandsStayListedUntilTheNextAsynchronousExecute) {
  TestSet set;
  Run(set, kFailTwice, 0, 1);
  ASSERT_TRUE(WaitFor([&] {
    bool done = false;
    set.ForEachPending([&](const IPCamCommandThread& command) { done = command.IsDone(); });
    return done;
  }));
  EXPECT_EQ(set.failures, 3);  // retried until it succeeded
  EXPECT_EQ(set.PendingCount(), 1u);
  Run(set, kCount, 1, 1);
  EXPECT_EQ(set.PendingCount(), 1u);  // the finished one was reaped, the new one listed
}

TEST_F(DispatcherTest, FailingRetriesBackOffAndEndWhenTheSetIsDeleted) {
  auto set = std::make_unique<TestSet>();
  Run(*set, kFail, 0, 1);
  std::this_thread::sleep_for(300ms);
  int attempts = set->failures;
  // Pauses of 10, 20, 40, 80, 160 ms: a handful of attempts, not one every 10 ms.
  EXPECT_GE(attempts, 3);
  EXPECT_LE(attempts, 8);

  auto start = std::chrono::steady_clock::now();
  set.reset();  // stops and joins; must not wait out the back-off
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);

  // Several slow commands are all asked to stop before any is waited for,
  // so deletion waits for the longest attempt under way, not their sum.
  // Staggered, so that one told late would begin another attempt meanwhile.
  set = std::make_unique<TestSet>();
  for (int i = 0; i < 4; ++i) {
    Run(*set, kSlowFail, 0, 1);
    std::this_thread::sleep_for(80ms);
  }
  std::this_thread::sleep_for(10ms);
  start = std::chrono::steady_clock::now();
  set.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
}

TEST_F(DispatcherTest, ExecuteCommandNeedsAContextWithACommandSet) {
  IPCamDvrKey record{kCount, 0};
  EXPECT_EQ(ExecuteCommand(nullptr, AsCommandRecord(&record), 0), IPCAM_IS_NULL);
  EXPECT_EQ(ExecuteCommand(&context_, AsCommandRecord(&record), 0), IPCAM_IS_NULL);

  auto* set = new TestSet;
  context_.commandSet.store(set);
  EXPECT_EQ(ExecuteCommand(&context_, AsCommandRecord(&record), 0), 1);
  context_.commandSet.store(nullptr);
  delete set;
}

TEST_F(DispatcherTest, BothFamiliesRefuseAMissingContextOrRecordAlike) {
  MyselfCommandSet myself;
  NetworkCommandSet network;
  IPCamDvrKey record{IPCAM_CMD_GET_DVR, 0};
  for (IPCamCommandSet* set : {static_cast<IPCamCommandSet*>(&myself), static_cast<IPCamCommandSet*>(&network)}) {
    EXPECT_EQ(set->Execute(nullptr, AsCommandRecord(&record), 0), IPCAM_CMD_PARAM_ER);
    EXPECT_EQ(set->Execute(&context_, nullptr, 0), IPCAM_CMD_PARAM_ER);
  }
}

}  // namespace
