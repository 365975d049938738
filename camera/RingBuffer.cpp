/*
 * Keeps a byte queue in one heap block: writes advance one cursor, reads and discards the other,
 * and both wrap at the block's end. The held count, not the cursors, tells a full buffer from an
 * empty one, since the cursors meet in both cases. A cursor may rest on the end position, so code
 * that uses it wraps it first. Write and Read move the whole request or nothing.
 */
#include "camera/RingBuffer.h"

#include <cstring>
#include <new>

namespace ipcam {

RingBuffer::~RingBuffer() { Release(); }

// When n is 0 or memory cannot be had, the buffer stays without storage and capacity is 0, so
// Write and Read refuse.
void RingBuffer::Allocate(uint32_t n) {
  Release();
  if (n > 0) {
    base_ = new (std::nothrow) uint8_t[n];
    if (base_) capacity_ = n;
  }
  end_ = base_ ? base_ + capacity_ : nullptr;
  Reset();
}

void RingBuffer::Release() {
  delete[] base_;
  base_ = end_ = write_ = read_ = nullptr;
  capacity_ = count_ = 0;
  ++generation_;
}

void RingBuffer::Reset() {
  count_ = 0;
  write_ = read_ = base_;
  ++generation_;
}

// Stops at the block's end or the oldest held byte, so it can be less than FreeSpace: capacity 10,
// empty, both cursors at 8, gives 2.
uint32_t RingBuffer::ContiguousFree() {
  if (!base_ || count_ == capacity_) return 0;
  if (write_ == end_) write_ = base_;
  if (read_ > write_) return static_cast<uint32_t>(read_ - write_);
  return static_cast<uint32_t>(end_ - write_);
}

uint8_t* RingBuffer::WritePointer() {
  if (write_ == end_) write_ = base_;
  return write_;
}

void RingBuffer::CommitWrite(uint32_t n) {
  if (n > ContiguousFree()) return;
  write_ += n;
  count_ += n;
}

int RingBuffer::Write(const void* source, uint32_t n) {
  if (!base_ || !source || n == 0 || n > FreeSpace()) return 0;
  const auto* bytes = static_cast<const uint8_t*>(source);
  if (write_ == end_) write_ = base_;
  uint32_t first = static_cast<uint32_t>(end_ - write_);
  if (first > n) first = n;
  std::memcpy(write_, bytes, first);
  write_ += first;
  if (first < n) {
    write_ = base_;
    std::memcpy(write_, bytes + first, n - first);
    write_ += n - first;
  }
  count_ += n;
  return 1;
}

int RingBuffer::Read(void* destination, uint32_t n) {
  if (!base_ || !destination || n == 0 || n > count_) return 0;
  auto* bytes = static_cast<uint8_t*>(destination);
  if (read_ == end_) read_ = base_;
  uint32_t first = static_cast<uint32_t>(end_ - read_);
  if (first > n) first = n;
  std::memcpy(bytes, read_, first);
  read_ += first;
  if (first < n) {
    read_ = base_;
    std::memcpy(bytes + first, read_, n - first);
    read_ += n - first;
  }
  count_ -= n;
  return 1;
}

int RingBuffer::PeekByte(uint32_t offset) const {
  if (!base_ || offset >= count_) return 0;
  const uint8_t* position = read_ == end_ ? base_ : read_;
  uint32_t first = static_cast<uint32_t>(end_ - position);
  if (offset < first) return position[offset];
  return base_[offset - first];
}

int64_t RingBuffer::Find(uint8_t value, uint32_t from) const {
  if (!base_ || from >= count_) return -1;
  const uint8_t* position = read_ == end_ ? base_ : read_;
  const uint32_t first = static_cast<uint32_t>(end_ - position);
  if (from < first) {
    const uint32_t n = (count_ < first ? count_ : first) - from;
    const void* hit = std::memchr(position + from, value, n);
    if (hit) return static_cast<const uint8_t*>(hit) - position;
    if (count_ <= first) return -1;
    from = first;
  }
  const void* hit = std::memchr(base_ + (from - first), value, count_ - from);
  if (!hit) return -1;
  // Offsets count from the read position: with capacity 10, reading at 8, first is 2, so a hit at
  // base_[1] is offset 3.
  return first + (static_cast<const uint8_t*>(hit) - base_);
}

bool RingBuffer::Grow(uint32_t capacity) {
  if (capacity <= capacity_) return false;
  auto* storage = new (std::nothrow) uint8_t[capacity];
  if (!storage) return false;
  // Read lowers count_ to 0, so the count is saved first. generation_ stays, because the held
  // bytes keep their offsets.
  const uint32_t held = count_;
  if (held) Read(storage, held);
  delete[] base_;
  base_ = storage;
  end_ = base_ + capacity;
  capacity_ = capacity;
  read_ = base_;
  write_ = base_ + held;
  count_ = held;
  return true;
}

// A request beyond the held count is clamped, not refused as in Read. generation_ stays although
// offsets shift by n.
int RingBuffer::Discard(uint32_t n) {
  if (!base_) return 0;
  if (n > count_) n = count_;
  if (read_ == end_) read_ = base_;
  uint32_t first = static_cast<uint32_t>(end_ - read_);
  if (n < first) {
    read_ += n;
  } else {
    read_ = base_ + (n - first);
  }
  count_ -= n;
  return 1;
}

}  // namespace ipcam
