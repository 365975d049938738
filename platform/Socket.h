#pragma once
// TCP sockets on IPv4 with bounded waits. A socket is an int descriptor;
// -1 means closed. Sends never raise SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

inline constexpr int kNoSocket = -1;

enum class WaitResult { kReady, kTimeout, kError, kException };

int OpenTcpSocket();  // -1 on failure
// Receive and send time-outs as socket options, in milliseconds.
void SetSocketTimeouts(int fd, int receiveMs, int sendMs);
// Blocking connect to a dotted IPv4 address. False for a bad address or port
// (outside 1 to 65535) or a failed connect.
bool ConnectIpv4(int fd, const char* dotted, int port);
// Waits up to timeoutMs for the socket to become readable (or writable).
// kException when the peer reset or the socket has an error pending.
WaitResult WaitReadable(int fd, int timeoutMs);
WaitResult WaitWritable(int fd, int timeoutMs);
// recv/send without SIGPIPE; -1 on error (EINTR is retried).
ssize_t Receive(int fd, void* buffer, size_t n);
ssize_t Send(int fd, const void* data, size_t n);
// Shutting down wakes a thread blocked on the socket without freeing the
// descriptor number; close only once no other thread can still use it.
void ShutdownSocket(int fd);
// Ends only the receiving side: blocked reads return, sends still work.
void ShutdownSocketRead(int fd);
void CloseSocketFd(int fd);

bool IsDottedIpv4(const char* text);
// First IPv4 address of a host name, dotted. False when it does not resolve.
bool ResolveIpv4(const char* name, std::string* dotted);
// This machine's host name; empty when it has none.
std::string LocalHostName();

// A listening socket on 127.0.0.1 for tests and the emulator; port 0 picks a
// free one. Returns the descriptor and stores the bound port; -1 with errno
// set when the port cannot be had.
int ListenLoopback(uint16_t port, uint16_t* boundPort);
int AcceptConnection(int listenFd, int timeoutMs);  // -1 on time-out or error

}  // namespace platform
