/*
 * Plays a scripted RTSP server for a client, with all media and requests on one TCP connection.
 * Connections come either from the responder's own loopback listener and thread (Start) or from a
 * port of an emulated device (AttachTo), and both lead to Serve, which copies the current script
 * and lets Converse answer requests until the client leaves or a stop flag is set. What the client
 * sends is logged under the mutex that also guards the script, so tests can read it from another
 * thread. Two free functions build the RTP packets and interleaved frames that a script's stream
 * can consist of.
 */
#include "tools/emulator/RtspResponder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

#include "platform/Socket.h"
#include "tools/emulator/Device.h"

namespace emu {
namespace {

// Longest single wait for a socket, and so about the time a waiting loop needs to notice the stop
// flag.
constexpr int kSliceMs = 100;
// A head that reaches this size without a blank line is handled as if it were complete, which
// bounds the memory a client can use.
constexpr size_t kMaxRequestHead = 8192;

const char* ReasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 454: return "Session Not Found";
    case 461: return "Unsupported Transport";
    default: return "Error";
  }
}

// Value of a header line ("CSeq") in a request head; empty when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
  // The leading line break ties the match to the start of a header line, so "Seq" isn't found
  // inside "CSeq". The name must match in case and be followed by a colon and one space.
  const std::string key = "\r\n" + name + ": ";
  size_t at = head.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return head.substr(at, head.find("\r\n", at) - at);
}

}  // namespace

// Puts the four-byte header before a packet: '$', the channel and the length with its high byte
// first. A packet of 300 bytes gets the length bytes 1 and 44. The field ends at 65535, so longer
// packets don't fit.
std::vector<uint8_t> Interleaved(uint8_t channel, const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> out(4 + packet.size());
  out[0] = '$';
  out[1] = channel;
  out[2] = uint8_t(packet.size() >> 8);
  out[3] = uint8_t(packet.size());
  if (!packet.empty()) std::memcpy(out.data() + 4, packet.data(), packet.size());
  return out;
}

std::vector<uint8_t> RtpPacket(uint8_t payloadType, uint16_t sequence, uint32_t timestamp,
                               uint32_t ssrc, bool marker, const uint8_t* payload, size_t length) {
  std::vector<uint8_t> out(12 + length);
  // Version 2 without padding, extension or contributing sources, which makes the header exactly
  // 12 bytes.
  out[0] = 0x80;
  // The marker is the top bit above the 7-bit type: type 96 with the marker gives 0xE0.
  out[1] = uint8_t((marker ? 0x80 : 0) | (payloadType & 0x7F));
  out[2] = uint8_t(sequence >> 8);
  out[3] = uint8_t(sequence);
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = uint8_t(timestamp >> (24 - 8 * i));
    out[8 + i] = uint8_t(ssrc >> (24 - 8 * i));
  }
  if (length) std::memcpy(out.data() + 12, payload, length);
  return out;
}

// One client connection with a stop flag. It borrows both: the descriptor is never closed here,
// and the flag must outlive the object.
class RtspResponder::Peer {
 public:
  Peer(int fd, const std::atomic<bool>* stopping) : fd_(fd), stopping_(stopping) {}

  // One byte; false when the client closed or the responder stops.
  bool ReadByte(uint8_t* byte) {
    while (!stopping_->load()) {
      platform::WaitResult wait = platform::WaitReadable(fd_, kSliceMs);
      if (wait == platform::WaitResult::kTimeout) continue;
      if (wait == platform::WaitResult::kError) return false;
      ssize_t got = platform::Receive(fd_, byte, 1);
      // A reset is noticed only when a read reports it; Serve adds it to the count afterwards.
      if (got < 0 && errno == ECONNRESET) reset_ = true;
      return got == 1;
    }
    return false;
  }
  bool ReadExact(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!ReadByte(out + i)) return false;
    }
    return true;
  }
  bool Send(const void* data, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The system may take only part of the data, so it goes on with the rest until all is sent or
    // a call fails.
    while (n > 0) {
      ssize_t sent = platform::Send(fd_, bytes, n);
      if (sent <= 0) return false;
      bytes += sent;
      n -= size_t(sent);
    }
    return true;
  }
  bool Send(const std::string& text) { return Send(text.data(), text.size()); }
  // Zero-length frames on channel 1 until the client goes or the responder
  // stops; nothing is read meanwhile.
  void Flood() {
    std::vector<uint8_t> frames;
    // 256 frames of 4 bytes make a block of 1024 bytes, so that one call sends many frames.
    for (int i = 0; i < 256; ++i) frames.insert(frames.end(), {'$', 1, 0, 0});
    size_t offset = 0;
    while (!stopping_->load()) {
      platform::WaitResult wait = platform::WaitWritable(fd_, kSliceMs);
      if (wait == platform::WaitResult::kTimeout) continue;
      if (wait != platform::WaitResult::kReady) return;
      ssize_t sent = platform::SendNow(fd_, frames.data() + offset, frames.size() - offset);
      if (sent < 0) return;
      // Resumes inside a frame after a partial send, so the framing stays intact. After 1022 bytes
      // the next call sends the last 2, and the offset returns to 0.
      offset = (offset + size_t(sent)) % frames.size();
    }
  }
  bool WasReset() const { return reset_; }
  // The client has closed its side (or reset), seen without reading.
  bool ClosedByClient() const {
    pollfd entry{fd_, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  int Fd() const { return fd_; }

 private:
  int fd_;
  const std::atomic<bool>* stopping_;
  bool reset_ = false;
};

RtspResponder::~RtspResponder() { Stop(); }

bool RtspResponder::Start() {
  // Port 0 lets the system choose a free port, which is stored in port_.
  listenFd_ = platform::ListenLoopback(0, &port_);
  if (listenFd_ < 0) return false;
  thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// The order matters: the flag and the shutdown end the accept loop, and the descriptor is closed
// only after the join, so the thread can't use a number that has been given to another socket. A
// second call finds nothing left to do.
void RtspResponder::Stop() {
  stopping_ = true;
  if (listenFd_ >= 0) platform::ShutdownSocket(listenFd_);
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) platform::CloseSocketFd(listenFd_);
  listenFd_ = -1;
}

// Serves on a port of the device, under the device's stop flag instead of the responder's own. The
// handler keeps a pointer to this object, which must exist as long as the device may call it.
uint16_t RtspResponder::AttachTo(Device& device) {
  return device.AddPort([this](Device& owner, Connection& connection) {
    Serve(connection.Fd(), &owner.StoppingFlag());
  });
}

void RtspResponder::AcceptLoop() {
  while (!stopping_) {
    int fd = platform::AcceptConnection(listenFd_, kSliceMs);
    if (fd < 0) continue;
    // Clients are served one at a time on this thread; the next is accepted when the current one
    // has ended.
    Serve(fd, &stopping_);
    platform::CloseSocketFd(fd);
  }
}

// Takes effect for connections that begin afterwards, since a running one works on its own copy.
void RtspResponder::SetScript(const RtspScript& script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = script;
}

std::vector<std::string> RtspResponder::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string RtspResponder::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::vector<uint8_t>> RtspResponder::InterleavedReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interleaved_;
}

// Clears only the logs; the connection, reset and teardown counters go on.
void RtspResponder::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  received_.clear();
  interleaved_.clear();
}

void RtspResponder::Serve(int fd, const std::atomic<bool>* stopping) {
  ++connections_;
  RtspScript script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    script = script_;
  }
  Peer peer(fd, stopping);
  Converse(peer, script);
  if (peer.WasReset()) ++resets_;
  // Raised last, after the reset has been counted.
  ++ended_;
}

void RtspResponder::Converse(Peer& peer, const RtspScript& script) {
  auto keep = [this](const void* data, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(static_cast<const char*>(data), n);
  };

  uint8_t byte = 0;
  while (peer.ReadByte(&byte)) {
    keep(&byte, 1);
    if (byte == '$') {
      uint8_t head[3];
      if (!peer.ReadExact(head, 3)) return;
      std::vector<uint8_t> frame = {'$', head[0], head[1], head[2]};
      // The length is high byte first: 1 and 44 give 300, so the frame with its header has 304
      // bytes.
      frame.resize(4 + (size_t(head[1]) << 8 | head[2]));
      if (!peer.ReadExact(frame.data() + 4, frame.size() - 4)) return;
      keep(head, 3);
      keep(frame.data() + 4, frame.size() - 4);
      // Locked only after the calls to keep, which takes the same mutex itself.
      std::lock_guard<std::mutex> lock(mutex_);
      interleaved_.push_back(std::move(frame));
      continue;
    }
    if (byte == '\r' || byte == '\n') continue;  // blank lines between requests

    std::string head(1, char(byte));
    while (head.size() < kMaxRequestHead && head.find("\r\n\r\n") == std::string::npos) {
      if (!peer.ReadByte(&byte)) return;
      keep(&byte, 1);
      head.push_back(char(byte));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Logged before the reply goes out, so a test that has the reply also finds the request. A
      // head cut off by a closing client appears only in the raw log.
      requests_.push_back(head);
    }

    const std::string method = head.substr(0, head.find(' '));
    std::string reply;
    int status = 200;
    std::string extra;
    std::string body;
    if (method == "DESCRIBE") {
      status = script.describeStatus;
      body = script.sdp;
      extra = "Content-Base: rtsp://127.0.0.1/\r\nContent-Type: application/sdp\r\n";
      // The script can leave the length out or replace it with a text of its own, to show the
      // client a wrong one.
      if (script.describeContentLength) {
        extra += "Content-Length: " +
                 (script.contentLength.empty() ? std::to_string(body.size()) : script.contentLength) +
                 "\r\n";
      }
    } else if (method == "SETUP") {
      // The channels the client asks for tell the tracks apart: a range from 2 is taken as audio,
      // everything else as video on 0-1.
      const bool audio = head.find("interleaved=2") != std::string::npos;
      status = audio ? script.audioSetupStatus : script.setupStatus;
      const std::string channels = audio ? "2-3" : "0-1";
      extra = "Transport: RTP/AVP/TCP;unicast;interleaved=" + channels + "\r\n";
      if (!script.omitSession) extra += "Session: " + script.session + "\r\n";
    } else if (method == "PLAY" || method == "TEARDOWN") {
      extra = "Session: " + script.session + "\r\n";
      if (method == "TEARDOWN" && script.teardownDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.teardownDelayMs));
        // Counts clients that closed during the delay instead of waiting for the reply.
        if (peer.ClosedByClient()) ++teardownsLeftEarly_;
      }
    } else {
      // Every other method ends up here, OPTIONS included.
      status = 501;
    }
    reply = "RTSP/1.0 " + std::to_string(status) + " " + ReasonFor(status) + "\r\nCSeq: " +
            HeaderValue(head, "CSeq") + "\r\n" + extra + "\r\n";
    if (status == 200) reply += body;
    if (!peer.Send(reply)) return;
    // The stream follows the PLAY reply on the same connection. A flood ends only with the client
    // or the stop flag, so the conversation is over after it.
    if (method == "PLAY" && status == 200) {
      if (!script.stream.empty() && !peer.Send(script.stream.data(), script.stream.size())) return;
      if (script.flood) {
        peer.Flood();
        return;
      }
      // The client sees the end of the stream; what it still sends is logged.
      if (script.closeAfterStream) ::shutdown(peer.Fd(), SHUT_WR);
    }
  }
}

}  // namespace emu
