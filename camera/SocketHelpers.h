#pragma once
// The stream connections' five operations. Waits are polled in 100 ms
// slices, at most timeout / 100 + 1 slices per byte, chunk or send; a stop
// of the calling worker (platform/StopEvent.h) ends any of them at once as
// a failure (-1).

#include <atomic>
#include <cstdint>

namespace ipcam {

// Slices of 100 ms for a time-out in ms (taken as unsigned).
uint32_t WaitSlices(int32_t timeoutMs);

int CloseSocket(std::atomic<int>* field);
// Shuts the socket down without closing it, to wake a thread blocked on it.
void ShutdownSocket(std::atomic<int>* field);
int ConnectTcp(std::atomic<int>* field, const char* address, int32_t port);
int ReadHeader(int socket, char* buffer, uint32_t capacity, int32_t timeoutMs);
int ReadExact(int socket, void* buffer, int32_t n, int32_t timeoutMs);
int SendAll(int socket, const void* data, uint32_t length, int32_t timeoutMs);

// One deadline for a whole exchange, on the current clock's monotonic
// scale, where a peer trickling its bytes must not stretch the wait that
// each of them would start anew. A negative time-out counts as the default
// receive time-out.
uint64_t DeadlineAfter(int32_t timeoutMs);
// ReadHeader and SendAll with every byte and chunk waited for up to the
// same deadline; the results are theirs.
int ReadHeaderBefore(int socket, char* buffer, uint32_t capacity, uint64_t deadlineMs);
int SendAllBefore(int socket, const void* data, uint32_t length, uint64_t deadlineMs);

enum class Wait { kReady, kTimedOut, kFailed };
// Waits in slices until the socket is readable, or has an error or reset
// pending (which the next receive reports), up to the deadline.
Wait WaitReadableBefore(int socket, uint64_t deadlineMs);

}  // namespace ipcam
