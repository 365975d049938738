// The library's boundary: the camera registry and the nine interface
// functions. Calls before IPCamInit or after IPCamUninit answer IPCAM_IS_NULL
// (as for a null handle) and touch nothing; IPCamUninit deletes the cameras
// that are still registered before it shuts the library down.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCam.h"
#include "camera/IPCamContext.h"
#include "camera/NameResolution.h"
#include "camera/SessionThread.h"
#include "camera/RtspClient.h"
#include "camera/commands/IPCamCommandSet.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/StopEvent.h"
#include "platform/Thread.h"

namespace {

constexpr uint32_t kHighestPort = 65535;
constexpr uint32_t kDeletionPollMs = 10;

std::atomic<bool> initialised{false};
std::mutex registryLock;
std::mutex startLock;
std::map<int32_t, IPCamContext*> cameraRegistry;

bool Ready() { return initialised.load(); }

// Stops the workers and the commands running for the camera, ends an RTSP
// session and frees the camera. The camera's stop event ends every wait of
// its workers and commands at once; the sockets are left whole until both
// workers have been joined, so that the teardown can still read its answer
// (waiting up to the receive time-out on this thread, which watches no
// stop event).
int IPCamDestroy(IPCamContext* context) {
  if (!context) return IPCAM_TYPE_IS_ER;
  // Both workers wind down together; each stop then waits for its own.
  // The flags go first: a worker woken by the event must find itself
  // stopped, not take the failed wait for a broken connection and connect
  // again (closing the RTSP connection that the teardown still needs).
  context->audioRunning = 0;
  context->sessionRunning = 0;
  context->stopEvent.Signal();
  ipcam::StopSessionThread(context);
  ipcam::StopAudioThread(context);
  // A command that began before the camera left the registry still uses
  // it and its command set.
  while (context->commandsRunning.load() > 0) platform::SleepMs(kDeletionPollMs);
  ipcam::TeardownAndClose(context);
  delete context->commandSet.exchange(nullptr);
  delete context;
  return 0;
}

// Counts a command as running on a camera that is still registered, so
// that its deletion waits for it; false when the handle names no camera
// of the registry (deleted, or being deleted).
bool HoldForCommand(IPCamContext* handle) {
  std::lock_guard<std::mutex> guard(registryLock);
  for (const auto& entry : cameraRegistry) {
    if (entry.second == handle) {
      handle->commandsRunning.fetch_add(1);
      return true;
    }
  }
  return false;
}

// The state answered while not connected: these statuses say more than
// "not connected" and are passed through.
bool PassedThrough(int32_t status) {
  switch (status) {
    case IPCAM_VIDEO_LOSS:
    case IPCAM_IS_OVER:
    case IPCAM_UNSUPPORTED_MODEL_ER:
    case IPCAM_CANT_DETECT_TYPE_ER:
    case IPCAM_NUM_LIMITED_ER:
    case IPCAM_IS_FULL:
    case IPCAM_USER_OR_PASSWD_IS_ER:
      return true;
    default:
      return false;
  }
}

int StartWorker(IPCamContext* context, int32_t which, IPCamFrameCallback callback, void* user) {
  std::atomic<uint8_t>& started = which == 0 ? context->sessionStarted : context->audioStarted;
  std::atomic<uint8_t>& running = which == 0 ? context->sessionRunning : context->audioRunning;
  platform::Thread& thread = which == 0 ? context->sessionThread : context->audioThread;
  if (started.load()) return 0;
  // A thread that was started once is joined before a new one may start.
  if (thread.Started()) return 0;
  started = 1;
  // A running session reads these; the usual second start (audio) hands the
  // same values, which are then left as they are.
  if (context->frameCallback != callback) context->frameCallback = callback;
  if (context->callbackUser != user) context->callbackUser = user;
  running = 1;
  bool ok = which == 0 ? ipcam::StartWorkerThread(
                             thread, [context] { ipcam::SessionThread(context); },
                             ipcam::kSessionStackSize)
                       : ipcam::StartWorkerThread(
                             thread, [context] { ipcam::AudioThread(context); },
                             ipcam::kAudioStackSize);
  if (!ok) {
    // Nothing runs: say so, and let a later call try again.
    running = 0;
    started = 0;
    return IPCAM_IS_NULL;
  }
  return 0;
}

int DeleteAll() {
  std::vector<IPCamContext*> removed;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    for (auto& entry : cameraRegistry) removed.push_back(entry.second);
    cameraRegistry.clear();
  }
  std::vector<std::unique_ptr<platform::Thread>> deletions;
  std::vector<IPCamContext*> notStarted;
  for (IPCamContext* context : removed) {
    auto thread = std::make_unique<platform::Thread>();
    if (ipcam::StartWorkerThread(*thread, [context] { IPCamDestroy(context); }, 0))
      deletions.push_back(std::move(thread));
    else
      notStarted.push_back(context);
  }
  // A camera whose deletion thread could not be made is destroyed here, so
  // that no camera is left running once the call returns.
  for (IPCamContext* context : notStarted) IPCamDestroy(context);

  bool running;
  do {
    platform::SleepMs(kDeletionPollMs);
    running = false;
    for (auto& thread : deletions) {
      if (!thread) continue;
      if (thread->Finished()) {
        thread->Join();
        thread.reset();
      } else {
        running = true;
      }
    }
  } while (running);
  return 0;
}

}  // namespace

int IPCamInit() {
  std::lock_guard<std::mutex> guard(startLock);
  if (initialised.load()) return 1;
  if (ipcam::LoadIcmpFunctions() != 0)
    platform::ShowMessageBox("Can't initiate the ping functions.", "error");
  ipcam::ReadConfiguration();
  initialised = true;
  return 1;
}

int IPCamCreate(IPCamHandle* handle, const char* host, uint32_t httpPort, const char* userName,
                const char* password, int32_t cameraId, int32_t protocolType) {
  if (!Ready()) return IPCAM_IS_NULL;
  if (!handle || !host || !userName || !password) return IPCAM_IS_NULL;
  if (httpPort > kHighestPort) return IPCAM_PORT_IS_ER;
  std::lock_guard<std::mutex> guard(registryLock);
  if (cameraRegistry.count(cameraId)) return 0;
  auto* context = new (std::nothrow)
      IPCamContext(host, static_cast<int32_t>(httpPort), userName, password, cameraId, protocolType);
  if (!context) return IPCAM_IS_NULL;
  cameraRegistry[cameraId] = context;
  *handle = context;
  return 0;
}

int IPCamSetStreamNum(IPCamHandle handle, int32_t videoStream, int32_t audioStream) {
  if (!Ready() || !handle) return IPCAM_IS_NULL;
  handle->videoStream = videoStream;
  handle->audioStream = audioStream;
  return 0;
}

int IPCamAction(IPCamHandle handle, IPCamFrameCallback callback, void* user, int32_t which) {
  if (!Ready() || !handle) return IPCAM_IS_NULL;
  if (which != 0 && which != 1) {
    handle->notConnected = 1;
    return IPCAM_TYPE_IS_ER;
  }
  if (!callback) return IPCAM_IS_NULL;
  std::lock_guard<std::mutex> guard(startLock);
  return StartWorker(handle, which, callback, user);
}

int IPCamGetState(IPCamHandle handle) {
  if (!Ready() || !handle) return IPCAM_IS_NULL;
  if (handle->notConnected.load() == 0)
    return handle->videoLoss.load() ? IPCAM_VIDEO_LOSS : IPCAM_OK;
  int32_t status = handle->status.load();
  return PassedThrough(status) ? status : IPCAM_IS_UNCONNECTED;
}

int IPCamGetStatus(IPCamHandle handle) {
  if (!Ready() || !handle) return IPCAM_IS_NULL;
  return handle->status.load();
}

int IPCamCommand(IPCamHandle handle, IPCamCommandRecord* record, int32_t async) {
  if (!Ready() || !handle) return IPCAM_IS_NULL;
  // The handle is only looked into once the registry has it: a deletion
  // under way may free it at any moment, and then waits for this command.
  if (!HoldForCommand(handle)) return IPCAM_IS_NULL;
  int result;
  if (handle->notConnected.load()) {
    result = IPCAM_IS_UNCONNECTED;
  } else {
    IPCamCommandSet* commands = handle->commandSet.load();
    if (!commands || !record) {
      result = IPCAM_IS_NULL;
    } else {
      // The command's waits end when the camera is deleted.
      platform::StopScope stop(&handle->stopEvent);
      result = commands->Execute(handle, record, async);
    }
  }
  handle->commandsRunning.fetch_sub(1);
  return result;
}

int IPCamAllDelete() {
  if (!Ready()) return IPCAM_IS_NULL;
  return DeleteAll();
}

int IPCamUninit() {
  if (!Ready()) return IPCAM_IS_NULL;
  DeleteAll();
  std::lock_guard<std::mutex> guard(startLock);
  initialised = false;
  return 0;
}
