#pragma once
// A loopback port that refuses every connection: bound but never listening,
// and held for the owner's life, so that no server of a test running beside
// this one can be given the number and answer in its place.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

// A TCP socket bound to 127.0.0.1 and a free port, which goes to *port
// (0 when none could be had).
inline int BoundLoopbackSocket(uint16_t* port) {
  *port = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    *port = ntohs(address.sin_port);
  return fd;
}

class RefusingPort {
 public:
  RefusingPort() {
    fd_ = BoundLoopbackSocket(&port_);
    EXPECT_NE(port_, 0);
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testsupport
