#pragma once
// A byte ring buffer of fixed capacity in which the stream readers collect
// bytes until a whole picture or frame can be cut out. One thread uses it.

#include <cstdint>

namespace ipcam {

class RingBuffer {
 public:
  RingBuffer() = default;
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  void Allocate(uint32_t n);
  void Release();
  bool HasStorage() const { return base_ != nullptr; }
  void Reset();
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t FreeSpace() const { return capacity_ - count_; }
  uint32_t ContiguousFree();
  uint8_t* WritePointer();
  void CommitWrite(uint32_t n);
  int Write(const void* source, uint32_t n);
  int Read(void* destination, uint32_t n);
  int PeekByte(uint32_t offset) const;
  int Discard(uint32_t n);

  // Offset of the first held byte equal to value at or after from, or -1.
  // Searches the held bytes' contiguous stretches with memchr.
  int64_t Find(uint8_t value, uint32_t from) const;
  // Moves the held bytes into new storage of the given capacity, so that a
  // picture larger than the first size can still be collected. False, and
  // nothing changed, when the capacity is not larger or cannot be had.
  bool Grow(uint32_t capacity);
  // Changes whenever the held bytes are thrown away whole (Reset, Allocate,
  // Release), so that a scan position kept beside the buffer can tell that
  // it no longer describes what is held.
  uint32_t Generation() const { return generation_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* end_ = nullptr;
  uint8_t* write_ = nullptr;
  uint8_t* read_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  uint32_t generation_ = 0;
};

}  // namespace ipcam
