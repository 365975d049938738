/*
 * Checks the layout, size accounting and limits of frame records, whose size field covers a
 * 16-byte head plus the payload.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "camera/IPCam.h"

namespace {

TEST(FrameHeapTest, RecordHeadAndPayload) {
  FrameHeap heap;
  IPCamFrame* frame = heap.Allocate(IPCAM_FRAME_I, 5, 0x11223344, 0x55667788, "hello");
  ASSERT_NE(frame, nullptr);
  // 16 + 5, while PayloadLength gives back the 5.
  EXPECT_EQ(frame->size, 21u);
  EXPECT_EQ(frame->type, uint32_t(IPCAM_FRAME_I));
  EXPECT_EQ(frame->timeLow, 0x11223344u);
  EXPECT_EQ(frame->timeHigh, 0x55667788u);
  EXPECT_EQ(std::memcmp(frame->Payload(), "hello", 5), 0);
  EXPECT_EQ(heap.PayloadLength(frame), 5u);
  // Records from one holder may be freed through another.
  FrameHeap().Free(frame);
}

TEST(FrameHeapTest, RestartHasNoPayload) {
  FrameHeap heap;
  IPCamFrame* frame = heap.Allocate(IPCAM_FRAME_RESTART, 0, 0, 0, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->size, 16u);
  EXPECT_EQ(heap.PayloadLength(frame), 0u);
  heap.Free(frame);
}

TEST(FrameHeapTest, PayloadLeftForTheCallerWithoutASource) {
  FrameHeap heap;
  IPCamFrame* frame = heap.Allocate(IPCAM_FRAME_AUDIO, 1000, 0, 0, nullptr);
  ASSERT_NE(frame, nullptr);
  std::memset(frame->Payload(), 0xab, 1000);  // the whole payload is ours to fill
  EXPECT_EQ(heap.PayloadLength(frame), 1000u);
  heap.Free(frame);
}

TEST(FrameHeapTest, SizesThatCannotBeRecordedAreRefused) {
  FrameHeap heap;
  // The largest 32-bit value less 15, plus the 16-byte head, is 4,294,967,296, which a 32-bit size
  // field would store as 0.
  EXPECT_EQ(heap.Allocate(IPCAM_FRAME_I, std::numeric_limits<uint32_t>::max() - 15, 0, 0, nullptr),
            nullptr);
  // Null is accepted by both calls, so the result of a refused allocation may be passed to them.
  EXPECT_EQ(heap.PayloadLength(nullptr), 0u);
  heap.Free(nullptr);
}

}  // namespace
