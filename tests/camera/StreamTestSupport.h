/*
 * Supplies both ends of a reader test: scripted input and recorded output. A reader pulls its
 * bytes through the ByteSource calls, which walk one list of steps in order, and the records it
 * makes go through the context's frame callback into a list that tests query by type. SetUp has to
 * run before the context is used, and it may be repeated within a test to start afresh. The
 * configuration is shared by the whole process, so it is reset before and after each test.
 */
#pragma once
// A fixture for driving the stream readers from memory: a byte source that
// can pause (a receive time-out) between its pieces, and a frame callback
// that keeps copies of the records it is handed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/ByteSource.h"
#include "camera/Configuration.h"
#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "tools/emulator/StreamFraming.h"

namespace streamtest {

using emu::Bytes;

// Pieces of bytes with time-outs between them. A time-out inside an exact
// read loses the bytes that read had taken, as a socket's does.
class ScriptedSource : public ipcam::ByteSource {
 public:
  ScriptedSource& Add(const Bytes& bytes) {
    // An empty piece is left out because ReadSome would return 0 for it, which means the end of
    // the stream.
    if (!bytes.empty()) steps_.push_back(Step{bytes, false});
    return *this;
  }
  ScriptedSource& Add(const std::string& text) { return Add(Bytes(text.begin(), text.end())); }
  ScriptedSource& Wait() {
    steps_.push_back(Step{{}, true});
    return *this;
  }

  // Returns n when complete, 0 on a pause, a short count when the script ends midway and -1 when
  // nothing is left. With three bytes, a pause and five bytes, ReadExact of 8 returns 0 and loses
  // the three; the next call starts at the five.
  int ReadExact(void* buffer, int32_t n, int32_t) override {
    if (!buffer || n < 0) return -1;
    if (n == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t count = 0;
    while (count < n) {
      if (index_ >= steps_.size()) return count ? count : -1;
      if (steps_[index_].pause) {
        ++index_;
        return 0;
      }
      count += Take(out + count, n - count);
    }
    return n;
  }
  // The codes differ from ReadExact: 0 is the end and -1 a pause. Bytes are taken singly so that
  // whatever follows the blank line stays for the next read. No terminator is written.
  int ReadHeader(char* buffer, uint32_t capacity, int32_t) override {
    uint32_t count = 0;
    while (count < capacity) {
      if (index_ >= steps_.size()) return 0;
      if (steps_[index_].pause) {
        ++index_;
        return -1;
      }
      Take(reinterpret_cast<uint8_t*>(buffer) + count, 1);
      ++count;
      if (count >= 4 && std::memcmp(buffer + count - 4, "\r\n\r\n", 4) == 0) break;
    }
    return static_cast<int>(count);
  }
  // Returns at most the rest of one piece, with the same codes as ReadHeader.
  int ReadSome(void* buffer, int32_t n, int32_t) override {
    if (index_ >= steps_.size()) return 0;
    if (steps_[index_].pause) {
      ++index_;
      return -1;
    }
    return Take(static_cast<uint8_t*>(buffer), n);
  }
  bool Done() const { return index_ >= steps_.size(); }

 private:
  // The current step must be a piece, not a pause. A used-up piece is left at once, so offset_
  // always points at an unread byte.
  int32_t Take(uint8_t* out, int32_t n) {
    const Bytes& bytes = steps_[index_].bytes;
    const int32_t take = std::min<int32_t>(n, static_cast<int32_t>(bytes.size() - offset_));
    std::memcpy(out, bytes.data() + offset_, static_cast<size_t>(take));
    offset_ += static_cast<size_t>(take);
    if (offset_ == bytes.size()) {
      ++index_;
      offset_ = 0;
    }
    return take;
  }

  struct Step {
    Bytes bytes;
    bool pause;
  };
  std::vector<Step> steps_;
  size_t index_ = 0;
  size_t offset_ = 0;
};

struct Record {
  uint32_t type;
  Bytes payload;
  uint64_t time;
};

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes that look like nothing in particular, of a given length.
inline Bytes Filler(size_t n, uint8_t seed = 1) {
  Bytes b(n);
  // Filler(3) gives 1, 8, 15. As 7 is odd, the values repeat only after 256 bytes, so shifted or
  // lost bytes show up in a comparison.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

inline Bytes WithEndCode(Bytes b) {
  b.insert(b.end(), {0x00, 0x00, 0x01, 0xF8});
  return b;
}

// Uses the library's own conversion, so the result can be compared directly with Record::time.
inline uint64_t HeaderTime(uint32_t seconds, uint32_t ms, int16_t zone = 0) {
  platform::FileTime t;
  ipcam::DeviceFrameTime(&t, seconds, ms, zone);
  return t.Value();
}

class StreamFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ipcam::ResetConfiguration();
    ipcam::UsePCTime = false;
    records.clear();
    context = std::make_unique<IPCamContext>("127.0.0.1", 80, "user", "secret", 3, 1);
    context->frameCallback = &Keep;
    context->callbackUser = this;
    context->sessionRunning = 1;
    context->audioRunning = 1;
    context->firmwareVersion = 2.0;
    context->cameraType = 0x0117;
  }
  void TearDown() override { ipcam::ResetConfiguration(); }

  // The callback owns the frame it is handed: it copies type, payload and time, then frees the
  // frame, so records stay valid on their own.
  static int Keep(void* user, uint8_t, IPCamFrame* frame) {
    auto* self = static_cast<StreamFixture*>(user);
    const uint32_t n = ipcam::LibraryFrameHeap().PayloadLength(frame);
    self->records.push_back({frame->type, Bytes(frame->Payload(), frame->Payload() + n),
                             platform::FileTime{frame->timeLow, frame->timeHigh}.Value()});
    ipcam::LibraryFrameHeap().Free(frame);
    return 0;
  }

  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> t;
    for (const auto& r : records) t.push_back(r.type);
    return t;
  }
  std::vector<Record> OfType(uint32_t type) const {
    std::vector<Record> out;
    for (const auto& r : records)
      if (r.type == type) out.push_back(r);
    return out;
  }
  // Without an information record this adds a failure and returns a zeroed structure, so the
  // caller can go on.
  IPCamStreamInfo LastInfo() const {
    IPCamStreamInfo info{};
    auto infos = OfType(IPCAM_FRAME_INFO);
    EXPECT_FALSE(infos.empty());
    if (!infos.empty()) std::memcpy(&info, infos.back().payload.data(), sizeof info);
    return info;
  }

  std::unique_ptr<IPCamContext> context;
  std::vector<Record> records;
};

}  // namespace streamtest
