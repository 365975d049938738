#pragma once
// ICMP echo. A datagram ICMP socket where the kernel allows it, otherwise a
// raw socket; Available() is false when neither can be opened.

#include <cstddef>

namespace platform {

bool IcmpAvailable();
// Sends one echo request with the payload and waits up to timeoutMs for the
// reply. True when a reply came.
bool IcmpEcho(const char* dotted, const void* payload, size_t length, int timeoutMs);

}  // namespace platform
