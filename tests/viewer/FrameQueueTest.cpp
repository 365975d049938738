/*
 * Feeds records to OnFrame, the producer side of the shared FrameQueue, and checks which are kept,
 * which are dropped and how long the callback pauses. The marks, the pauses and the key-frame wait
 * are global state, so the fixture resets them around each test and the table test resets them
 * again for each row. Stream information has to go in before the frames it governs, because it
 * chooses the marks from codec, width and display mode and also starts a key-frame wait. Pauses
 * are observed by installing a clock. The last two tests use real threads, for a stop during a
 * pause and for a consumer running beside the producer.
 */
#include "viewer/FrameQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/StopEvent.h"
#include "viewer/PictureState.h"

namespace {

// Records every pause instead of sleeping, and whether the video thread
// could have taken the queue lock meanwhile.
class RecordingClock : public platform::Clock {
 public:
  struct Pause {
    uint32_t ms;
    // False means the probe thread was still blocked at the deadline, so the pause was made with
    // the queue lock held.
    bool lockFree;
    friend bool operator==(const Pause&, const Pause&) = default;
  };

  // Joining waits until here because a probe blocked by a lock the pausing caller holds can finish
  // only after SleepMs has returned and the caller has let go. The lock must therefore be free
  // when the clock is destroyed.
  ~RecordingClock() override {
    for (auto& probe : probes_) probe.join();
  }

  void SleepMs(uint32_t ms) override {
    // Shared ownership, since a blocked probe stores its result after this call has returned and
    // its locals are gone.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    probes_.emplace_back([taken] {
      FrameQueueLock.Enter();
      FrameQueueLock.Leave();
      taken->store(true);
    });
    // Generous: a free lock is taken at once, so only a held lock waits this long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!taken->load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    pauses.push_back({ms, taken->load()});
  }
  uint64_t MonotonicMs() override { return 0; }

  std::vector<Pause> pauses;

 private:
  std::vector<std::thread> probes_;
};

// The caller owns the returned record until it hands it to OnFrame or Append; a record taken back
// out of the queue is freed by the test. The default of 4 payload bytes leaves room for the int
// index that the two-thread test writes.
IPCamFrame* Record(uint32_t type, uint32_t payloadLength = 4) {
  std::vector<uint8_t> payload(payloadLength, 0xAB);
  return ViewerFrameHeap.Allocate(type, payloadLength, 0, 0, payload.data());
}

IPCamFrame* InfoRecord(int32_t codec, int32_t width) {
  IPCamStreamInfo info{};
  info.videoCodec = codec;
  info.width = width;
  info.height = width * 3 / 4;
  return ViewerFrameHeap.Allocate(IPCAM_FRAME_INFO, sizeof(info), 0, 0, &info);
}

class FrameQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFlowControl();
    FrameQueue.Clear();
    DisplayMode.store(0);
    MaxPictureWidth.store(kMaxPictureWidth);
  }
  void TearDown() override {
    // Some tests leave their own local clock installed; it is taken out here so that no later test
    // pauses on a destroyed object.
    platform::SetClock(nullptr);
    FrameQueue.Clear();
    ResetFlowControl();
    DisplayMode.store(0);
  }

  // Puts n placeholder records in the queue.
  static void Fill(int n) {
    // Appends directly rather than through OnFrame, so the marks cannot drop a placeholder and no
    // pause is made.
    for (int i = 0; i < n; ++i) FrameQueue.Append(Record(IPCAM_FRAME_P));
  }
  // True when frame is the last record in the queue; empties the queue.
  static bool QueuedLast(const IPCamFrame* frame) {
    const IPCamFrame* last = nullptr;
    int length = 0;
    while (IPCamFrame* taken = FrameQueue.TakeFront(&length)) {
      // A record is freed once a later one has been taken, so the final one is still allocated
      // when its address is compared.
      if (last) ViewerFrameHeap.Free(const_cast<IPCamFrame*>(last));
      last = taken;
    }
    const bool same = last == frame;
    ViewerFrameHeap.Free(const_cast<IPCamFrame*>(last));
    return same;
  }
};

struct Case {
  const char* what;
  uint8_t mode;
  int32_t codec;        // of the stream-information record sent first; -2: none sent
  int32_t width;
  // Stream information sets the wait to 1 itself, so a value stored before it would be
  // overwritten.
  uint8_t waitForKey;   // set after the stream information
  int queued;           // queue length before the frame
  uint32_t type;
  bool kept;
  uint8_t waitAfter;
  std::vector<RecordingClock::Pause> pauses;
};

// Makes the loop skip the stream information, which leaves the marks from ResetFlowControl in
// force: low 10, high 20, pauses of 1 and 500 ms.
constexpr int32_t kNoInfo = -2;

TEST_F(FrameQueueTest, KeepsAndDropsRecordsByTheMarksAndPauses) {
  // Queue lengths sit on either side of a mark. Upright MPEG-4 of width 320 has marks 30 and 90:
  // length 89 is kept, 90 is dropped after 500 ms. Turned JPEG of width 640 has marks 2 and 3:
  // length 1 is kept at once, 2 is kept after 300 ms, 3 is dropped after 500 ms. Only the MPEG-4
  // drop starts a key-frame wait.
  const Case cases[] = {
      {"key wait, short queue: a P frame is dropped at once", 0, 4, 320, 1, 0, IPCAM_FRAME_P, false, 1, {}},
      {"key wait, short queue: a key frame is kept and ends the wait", 0, 4, 320, 1, 29, IPCAM_FRAME_I, true, 0, {}},
      {"key wait at the low mark: a key frame costs a second", 0, 4, 320, 1, 30, IPCAM_FRAME_I, false, 1, {{1000, true}}},
      {"key wait at the low mark: audio costs a second too", 0, 4, 320, 1, 30, IPCAM_FRAME_AUDIO, false, 1, {{1000, true}}},
      {"key wait, short queue: an event is dropped at once", 0, 4, 320, 1, 0, IPCAM_FRAME_MOTION, false, 1, {}},
      {"streaming: audio is dropped even in a short queue", 0, 4, 320, 0, 0, IPCAM_FRAME_AUDIO, false, 0, {}},
      {"streaming: a third-kind frame is dropped", 0, 4, 320, 0, 0, IPCAM_FRAME_B, false, 0, {}},
      {"streaming: a restart record is dropped", 0, 4, 320, 0, 100, IPCAM_FRAME_RESTART, false, 0, {}},
      {"MPEG-4 below the high mark: kept without a pause", 0, 4, 320, 0, 89, IPCAM_FRAME_P, true, 0, {}},
      {"MPEG-4 at the high mark: dropped, waits for a key frame", 0, 4, 320, 0, 90, IPCAM_FRAME_P, false, 1, {{500, true}}},
      {"MPEG-4 turned, wide: the long full pause", 1, 4, 640, 0, 31, IPCAM_FRAME_I, false, 1, {{6000, true}}},
      {"turned JPEG 640: length 0 kept", 1, 0, 640, 0, 0, IPCAM_FRAME_I, true, 0, {}},
      {"turned JPEG 640: length 1 kept", 1, 0, 640, 0, 1, IPCAM_FRAME_I, true, 0, {}},
      {"turned JPEG 640: length 2 kept, pause without the lock", 1, 0, 640, 0, 2, IPCAM_FRAME_I, true, 0, {{300, true}}},
      {"turned JPEG 640: length 3 dropped, still no key wait", 1, 0, 640, 0, 3, IPCAM_FRAME_I, false, 0, {{500, true}}},
      {"upright JPEG 176: full pause of 5 ms", 0, 0, 176, 0, 20, IPCAM_FRAME_I, false, 0, {{5, true}}},
      {"too wide: every frame first costs 300 ms", 0, 4, 1300, 0, 0, IPCAM_FRAME_P, true, 0, {{300, true}}},
      {"too wide while waiting for a key frame", 0, 4, 1300, 1, 0, IPCAM_FRAME_I, true, 0, {{300, true}}},
      {"no stream information yet: first marks, JPEG rules", 0, kNoInfo, 0, 0, 10, IPCAM_FRAME_I, true, 0, {{1, true}}},
      {"no stream information yet: high mark 20 and 500 ms", 0, kNoInfo, 0, 0, 20, IPCAM_FRAME_P, false, 0, {{500, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    DisplayMode.store(c.mode);
    if (c.codec != kNoInfo) {
      OnFrame(nullptr, 0, InfoRecord(c.codec, c.width));
      // Removes the stream information record, so the queue length before the frame is exactly
      // c.queued.
      FrameQueue.Clear();
    }
    WaitForKeyFrame.store(c.waitForKey);
    Fill(c.queued);
    RecordingClock clock;
    platform::SetClock(&clock);
    IPCamFrame* frame = Record(c.type);
    EXPECT_EQ(OnFrame(nullptr, 7, frame), 0);
    // The clock is local to this pass of the loop and must be uninstalled before it goes out of
    // scope.
    platform::SetClock(nullptr);
    EXPECT_EQ(FrameQueue.Length(), c.queued + (c.kept ? 1 : 0));
    EXPECT_EQ(WaitForKeyFrame.load(), c.waitAfter);
    EXPECT_EQ(clock.pauses, c.pauses);
    // QueuedLast empties the queue, so the length has to be checked before it.
    if (c.kept) {
      EXPECT_TRUE(QueuedLast(frame));
    }
    FrameQueue.Clear();
  }
}

TEST_F(FrameQueueTest, StreamInformationIsAlwaysQueuedAndChoosesTheMarks) {
  struct InfoCase {
    uint8_t mode;
    int32_t codec, width;
    FlowMarks marks;
  };
  // Widths come in pairs around the limits 200, 400 and 800. Codec 5 gets the marks of codec 4 at
  // width 800, mode 2 gets turned marks just as mode 1 does, and a negative width falls in the
  // narrowest class.
  const InfoCase cases[] = {
      {0, 0, 199, {10, 20, 1, 5}},     {0, 0, 200, {5, 10, 1, 100}},    {0, 0, 399, {5, 10, 1, 100}},
      {0, 0, 400, {3, 5, 1, 5}},       {0, 4, 199, {30, 120, 1, 500}},  {0, 4, 200, {30, 90, 1, 500}},
      {0, 4, 400, {30, 60, 1, 100}},   {0, 4, 799, {30, 60, 1, 100}},   {0, 4, 800, {10, 30, 1, 100}},
      {0, 5, 800, {10, 30, 1, 100}},   {1, 0, 199, {8, 12, 50, 100}},   {1, 0, 200, {4, 10, 200, 400}},
      {1, 0, 4000, {2, 3, 300, 500}},  {1, 4, 199, {120, 121, 1, 1000}}, {1, 4, 399, {60, 61, 1, 1000}},
      {2, 4, 400, {30, 31, 1, 6000}},  {0, 4, -1, {30, 120, 1, 500}},
  };
  // 200 records exceed the highest mark in the table, 121, so a record subject to the marks would
  // be dropped here.
  Fill(200);
  WaitForKeyFrame.store(0);
  RecordingClock clock;
  platform::SetClock(&clock);
  int expectedLength = 200;
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " codec " << c.codec << " width " << c.width);
    DisplayMode.store(c.mode);
    // Cleared for each row, so the 1 checked below comes from this row's record.
    WaitForKeyFrame.store(0);
    OnFrame(nullptr, 0, InfoRecord(c.codec, c.width));
    EXPECT_EQ(FrameQueue.Length(), ++expectedLength);
    EXPECT_EQ(WaitForKeyFrame.load(), 1);
    EXPECT_EQ(QueueLowMark.load(), c.marks.low);
    EXPECT_EQ(QueueHighMark.load(), c.marks.high);
    EXPECT_EQ(ProducerPause.load(), c.marks.pause);
    EXPECT_EQ(ProducerFullPause.load(), c.marks.fullPause);
    EXPECT_EQ(StreamInfoCopy.width, c.width);
  }
  EXPECT_TRUE(clock.pauses.empty());
}

TEST_F(FrameQueueTest, ShortStreamInformationIsDroppedAndChangesNothing) {
  // A 20-byte payload is too short for the stream information structure; the low mark stays at its
  // reset value of 10.
  OnFrame(nullptr, 0, Record(IPCAM_FRAME_INFO, 20));
  EXPECT_EQ(FrameQueue.Length(), 0);
  EXPECT_EQ(QueueLowMark.load(), 10);
  EXPECT_EQ(OnFrame(nullptr, 0, nullptr), 0);
}

TEST_F(FrameQueueTest, TakeFrontGivesRecordsInOrderWithTheLengthBefore) {
  IPCamFrame* first = Record(IPCAM_FRAME_I);
  IPCamFrame* second = Record(IPCAM_FRAME_P);
  FrameQueue.Append(first);
  FrameQueue.Append(second);
  // Starts at -1 so that the final 0 shows that TakeFront writes the length even when the queue is
  // empty.
  int length = -1;
  EXPECT_EQ(FrameQueue.TakeFront(&length), first);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(FrameQueue.TakeFront(&length), second);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(FrameQueue.TakeFront(&length), nullptr);
  EXPECT_EQ(length, 0);
  ViewerFrameHeap.Free(first);
  ViewerFrameHeap.Free(second);
}

// The camera's deletion sets its stop event, which the session thread's
// waits watch: a pause of the callback then ends at once.
TEST_F(FrameQueueTest, ThePausesEndWhenTheCameraIsStopped) {
  // Set before the stream information, because the marks are chosen from the mode in force when
  // that record arrives.
  DisplayMode.store(1);
  OnFrame(nullptr, 0, InfoRecord(4, 640));  // turned MPEG-4: a full pause of 6 s
  FrameQueue.Clear();
  WaitForKeyFrame.store(0);
  Fill(QueueHighMark.load());
  // Declared ahead of the thread and the scope that point to it, so it outlives both.
  platform::StopEvent cameraStop;
  std::thread deletion([&cameraStop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cameraStop.Signal();
  });
  const auto before = std::chrono::steady_clock::now();
  {
    platform::StopScope session(&cameraStop);
    OnFrame(nullptr, 0, Record(IPCAM_FRAME_P));  // dropped: the full pause
    OnFrame(nullptr, 0, Record(IPCAM_FRAME_P));  // dropped waiting for a key frame: 1 s
  }
  deletion.join();
  // Uninterrupted, the two pauses would add up to 7 s, far beyond this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(FrameQueue.Length(), QueueHighMark.load());
}

// The session thread fills while the video thread takes: nothing is lost or
// taken twice, and the order holds.
TEST_F(FrameQueueTest, ProducerAndConsumerOnTwoThreads) {
  constexpr int kFrames = 2000;
  platform::ScaledClock fast(0.0);
  platform::SetClock(&fast);
  OnFrame(nullptr, 0, InfoRecord(0, 640));  // JPEG: pauses between the marks
  WaitForKeyFrame.store(0);
  // Set before the thread starts, so the consumer cannot mistake a producer that has not run yet
  // for one that has finished.
  std::atomic<bool> producing{true};
  std::thread producer([&producing] {
    for (int i = 0; i < kFrames; ++i) {
      IPCamFrame* frame = Record(IPCAM_FRAME_I);
      // The index is written before OnFrame, since afterwards the consumer may already have taken
      // and freed the record.
      std::memcpy(frame->Payload(), &i, sizeof(i));
      OnFrame(nullptr, 0, frame);
    }
    producing.store(false);
  });
  int taken = 0, last = -1;
  bool ordered = true;
  for (;;) {
    // Read before the take. Read after an empty take, the flag could already be false although the
    // producer had appended its last frames in between, and the loop would end with records still
    // queued.
    const bool more = producing.load();
    int length = 0;
    IPCamFrame* frame = FrameQueue.TakeFront(&length);
    if (!frame) {
      if (!more) break;  // the producer had ended before the queue ran empty
      std::this_thread::yield();
      continue;
    }
    // The stream information record queued at the start also comes out here and carries no index.
    if (frame->type == IPCAM_FRAME_I) {
      int index;
      std::memcpy(&index, frame->Payload(), sizeof(index));
      // Greater than, not last + 1, because OnFrame may drop frames at the high mark and leave
      // gaps. A record taken twice or out of order fails the test: after index 7, both 7 and 5
      // clear the flag.
      ordered = ordered && index > last;
      last = index;
      ++taken;
    }
    ViewerFrameHeap.Free(frame);
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_GT(taken, 0);
  EXPECT_LE(taken, kFrames);
}

}  // namespace
