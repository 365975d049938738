/*
 * Follows the records a camera context sends to the viewer: frames, restart marks, stream
 * information, motion and input changes, and the times they carry. The fixture's callback copies
 * each record into records_ and frees it, so tests compare plain values after the call. Deliver
 * plays the reader: it checks for a restart, announces the information, sends the frame and only
 * then stores its time, against which the next frame is judged.
 */
#include "camera/FrameEvents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"

namespace {

using namespace ipcam;
using platform::FileTime;

struct Record {
  uint8_t cameraId;
  uint32_t size, type;
  uint64_t time;
  std::vector<uint8_t> payload;
};

// FileTime counts in steps of 100 ns, so a second has 10,000,000 of them and a millisecond 10,000.
constexpr uint64_t kSecond = 10000000;
constexpr uint64_t kMs = 10000;
constexpr uint64_t kBase = platform::kUnixEpochAsFileTime;

// Records every delivered frame and frees it, as the viewer does.
class FrameEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An id wider than 8 bits, so the cut to 0x34 on the way to the callback shows.
    context_ = std::make_unique<IPCamContext>("127.0.0.1", 80, "", "", 0x1234, 0);
    context_->frameCallback = &FrameEventsTest::Callback;
    context_->callbackUser = &records_;
  }
  void TearDown() override { ResetConfiguration(); }

  static int Callback(void* user, uint8_t cameraId, IPCamFrame* frame) {
    auto* records = static_cast<std::vector<Record>*>(user);
    // The payload goes away with the frame, so it has to be copied before Free.
    const uint8_t* p = frame->Payload();
    records->push_back({cameraId, frame->size, frame->type,
                        FileTime{frame->timeLow, frame->timeHigh}.Value(),
                        std::vector<uint8_t>(p, p + LibraryFrameHeap().PayloadLength(frame))});
    LibraryFrameHeap().Free(frame);
    return 0;
  }
  static FileTime At(uint64_t t) { return FileTime::FromValue(kBase + t); }
  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> types;
    for (const Record& r : records_) types.push_back(r.type);
    return types;
  }
  // What a reader does for each delivered frame.
  int Deliver(uint64_t t) {
    // The result forces the information record, so a restart is followed by the format even when
    // nothing in it changed.
    int restart = CheckRestart(context_.get(), At(t));
    EmitStreamInfo(context_.get(), context_->streamInfo, restart, At(t));
    EmitFrame(context_.get(), IPCAM_FRAME_I, "f", 1, At(t));
    context_->lastFrameTime = At(t);
    return restart;
  }

  std::unique_ptr<IPCamContext> context_;
  std::vector<Record> records_;
};

TEST_F(FrameEventsTest, EmitHandsTheRecordToTheCallback) {
  // The callback has freed the record by the time EmitFrame returns: the pointer may be tested for
  // null but not read.
  EXPECT_NE(EmitFrame(context_.get(), IPCAM_FRAME_P, "abc", 3, At(5)), nullptr);
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].cameraId, 0x34);  // the id's low 8 bits
  // 16 bytes of head and 3 of payload.
  EXPECT_EQ(records_[0].size, 19u);
  EXPECT_EQ(records_[0].type, uint32_t(IPCAM_FRAME_P));
  EXPECT_EQ(records_[0].time, kBase + 5);
  EXPECT_EQ(records_[0].payload, (std::vector<uint8_t>{'a', 'b', 'c'}));

  context_->frameCallback = nullptr;  // freed, not leaked
  EXPECT_EQ(EmitFrame(context_.get(), IPCAM_FRAME_P, "abc", 3, At(5)), nullptr);
  DeliverFrame(context_.get(), LibraryFrameHeap().Allocate(IPCAM_FRAME_P, 4, 0, 0, nullptr));
}

TEST_F(FrameEventsTest, FirstFrameRestartsAndAnnouncesEvenTheInitialInfo) {
  EXPECT_EQ(Deliver(10 * kSecond), 1);
  ASSERT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_I}));
  EXPECT_EQ(records_[0].size, 16u);
  EXPECT_TRUE(records_[0].payload.empty());
  ASSERT_EQ(records_[1].payload.size(), sizeof(IPCamStreamInfo));
  EXPECT_EQ(std::memcmp(records_[1].payload.data(), &context_->streamInfo, 44), 0);
  EXPECT_EQ(context_->connectionStart, 0);

  records_.clear();
  Deliver(11 * kSecond);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_I}));  // unchanged info: quiet
}

TEST_F(FrameEventsTest, InfoAnnouncedOnChangeOrForce) {
  IPCamStreamInfo info = context_->streamInfo;
  // A new context starts with this at 1, which would announce the unchanged information once.
  context_->infoPending = 0;
  EXPECT_EQ(EmitStreamInfo(context_.get(), info, 0, At(0)), 0);
  EXPECT_EQ(EmitStreamInfo(context_.get(), info, 1, At(0)), 1);
  info.width = 640;
  info.height = 480;
  // The change is sent and also stored in the context, so the same information is quiet in the
  // last call.
  EXPECT_EQ(EmitStreamInfo(context_.get(), info, 0, At(0)), 1);
  EXPECT_EQ(context_->streamInfo.width, 640);
  ASSERT_EQ(records_.size(), 2u);
  IPCamStreamInfo announced;
  std::memcpy(&announced, records_[1].payload.data(), sizeof announced);
  EXPECT_EQ(announced.height, 480);
  EXPECT_EQ(EmitStreamInfo(context_.get(), info, 0, At(0)), 0);
}

TEST_F(FrameEventsTest, SecondFrameFromThePastMarksADiscontinuity) {
  Deliver(10 * kSecond);  // the restart waits for a key frame
  EXPECT_EQ(context_->waitKeyFrame, 1);
  EXPECT_EQ(Deliver(10 * kSecond), 0);  // the same time: in step again
  EXPECT_EQ(context_->waitKeyFrame, 0);
  records_.clear();
  // 9 is behind 10, so the wait for a key frame begins, but one step back alone is no restart. The
  // 8 after it is the second in a row and restarts the stream; the 9 after that moves forward and
  // clears the wait.
  EXPECT_EQ(Deliver(9 * kSecond), 0);  // one step back: wait for a key frame
  EXPECT_EQ(context_->waitKeyFrame, 1);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_I}));
  records_.clear();
  EXPECT_EQ(Deliver(8 * kSecond), 1);  // a second one: the stream restarted
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_RESTART, IPCAM_FRAME_INFO, IPCAM_FRAME_I}));
  EXPECT_EQ(context_->waitKeyFrame, 1);
  EXPECT_EQ(Deliver(9 * kSecond), 0);
  EXPECT_EQ(context_->waitKeyFrame, 0);
}

TEST_F(FrameEventsTest, MotionHoldsForOneSecondAfterTheLastTrigger) {
  struct Step {
    bool triggered;
    uint64_t atMs;
    int emitted;  // -1 nothing, else the state byte
  };
  // Motion stays on while at most 1,000 ms have passed since the last trigger. The trigger at 800
  // moves the end of the hold to 1,800: 1700 keeps it on, 1801 switches it off, and at 5000 there
  // is nothing left to switch.
  const Step steps[] = {
      {true, 0, 1},        {false, 1000, -1},  // exactly 1,000 ms keeps it on
      {true, 800, -1},     {false, 1700, -1},  // re-trigger moved the hold
      {false, 1801, 0},    {false, 5000, -1},  {true, 6000, 1},
  };
  for (const Step& s : steps) {
    records_.clear();
    NoteMotion(context_.get(), s.triggered, At(s.atMs * kMs));
    SCOPED_TRACE(s.atMs);
    if (s.emitted < 0) {
      EXPECT_TRUE(records_.empty());
    } else {
      ASSERT_EQ(records_.size(), 1u);
      EXPECT_EQ(records_[0].type, uint32_t(IPCAM_FRAME_MOTION));
      EXPECT_EQ(records_[0].payload, std::vector<uint8_t>{uint8_t(s.emitted)});
      EXPECT_EQ(records_[0].time, kBase + s.atMs * kMs);
    }
  }
}

TEST_F(FrameEventsTest, InputChangesOnly) {
  NoteInput(context_.get(), 3, At(1));
  // Same value as before, so no record; only the first 3 and the 0 arrive.
  NoteInput(context_.get(), 3, At(2));
  NoteInput(context_.get(), 0, At(3));
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].payload, std::vector<uint8_t>{3});
  EXPECT_EQ(records_[1].payload, std::vector<uint8_t>{0});
  EXPECT_EQ(records_[1].type, uint32_t(IPCAM_FRAME_INPUT));
}

TEST_F(FrameEventsTest, FlushSwitchesOffWhatIsOnAtTheLastFrameTime) {
  NoteMotion(context_.get(), true, At(kSecond));
  // Differs from the trigger time, so the test can tell which of the two the flush puts on its
  // record.
  context_->lastFrameTime = At(2 * kSecond);
  records_.clear();
  EXPECT_EQ(FlushEventStates(context_.get()), 0);
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].type, uint32_t(IPCAM_FRAME_MOTION));
  EXPECT_EQ(records_[0].payload, std::vector<uint8_t>{0});
  EXPECT_EQ(records_[0].time, kBase + 2 * kSecond);

  // Motion went off in the flush above, so the next one has only the input to switch off.
  NoteInput(context_.get(), 1, At(0));
  records_.clear();
  FlushEventStates(context_.get());
  EXPECT_EQ(Types(), (std::vector<uint32_t>{IPCAM_FRAME_INPUT}));
  records_.clear();
  FlushEventStates(context_.get());
  EXPECT_TRUE(records_.empty());
}

TEST(DeviceFrameTimeTest, DeviceClockShiftedByTheTimeZone) {
  // Makes DeviceFrameTime use the device's clock; with the default true it ignores the given
  // seconds, as the next test shows.
  UsePCTime = false;
  struct Case {
    uint32_t seconds, ms;
    int16_t zone;
    uint64_t expected;
  };
  const uint64_t epoch = platform::kUnixEpochAsFileTime;
  // Zones are minutes and are subtracted: 60 is 3,600 s or 36,000,000,000 steps earlier, and -90
  // is 54,000,000,000 later. The row with 4,000,000,000 s exceeds a signed 32-bit number, and its
  // product needs 64 bits.
  const Case cases[] = {
      {0, 0, 0, 116444736000000000ULL},
      {0, 0, 60, epoch - 36000000000ULL},
      {0, 0, -90, epoch + 54000000000ULL},
      {1, 500, 0, epoch + 15000000},
      {4000000000u, 999, 0, epoch + 4000000000ULL * 10000000 + 9990000},
  };
  for (const Case& c : cases) {
    FileTime out;
    DeviceFrameTime(&out, c.seconds, c.ms, c.zone);
    EXPECT_EQ(out.Value(), c.expected) << c.seconds << " " << c.zone;
  }
  ResetConfiguration();
}

TEST(DeviceFrameTimeTest, HandheldClockByDefault) {
  ResetConfiguration();
  FileTime out;
  FileTime before = platform::LocalFileTime();
  DeviceFrameTime(&out, 0, 0, 0);
  EXPECT_GE(out.Value(), before.Value());
  EXPECT_LT(out.Value() - before.Value(), 2 * kSecond);
}

}  // namespace
