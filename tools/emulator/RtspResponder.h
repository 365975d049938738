#pragma once
// An RTSP server for the emulated devices, scripted for the client's fault
// cases: it answers DESCRIBE, SETUP, PLAY and TEARDOWN, sends the script's
// interleaved bytes after PLAY, and keeps every byte the client sent so
// tests can check requests byte for byte. One connection at a time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace emu {

class Device;

struct RtspScript {
  // DESCRIBE body. The default offers MPEG-4 video and AMR audio.
  std::string sdp =
      "v=0\r\n"
      "o=- 1 1 IN IP4 127.0.0.1\r\n"
      "s=Emulated\r\n"
      "t=0 0\r\n"
      "m=video 0 RTP/AVP 96\r\n"
      "a=rtpmap:96 MP4V-ES/90000\r\n"
      "a=control:trackID=1\r\n"
      "m=audio 0 RTP/AVP 97\r\n"
      "a=rtpmap:97 AMR/8000/1\r\n"
      "a=control:trackID=2\r\n";
  bool describeContentLength = true;   // false: the body is sent without one
  std::string contentLength;           // sent instead of the body's length when set
  int describeStatus = 200;
  int setupStatus = 200;               // e.g. 461 to refuse SETUP
  int audioSetupStatus = 200;
  bool omitSession = false;            // SETUP reply without "Session: "
  std::string session = "5A1C0F3E;timeout=60";
  // Bytes sent right after the PLAY reply (interleaved frames, possibly
  // cut short), then the connection is closed when closeAfterStream is set.
  std::vector<uint8_t> stream;
  bool closeAfterStream = false;
  // After the stream: zero-length report frames on channel 1 as fast as
  // the client takes them, and nothing read from the client any more.
  bool flood = false;
  int teardownDelayMs = 0;  // the TEARDOWN answer goes out this much later
};

class RtspResponder {
 public:
  RtspResponder() = default;
  ~RtspResponder();
  RtspResponder(const RtspResponder&) = delete;
  RtspResponder& operator=(const RtspResponder&) = delete;

  // Listens on 127.0.0.1 and a free port.
  bool Start();
  void Stop();
  uint16_t Port() const { return port_; }
  // Serves on one of the device's extra ports instead; returns that port.
  uint16_t AttachTo(Device& device);

  void SetScript(const RtspScript& script);

  // Every request head as received (up to and with its blank line), in order.
  std::vector<std::string> Requests() const;
  // Every byte the clients sent, connections one after the other.
  std::string Received() const;
  // The interleaved frames the clients sent (each with its 4-byte head).
  std::vector<std::vector<uint8_t>> InterleavedReceived() const;
  int Connections() const { return connections_.load(); }
  // Connections that the client ended with a reset (it closed with bytes
  // unread), rather than with an orderly close.
  int Resets() const { return resets_.load(); }
  // TEARDOWNs whose connection the client had closed before their answer
  // went out (it did not wait for the answer).
  int TeardownsLeftEarly() const { return teardownsLeftEarly_.load(); }
  // Connections served to their end.
  int Ended() const { return ended_.load(); }
  void ClearLog();

  // Serves one accepted connection until the client closes it or the
  // responder stops.
  void Serve(int fd, const std::atomic<bool>* stopping);

 private:
  class Peer;
  void AcceptLoop();
  void Converse(Peer& peer, const RtspScript& script);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> resets_{0};
  std::atomic<int> teardownsLeftEarly_{0};
  std::atomic<int> ended_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  RtspScript script_;
  std::vector<std::string> requests_;
  std::string received_;
  std::vector<std::vector<uint8_t>> interleaved_;
};

// Interleaved frame: "$", channel, big-endian length, packet.
std::vector<uint8_t> Interleaved(uint8_t channel, const std::vector<uint8_t>& packet);
// RTP packet: version 2, no padding, extension or CSRC, then the payload.
std::vector<uint8_t> RtpPacket(uint8_t payloadType, uint16_t sequence, uint32_t timestamp,
                               uint32_t ssrc, bool marker, const uint8_t* payload, size_t length);

}  // namespace emu
