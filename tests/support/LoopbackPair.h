/*
 * Lets a test hold both ends in one thread, with the descriptors left open for it to use directly.
 */
#pragma once
// Both ends of one TCP connection on 127.0.0.1, closed with the owner.

#include <cstdint>

#include "platform/Socket.h"

namespace testsupport {

struct LoopbackPair {
  int listener = -1, client = -1, server = -1;
  uint16_t port = 0;
  // The kernel completes the connect before the accept, so one thread can do both. If a step
  // fails, server stays -1.
  LoopbackPair() {
    listener = platform::ListenLoopback(0, &port);
    client = platform::OpenTcpSocket();
    if (client >= 0 && platform::ConnectIpv4(client, "127.0.0.1", port))
      server = platform::AcceptConnection(listener, 2000);
  }
  ~LoopbackPair() {
    platform::CloseSocketFd(client);
    platform::CloseSocketFd(server);
    platform::CloseSocketFd(listener);
  }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;
};

}  // namespace testsupport
