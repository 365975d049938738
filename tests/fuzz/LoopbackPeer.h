#pragma once
// A peer on 127.0.0.1 for the fuzz targets of readers that only take their
// bytes from a socket: every connection gets the reply it was given, in
// pieces of a chosen size, and is then closed, so that the reader under
// test sees what a device would send.

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "camera/Configuration.h"
#include "platform/Socket.h"

namespace fuzz {

class LoopbackPeer {
 public:
  LoopbackPeer() {
    listener_ = platform::ListenLoopback(0, &port_);
    if (listener_ < 0) std::abort();
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    platform::ShutdownSocket(listener_);
    thread_.join();
    platform::CloseSocketFd(listener_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t Port() const { return port_; }

  // What every following connection is answered with; a piece of 0 sends
  // it in one go.
  void Answer(std::string_view reply, size_t piece) {
    std::lock_guard<std::mutex> guard(lock_);
    reply_.assign(reply);
    piece_ = piece;
  }

  // One peer per process; the readers' waits are cut short, since the peer
  // always closes and a reader never needs to wait for more.
  static LoopbackPeer& Shared() {
    static LoopbackPeer* peer = [] {
      ipcam::ResetConfiguration();
      ipcam::Get_Timeout = 100;
      ipcam::Set_Timeout = 100;
      return new LoopbackPeer;
    }();
    return *peer;
  }

 private:
  void Run() {
    while (!stop_) {
      int fd = platform::AcceptConnection(listener_, 100);
      if (fd < 0) continue;
      Serve(fd);
      platform::CloseSocketFd(fd);
    }
  }

  void Serve(int fd) {
    // The whole request is read first: closing with unread bytes would
    // reset the connection and lose the reply.
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      if (platform::WaitReadable(fd, 1000) != platform::WaitResult::kReady) return;
      ssize_t n = platform::Receive(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::string reply;
    size_t piece;
    {
      std::lock_guard<std::mutex> guard(lock_);
      reply = reply_;
      piece = piece_;
    }
    for (size_t sent = 0; sent < reply.size();) {
      size_t n = piece == 0 ? reply.size() - sent : std::min(piece, reply.size() - sent);
      if (platform::WaitWritable(fd, 1000) != platform::WaitResult::kReady) return;
      ssize_t count = platform::Send(fd, reply.data() + sent, n);
      if (count <= 0) return;
      sent += static_cast<size_t>(count);
    }
    // Half-closed, then drained until the reader has closed its side.
    ::shutdown(fd, SHUT_WR);
    while (platform::WaitReadable(fd, 1000) == platform::WaitResult::kReady &&
           platform::Receive(fd, buffer, sizeof buffer) > 0) {
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::string reply_;
  size_t piece_ = 0;
};

// The piece size a selector byte stands for: whole, or small pieces that
// make the reader put the reply together from several receives.
inline size_t PieceSize(uint8_t selector) {
  static constexpr size_t kPieces[] = {0, 1, 2, 3, 7, 64, 511, 4096};
  return kPieces[selector & 7];
}

// Answers the next connections with the reply, split as the selector byte
// says; the shared peer's port.
inline uint16_t ServeReply(const uint8_t* reply, size_t size, uint8_t selector) {
  LoopbackPeer& peer = LoopbackPeer::Shared();
  peer.Answer(std::string_view(reinterpret_cast<const char*>(reply), size), PieceSize(selector));
  return peer.Port();
}

}  // namespace fuzz
