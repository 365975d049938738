#include "platform/Icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/Socket.h"

namespace platform {
namespace {

constexpr size_t kMaxPayload = 1024;
constexpr size_t kHeaderSize = 8;  // type, code, checksum, id, sequence

std::atomic<uint16_t> nextSequence{1};

struct IcmpSocket {
  int fd = -1;
  bool raw = false;  // raw sockets see the IP header and every echo on the host
};

// An unprivileged datagram socket where net.ipv4.ping_group_range lets this
// process have one; otherwise a raw socket, which needs CAP_NET_RAW.
IcmpSocket OpenIcmpSocket() {
  IcmpSocket s;
  s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s.fd >= 0) return s;
  s.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  s.raw = s.fd >= 0;
  return s;
}

uint16_t Checksum(const uint8_t* data, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
  if (n % 2) sum += uint32_t(data[n - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Whether a received datagram is the reply to our request. A datagram
// socket gets the ICMP message alone, already filtered by the kernel on its
// own identifier; a raw socket gets the IP header too and every ICMP message
// of the host, our own request on loopback among them.
bool IsOurReply(const IcmpSocket& s, const uint8_t* data, size_t n, const in_addr& peer,
                const sockaddr_in& from, uint16_t id, uint16_t sequence) {
  if (s.raw) {
    if (n < 20) return false;
    size_t ipHeader = size_t(data[0] & 0x0f) * 4;
    if (ipHeader < 20 || n < ipHeader + kHeaderSize) return false;
    data += ipHeader;
    n -= ipHeader;
    if (from.sin_addr.s_addr != peer.s_addr) return false;
    if ((uint16_t(data[4]) << 8 | data[5]) != id) return false;
  }
  if (n < kHeaderSize) return false;
  if (data[0] != ICMP_ECHOREPLY) return false;
  return (uint16_t(data[6]) << 8 | data[7]) == sequence;
}

}  // namespace

bool IcmpAvailable() {
  IcmpSocket s = OpenIcmpSocket();
  if (s.fd < 0) return false;
  close(s.fd);
  return true;
}

bool IcmpEcho(const char* dotted, const void* payload, size_t length, int timeoutMs) {
  if (!dotted || length > kMaxPayload || (length && !payload)) return false;
  in_addr peer{};
  if (inet_pton(AF_INET, dotted, &peer) != 1) return false;
  IcmpSocket s = OpenIcmpSocket();
  if (s.fd < 0) return false;

  const uint16_t id = static_cast<uint16_t>(getpid());
  const uint16_t sequence = nextSequence.fetch_add(1);
  uint8_t request[kHeaderSize + kMaxPayload] = {};
  request[0] = ICMP_ECHO;
  request[4] = uint8_t(id >> 8);
  request[5] = uint8_t(id);
  request[6] = uint8_t(sequence >> 8);
  request[7] = uint8_t(sequence);
  if (length) std::memcpy(request + kHeaderSize, payload, length);
  const uint16_t sum = Checksum(request, kHeaderSize + length);
  request[2] = uint8_t(sum >> 8);
  request[3] = uint8_t(sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = peer;
  if (sendto(s.fd, request, kHeaderSize + length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
             sizeof to) < 0) {
    close(s.fd);
    return false;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  bool replied = false;
  while (!replied) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A stop of the calling worker ends the wait too (no reply then).
    const WaitResult wait = WaitReadable(s.fd, left.count() > 0 ? int(left.count()) : 0);
    if (wait != WaitResult::kReady && wait != WaitResult::kException) break;
    uint8_t reply[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(s.fd, reply, sizeof reply, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                         &fromLength);
    if (n > 0) replied = IsOurReply(s, reply, size_t(n), peer, from, id, sequence);
    if (!replied && Clock::now() >= deadline) break;
  }
  close(s.fd);
  return replied;
}

}  // namespace platform
