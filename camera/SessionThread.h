#pragma once
// A camera's two workers: the session thread, which finds, connects and
// reads the device again and again until it is stopped, and the audio
// thread for the audio connection of the device framings. Workers are never
// killed: stopping one clears its running flag and sets the camera's stop
// event, which every wait of both workers watches (platform/StopEvent.h),
// and joins it once it has ended. Stopping either worker stops the camera:
// both are only ever stopped together.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/Thread.h"

struct IPCamContext;

namespace ipcam {

inline constexpr size_t kSessionStackSize = 524288;
inline constexpr size_t kAudioStackSize = 131072;

// The workers' bodies.
void SessionThread(IPCamContext* context);
void AudioThread(IPCamContext* context);

// The pause after a failed step: six sleeps of 500 ms while the worker runs,
// one when the flag was already clear (the session ending itself). The
// camera's stop event ends it at once; a flag cleared otherwise ends it at
// the next 500 ms boundary.
void Pause(const std::atomic<uint8_t>& running);

// Stops one worker and joins it; the sockets stay open for the caller to
// close once no worker can touch them. IPCAM_IS_NULL for a null context,
// else 0.
int StopSessionThread(IPCamContext* context);
int StopAudioThread(IPCamContext* context);

// Starts a worker; false when the thread could not be created.
bool StartWorkerThread(platform::Thread& thread, std::function<void()> body, size_t stackSize);
// Tests: the next count thread starts fail as if the system had refused them.
void FailThreadStartsForTesting(int count);

}  // namespace ipcam
