#pragma once
// The command dispatcher that both device families derive from. A family's
// constructor registers a handler (and the size of its record) for each of
// its codes; Execute finds the handler and runs it on a fresh CGI client for
// the camera, on the calling thread or, when asked, on a thread of its own.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "camera/IPCamCgiClient.h"
#include "camera/commands/IPCamCommandRecords.h"
#include "platform/Thread.h"

struct IPCamContext;
class IPCamCommandSet;

// Handlers keep no state of their own: what they remember lives in the
// fields that the family adds to the command set.
using IPCamCommandHandler = int32_t (*)(IPCamCommandSet* commandSet, IPCamCgiClient* client,
                                        IPCamCommandRecord* record);

// What a family registers for one code. recordSize is the number of bytes
// of the record (code included) that the handler reads or writes; an
// asynchronous command copies exactly that much of the caller's record.
struct IPCamCommandEntry {
  IPCamCommandHandler handler = nullptr;
  size_t recordSize = sizeof(IPCamCommandRecord);
};

// The values of a picture adjustment record (codes 7 and 8): brightness,
// contrast, saturation and hue. Copied out and back by value, as the record
// is packed and no pointer to its fields may be taken.
using IPCamAdjustValues = std::array<int32_t, 4>;
inline IPCamAdjustValues AdjustValuesOf(const IPCamAdjustParams& record) {
  return {record.brightness, record.contrast, record.saturation, record.hue};
}
inline void StoreAdjustValues(IPCamAdjustParams* record, const IPCamAdjustValues& values) {
  record->brightness = values[0];
  record->contrast = values[1];
  record->saturation = values[2];
  record->hue = values[3];
}

// One asynchronous command: its own thread, client and copy of the record.
class IPCamCommandThread {
 public:
  IPCamCommandThread() = default;
  ~IPCamCommandThread();  // stops and joins
  IPCamCommandThread(const IPCamCommandThread&) = delete;
  IPCamCommandThread& operator=(const IPCamCommandThread&) = delete;

  // Copies recordSize bytes of the record and starts the thread. False when
  // the thread could not be created (the command then never runs).
  bool Start(IPCamContext* context, IPCamCommandHandler handler, IPCamCommandSet* commandSet,
             const IPCamCommandRecord* record, size_t recordSize, bool withFirmwareVersion);
  // Asks the command to end without waiting: it makes no further attempt
  // after the one under way.
  void RequestStop() { stop_.store(1); }
  // Asks the command to end and waits for its thread.
  void Stop();
  bool IsDone() const { return done_.load(); }

  // The command's own record (for tests and for whoever reaps it).
  const std::vector<uint8_t>& Record() const { return record_; }
  int32_t LastResult() const { return lastResult_.load(); }
  uint32_t Attempts() const { return attempts_.load(); }

  // Pauses between failed attempts: the first is 10 ms, each further one
  // doubles, up to the cap.
  static constexpr uint32_t kFirstRetryMs = 10;
  static constexpr uint32_t kRetryCapMs = 1000;

 private:
  void Run();

  platform::Thread thread_;
  IPCamContext* context_ = nullptr;
  IPCamCommandHandler handler_ = nullptr;
  IPCamCommandSet* commandSet_ = nullptr;
  std::vector<uint8_t> record_;
  bool withFirmwareVersion_ = false;
  std::atomic<uint8_t> stop_{0};
  std::atomic<uint8_t> done_{0};
  std::atomic<int32_t> lastResult_{0};
  std::atomic<uint32_t> attempts_{0};
};

class IPCamCommandSet {
 public:
  IPCamCommandSet() = default;
  virtual ~IPCamCommandSet();
  IPCamCommandSet(const IPCamCommandSet&) = delete;
  IPCamCommandSet& operator=(const IPCamCommandSet&) = delete;

  // The handler's result (0 or more success), 0 for a command started
  // asynchronously, IPCAM_CMD_UNKNOWN_ER or IPCAM_CMD_NO_DVR_ER.
  virtual int32_t Execute(IPCamContext* context, IPCamCommandRecord* record, int32_t async) = 0;

  // Null when the code is not registered.
  const IPCamCommandEntry* Find(int32_t code) const;
  size_t RegisteredCount() const { return commands_.size(); }
  size_t PendingCount() const;
  // Visits the pending asynchronous commands in the order of their start.
  template <typename Visitor>
  void ForEachPending(Visitor visit) const {
    std::lock_guard<std::mutex> guard(pendingLock_);
    for (const auto& command : pending_) visit(*command);
  }

  // Fills a client for one command from the context: address and HTTP port,
  // credentials, and the firmware version when asked for.
  static void PrepareClient(IPCamCgiClient& client, const IPCamContext& context,
                            bool withFirmwareVersion);

 protected:
  // The first registration of a code wins.
  void Register(int32_t code, IPCamCommandHandler handler, size_t recordSize);

  // The steps of Execute that follow the family's own preparation: the DVR
  // gate, then the asynchronous path or a synchronous run on a fresh client.
  int32_t Dispatch(IPCamContext* context, IPCamCommandRecord* record, int32_t async,
                   const IPCamCommandEntry& entry, bool withFirmwareVersion);

  // Stops and joins every pending command; families call it first thing in
  // their destructors so that no command runs on a half-destroyed set.
  void StopPendingCommands();

 private:
  void ReapFinished();

  std::map<int32_t, IPCamCommandEntry> commands_;
  mutable std::mutex pendingLock_;
  std::list<std::unique_ptr<IPCamCommandThread>> pending_;
};

// The library's own way into a camera's command set (no connection test):
// IPCAM_IS_NULL (-1) for a null context or one without a command set yet.
int32_t ExecuteCommand(IPCamContext* context, IPCamCommandRecord* record, int32_t async);
