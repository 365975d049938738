#pragma once
// A loopback port whose connects neither succeed nor fail: it listens with
// a backlog of 0 and its one queued connection is never accepted, so the
// kernel drops every further SYN and a connect waits for its own time-out,
// as towards an address where no host answers.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "tests/support/RefusingPort.h"

namespace testsupport {

class SilentPort {
 public:
  SilentPort() {
    uint16_t port = 0;
    listener_ = BoundLoopbackSocket(&port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (port == 0 || ::listen(listener_, 0) != 0) {
      ADD_FAILURE() << "no silent port";
      return;
    }
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "the silent port's queue could not be filled";
      return;
    }
    port_ = port;
  }
  ~SilentPort() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testsupport
