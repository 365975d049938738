/*
 * Checks a byte ring buffer by driving it into chosen layouts and comparing what it reports with
 * the bytes that come back. Place puts the read and write positions at a given offset, so a test
 * can decide whether held data runs up to the end or wraps to the start. ReadAll then consumes the
 * contents through Read, while Peek looks at them without moving anything. Write, Read and Discard
 * answer 1 or 0, and the tests pin both the answer and the state left behind.
 */
#include "camera/RingBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ipcam::RingBuffer;

// Takes out all that is held. An empty buffer skips the call, because a Read of 0 bytes answers 0
// and would fail the check.
std::string ReadAll(RingBuffer& buffer) {
  std::string out(buffer.Count(), '\0');
  if (!out.empty()) {
    EXPECT_EQ(buffer.Read(out.data(), uint32_t(out.size())), 1);
  }
  return out;
}

std::string Peek(const RingBuffer& buffer) {
  std::string out;
  for (uint32_t i = 0; i < buffer.Count(); ++i) out += char(buffer.PeekByte(i));
  return out;
}

// Capacity 10 with `held` bytes starting at offset `from`.
void Place(RingBuffer& buffer, uint32_t from, const std::string& held) {
  buffer.Allocate(10);
  std::string filler(from, '.');
  if (from) {
    // Writing and discarding the filler moves both positions to `from` with nothing held. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(buffer.Write(filler.data(), from), 1);
    ASSERT_EQ(buffer.Discard(from), 1);
  }
  if (!held.empty()) {
    ASSERT_EQ(buffer.Write(held.data(), uint32_t(held.size())), 1);
  }
}

TEST(RingBufferTest, WithoutStorageEverythingFails) {
  RingBuffer buffer;
  char c = 'x';
  EXPECT_FALSE(buffer.HasStorage());
  EXPECT_EQ(buffer.Write(&c, 1), 0);
  EXPECT_EQ(buffer.Read(&c, 1), 0);
  EXPECT_EQ(buffer.Discard(1), 0);
  EXPECT_EQ(buffer.PeekByte(0), 0);
  EXPECT_EQ(buffer.Count(), 0u);
  EXPECT_EQ(buffer.ContiguousFree(), 0u);
  buffer.Allocate(0);
  EXPECT_FALSE(buffer.HasStorage());
}

TEST(RingBufferTest, FullThenEmptyLeavesThePositionsAtTheEnd) {
  RingBuffer buffer;
  buffer.Allocate(10);
  EXPECT_EQ(buffer.Write("0123456789", 10), 1);
  EXPECT_EQ(buffer.ContiguousFree(), 0u);
  EXPECT_EQ(buffer.Write("x", 1), 0);
  EXPECT_EQ(ReadAll(buffer), "0123456789");
  // Both positions now stand at 10, yet the whole storage is offered again, not 0 bytes.
  EXPECT_EQ(buffer.ContiguousFree(), 10u);
}

TEST(RingBufferTest, WritesAndReadsWrapAroundTheEnd) {
  RingBuffer buffer;
  Place(buffer, 5, "abc");  // write position at 8
  EXPECT_EQ(buffer.ContiguousFree(), 2u);
  EXPECT_EQ(buffer.Write("1234567", 7), 1);  // 2 to the end, 5 from the start
  EXPECT_EQ(buffer.Count(), 10u);
  EXPECT_EQ(buffer.FreeSpace(), 0u);
  EXPECT_EQ(Peek(buffer), "abc1234567");
  // Held bytes start at offset 5, so this drops "abc" at 5 to 7, "12" at 8 and 9, and "3" at 0.
  EXPECT_EQ(buffer.Discard(6), 1);  // across the end
  EXPECT_EQ(buffer.PeekByte(0), '4');
  EXPECT_EQ(ReadAll(buffer), "4567");
}

TEST(RingBufferTest, EmptyBufferInTheMiddleOffersOnlyUpToTheEnd) {
  RingBuffer buffer;
  Place(buffer, 6, "");
  // All 10 bytes are free, but the write position is 6 and a direct copy can't wrap: 10 - 6 = 4.
  EXPECT_EQ(buffer.ContiguousFree(), 4u);
  std::memcpy(buffer.WritePointer(), "wxyz", 4);
  buffer.CommitWrite(4);
  EXPECT_EQ(buffer.ContiguousFree(), 6u);  // the rest, after the wrap
  buffer.CommitWrite(7);                   // more than offered: ignored
  EXPECT_EQ(buffer.Count(), 4u);
  std::memcpy(buffer.WritePointer(), "123456", 6);
  buffer.CommitWrite(6);
  EXPECT_EQ(ReadAll(buffer), "wxyz123456");
}

TEST(RingBufferTest, RefusesWhatDoesNotFitOrIsNotThere) {
  RingBuffer buffer;
  Place(buffer, 0, "abc");
  char out[8];
  EXPECT_EQ(buffer.Read(out, 4), 0);
  EXPECT_EQ(buffer.Read(out, 0), 0);
  EXPECT_EQ(buffer.Read(nullptr, 1), 0);
  EXPECT_EQ(buffer.Write("12345678", 8), 0);
  EXPECT_EQ(buffer.Write(nullptr, 1), 0);
  EXPECT_EQ(buffer.Count(), 3u);
  EXPECT_EQ(buffer.PeekByte(3), 0);
  // Discard is laxer than Read: 0 is accepted, and a count above what is held simply empties the
  // buffer.
  EXPECT_EQ(buffer.Discard(0), 1);
  EXPECT_EQ(buffer.Discard(50), 1);
  EXPECT_EQ(buffer.Count(), 0u);
}

TEST(RingBufferTest, AllocateAndResetEmptyTheBuffer) {
  RingBuffer buffer;
  Place(buffer, 7, "abc");
  buffer.Reset();
  EXPECT_EQ(buffer.Count(), 0u);
  // The positions were at 7 and 10. Going back to the start is what makes all 10 bytes contiguous.
  EXPECT_EQ(buffer.ContiguousFree(), 10u);
  EXPECT_EQ(buffer.Write("abc", 3), 1);
  buffer.Allocate(4);
  EXPECT_EQ(buffer.Capacity(), 4u);
  EXPECT_EQ(buffer.Count(), 0u);
  EXPECT_EQ(buffer.ContiguousFree(), 4u);
  buffer.Release();
  EXPECT_FALSE(buffer.HasStorage());
  EXPECT_EQ(buffer.Capacity(), 0u);
}

TEST(RingBufferTest, FindSearchesBothStretches) {
  struct Case {
    uint32_t from;
    std::string held;
    char value;
    uint32_t searchFrom;
    int64_t found;
  };
  // Held from offset 6: four bytes up to the end, the rest from the start.
  for (const Case& c : {Case{6, "abcdxyzx", 'x', 0, 4}, Case{6, "abcdxyzx", 'x', 5, 7},
                        Case{6, "abcdxyzx", 'c', 2, 2}, Case{6, "abcdxyzx", 'c', 3, -1},
                        Case{6, "abcdxyzx", 'q', 0, -1}, Case{6, "abcdxyzx", 'a', 8, -1},
                        Case{0, "abcd", 'd', 0, 3}, Case{6, "abc", 'c', 0, 2}, Case{0, "", 'a', 0, -1}}) {
    SCOPED_TRACE(c.held + " from " + std::to_string(c.searchFrom));
    RingBuffer buffer;
    Place(buffer, c.from, c.held);
    // Results count from the oldest held byte, not from the start of the storage. With "abcdxyzx"
    // at offset 6, the first 'x' lies at storage offset 0 but is found at 4. A search from 8, the
    // count held, finds nothing.
    EXPECT_EQ(buffer.Find(uint8_t(c.value), c.searchFrom), c.found);
  }
  EXPECT_EQ(RingBuffer().Find(0, 0), -1);
}

TEST(RingBufferTest, GrowKeepsTheHeldBytes) {
  RingBuffer buffer;
  Place(buffer, 7, "abcdef");  // wraps
  const uint32_t generation = buffer.Generation();
  // The present capacity is not growth, so the call is refused.
  EXPECT_FALSE(buffer.Grow(10));
  ASSERT_TRUE(buffer.Grow(16));
  EXPECT_EQ(buffer.Capacity(), 16u);
  EXPECT_EQ(buffer.Generation(), generation);  // nothing was thrown away
  // 6 held bytes plus 10 new ones fill the 16 exactly, which also shows that the wrapped bytes
  // were joined up properly.
  EXPECT_EQ(buffer.Write("0123456789", 10), 1);
  EXPECT_EQ(ReadAll(buffer), "abcdef0123456789");
  buffer.Reset();
  EXPECT_NE(buffer.Generation(), generation);
}

}  // namespace
