/*
 * Runs camera commands through registered handlers, either once on the caller's thread or on a
 * thread per command that retries failures. ExecuteCommand picks the camera's command set, and
 * Dispatch hands the handler a freshly prepared client. An asynchronous command joins a pending
 * list guarded by pendingLock_; finished ones are joined and dropped when the next asynchronous
 * command arrives, the rest when the set stops them.
 */
#include "camera/commands/IPCamCommandSet.h"

#include <algorithm>
#include <cstring>

#include "camera/IPCamContext.h"
#include "platform/Clock.h"
#include "platform/StopEvent.h"

// ---- IPCamCommandThread -------------------------------------------------

IPCamCommandThread::~IPCamCommandThread() { Stop(); }

// The copied record lets the caller reuse its own at once, but replies then land only in the copy.
// The context and command set are kept as plain pointers and must outlive the thread. Every field
// is set before the thread starts, since Run reads them without a lock.
bool IPCamCommandThread::Start(IPCamContext* context, IPCamCommandHandler handler,
                               IPCamCommandSet* commandSet, const IPCamCommandRecord* record,
                               size_t recordSize, bool withFirmwareVersion) {
  context_ = context;
  handler_ = handler;
  commandSet_ = commandSet;
  withFirmwareVersion_ = withFirmwareVersion;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  record_.assign(bytes, bytes + recordSize);
  stop_.store(0);
  done_.store(0);
  return thread_.Start([this] { Run(); });
}

void IPCamCommandThread::Run() {
  // The camera's deletion ends the attempt under way, as it ends the
  // camera's workers.
  platform::StopScope cameraStop(&context_->stopEvent);
  auto* record = reinterpret_cast<IPCamCommandRecord*>(record_.data());
  uint32_t pause = kFirstRetryMs;
  while (true) {
    // A fresh client for every attempt: the session may have moved the
    // camera to another address in the meantime.
    auto client = std::make_unique<IPCamCgiClient>();
    IPCamCommandSet::PrepareClient(*client, *context_, withFirmwareVersion_);
    attempts_.fetch_add(1);
    int32_t result = handler_(commandSet_, client.get(), record);
    lastResult_.store(result);
    if (result >= 0 || stop_.load() || platform::StopSignaled()) break;
    // Sleeping in 10 ms slices lets a stop request cut a long pause short. The pauses run 10, 20,
    // 40 and so on to 640, then stay at 1000.
    for (uint32_t waited = 0; waited < pause && !stop_.load(); waited += kFirstRetryMs)
      platform::SleepMs(kFirstRetryMs);
    if (stop_.load()) break;
    pause = std::min(pause * 2, kRetryCapMs);
  }
  done_.store(1);
}

void IPCamCommandThread::Stop() {
  RequestStop();
  thread_.Join();
}

// ---- IPCamCommandSet ----------------------------------------------------

IPCamCommandSet::~IPCamCommandSet() {
  StopPendingCommands();
  commands_.clear();
}

void IPCamCommandSet::Register(int32_t code, IPCamCommandHandler handler, size_t recordSize) {
  commands_.emplace(code, IPCamCommandEntry{handler, recordSize});
}

const IPCamCommandEntry* IPCamCommandSet::Find(int32_t code) const {
  auto found = commands_.find(code);
  return found == commands_.end() ? nullptr : &found->second;
}

size_t IPCamCommandSet::PendingCount() const {
  std::lock_guard<std::mutex> guard(pendingLock_);
  return pending_.size();
}

void IPCamCommandSet::PrepareClient(IPCamCgiClient& client, const IPCamContext& context,
                                    bool withFirmwareVersion) {
  std::string address = context.CameraIp();
  client.SetAddress(address.c_str(), context.httpPort.load());
  client.SetCredentials(context.userName, context.password);
  if (withFirmwareVersion) client.SetFirmwareVersion(context.firmwareVersion.load());
}

// The caller must hold pendingLock_. Commands still running are skipped, so this never waits for
// an attempt under way.
void IPCamCommandSet::ReapFinished() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if ((*it)->IsDone()) {
      (*it)->Stop();
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void IPCamCommandSet::StopPendingCommands() {
  std::list<std::unique_ptr<IPCamCommandThread>> stopping;
  {
    std::lock_guard<std::mutex> guard(pendingLock_);
    // Swapping the list out keeps the joins outside the lock, so PendingCount is not held up by a
    // slow attempt. A second call finds the list empty and does nothing.
    stopping.swap(pending_);
  }
  // Ask them all first so that they wind down together, then join each:
  // the wait is the longest attempt under way, not the sum of them.
  for (auto& command : stopping) command->RequestStop();
  for (auto& command : stopping) command->Stop();
  stopping.clear();
}

int32_t IPCamCommandSet::Dispatch(IPCamContext* context, IPCamCommandRecord* record, int32_t async,
                                  const IPCamCommandEntry& entry, bool withFirmwareVersion) {
  // Checked before the paths split, so an asynchronous key without a DVR is refused at once
  // instead of being retried.
  if (record->code == IPCAM_CMD_DVR_KEY && context->dvrKind.load() < 1) return IPCAM_CMD_NO_DVR_ER;

  if (async != 0) {
    std::lock_guard<std::mutex> guard(pendingLock_);
    ReapFinished();
    auto command = std::make_unique<IPCamCommandThread>();
    // A command whose thread could not start stays listed, never done,
    // until the set is destroyed.
    command->Start(context, entry.handler, this, record, entry.recordSize, withFirmwareVersion);
    pending_.push_back(std::move(command));
    // 0 says only that the command was queued; the handler's own result is kept in LastResult.
    return 0;
  }

  auto client = std::make_unique<IPCamCgiClient>();
  PrepareClient(*client, *context, withFirmwareVersion);
  // One attempt without retries, working directly on the caller's record.
  return entry.handler(this, client.get(), record);
}

int32_t ExecuteCommand(IPCamContext* context, IPCamCommandRecord* record, int32_t async) {
  if (!context) return IPCAM_IS_NULL;
  IPCamCommandSet* commandSet = context->commandSet.load();
  if (!commandSet) return IPCAM_IS_NULL;
  return commandSet->Execute(context, record, async);
}
