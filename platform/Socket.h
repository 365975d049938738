#pragma once
// TCP sockets on IPv4 with bounded waits. A socket is an int descriptor;
// -1 means closed. Sends never raise SIGPIPE. Every wait here, the connect
// and the name look-up included, also ends when the calling thread's stop
// event is set (platform/StopEvent.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

inline constexpr int kNoSocket = -1;
// A time-out that never runs out: the wait ends only when the socket is
// ready or the thread's stop event is set. Every negative time-out of the
// waits here reads so.
inline constexpr int kNoTimeLimit = -1;

// kStopped: the thread's stop event was set; the socket was not looked at.
enum class WaitResult { kReady, kTimeout, kError, kException, kStopped };

int OpenTcpSocket();  // -1 on failure
// Receive and send time-outs as socket options, in milliseconds.
void SetSocketTimeouts(int fd, int receiveMs, int sendMs);
// Connect to a dotted IPv4 address, waiting up to the socket's send
// time-out (no limit when it has none) or a stop. False for a bad address
// or port (outside 1 to 65535), a failed connect, a time-out or a stop.
bool ConnectIpv4(int fd, const char* dotted, int port);
// Waits up to timeoutMs (kNoTimeLimit: as long as it takes) for the socket
// to become readable (or writable). kException when the peer reset or the
// socket has an error pending.
WaitResult WaitReadable(int fd, int timeoutMs);
WaitResult WaitWritable(int fd, int timeoutMs);
// recv/send without SIGPIPE; -1 on error (EINTR is retried).
ssize_t Receive(int fd, void* buffer, size_t n);
ssize_t Send(int fd, const void* data, size_t n);
// Sends what fits into the socket's queue at once, without waiting: the
// count (0 when nothing fits), -1 on error.
ssize_t SendNow(int fd, const void* data, size_t n);
// Shutting down wakes a thread blocked on the socket without freeing the
// descriptor number; close only once no other thread can still use it.
void ShutdownSocket(int fd);
void CloseSocketFd(int fd);

bool IsDottedIpv4(const char* text);
// First IPv4 address of a host name, dotted. False when it does not resolve
// or the thread's stop event is set first: on a thread with a stop event the
// look-up runs on a helper thread of its own, which is left to finish by
// itself when the stop comes.
bool ResolveIpv4(const char* name, std::string* dotted);
// Tests: look names up with this function instead of the system's
// resolver (null restores it). It may block; it must return in the end.
using Resolver = bool (*)(const char* name, std::string* dotted);
void SetResolverForTesting(Resolver resolver);
// This machine's host name; empty when it has none.
std::string LocalHostName();

// A listening socket on 127.0.0.1 for tests and the emulator; port 0 picks a
// free one. Returns the descriptor and stores the bound port; -1 with errno
// set when the port cannot be had.
int ListenLoopback(uint16_t port, uint16_t* boundPort);
// -1 on time-out or error; timeoutMs as for WaitReadable.
int AcceptConnection(int listenFd, int timeoutMs);

}  // namespace platform
