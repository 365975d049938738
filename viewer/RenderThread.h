#pragma once
// Puts the decoded video on the screen memory: upright at its own size with
// 32-pixel scroll steps, or turned by 90 degrees and stretched to fit; also
// serves snapshot requests.

#include <atomic>
#include <cstdint>

#include "viewer/FrameDecoder.h"
#include "viewer/ScreenMemory.h"
#include "viewer/TextLine.h"
#include "viewer/WorkerThread.h"

class RenderThread : public WorkerThread {
 public:
  RenderThread() = default;
  ~RenderThread() override;

  // Set by the Start command before Resume.
  ScreenMemory* screen = nullptr;  // the screen memory drawn into
  TextLine* caption = nullptr;     // the site caption: its place gives a reserve, its text takes two messages
  uint64_t captionRun = 0;         // the run the caption's messages belong to
  std::atomic<uint8_t> mode{0};    // display mode: the site's rotation flag at Start
  std::atomic<uint8_t> snapshotRequested{0};
  FrameDecoder* videoDecoder = nullptr;

 protected:
  uint32_t Run() override;
};
