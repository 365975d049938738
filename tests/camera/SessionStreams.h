#pragma once
// Stream servers for the end-to-end tests: they put real MPEG-4 frames in
// the "KOVA" framing on GetStream.cgi or on a device's own port, JPEG
// pictures with their trailers on GetData.cgi, and RTP over an RTSP
// session, and count the connections they served.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "camera/TransportChoice.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/Media.h"
#include "tools/emulator/RtspResponder.h"
#include "tools/emulator/StreamFraming.h"

namespace sessiontest {

inline constexpr int kFrameGapMs = 10;

inline emu::PictureSpec Picture(emu::Rgb colour) {
  emu::PictureSpec spec;
  spec.width = 176;
  spec.height = 144;
  spec.colour = colour;
  return spec;
}

// How one served connection goes.
struct StreamPlan {
  emu::Rgb colour{200, 30, 30};
  int frames = -1;          // frames per connection; -1: until the client goes
  bool holdAfter = false;   // after the frames: keep the connection, send nothing
  bool badCheck = false;    // frames fail the stream's authenticity test
};

inline void HoldOpen(emu::Connection& connection) {
  char sink[256];
  while (!connection.Stopping() && !connection.Closed()) connection.Receive(sink, sizeof sink, 50);
}

// KOVA frames on an open connection, following the plan.
inline void SendKovaFrames(emu::Connection& connection, const StreamPlan& plan,
                           std::atomic<int>* framesSent) {
  const auto& frames = emu::CachedMpeg4Frames(Picture(plan.colour), 10, 5);
  if (frames.empty()) return;
  for (int i = 0; plan.frames < 0 || i < plan.frames; ++i) {
    if (connection.Stopping()) return;
    const emu::EncodedFrame& frame = frames[static_cast<size_t>(i) % frames.size()];
    emu::KovaVideo v;
    v.width = 176;
    v.height = 144;
    v.kind = frame.key ? 0 : 2;  // 2: an ordinary MPEG-4 frame
    v.seconds = 1700000000 + static_cast<uint32_t>(i / 25);
    v.milliseconds = static_cast<uint32_t>(i % 25) * 40;
    v.badCheck = plan.badCheck;
    const emu::Bytes wire = emu::KovaFrame(v, frame.data);
    if (!connection.Send(wire.data(), wire.size())) return;
    if (framesSent) ++*framesSent;
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrameGapMs));
  }
  if (plan.holdAfter) HoldOpen(connection);
}

// GetStream.cgi on the device's HTTP port (or, through OnOwnPort, the
// device's own ports).
struct KovaServer {
  StreamPlan plan;
  std::atomic<int> videoConnections{0};
  std::atomic<int> audioConnections{0};
  std::atomic<int> framesSent{0};
  std::atomic<int> audioBlocksSent{0};
  std::atomic<int> replyStatus{200};

  void Serve(emu::Connection& connection, const emu::Request& request) {
    const bool audio = request.HasParam("Audio");
    ++(audio ? audioConnections : videoConnections);
    if (replyStatus != 200) {
      connection.Send(emu::HttpReply(replyStatus, "refused"));
      return;
    }
    connection.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
    if (audio)
      SendAudio(connection);
    else
      SendKovaFrames(connection, plan, &framesSent);
  }

  void SendAudio(emu::Connection& connection) {
    const emu::Bytes samples(1000, 0x11);
    for (uint32_t i = 0; !connection.Stopping(); ++i) {
      emu::KvadAudio a;
      a.seconds = 1700000000 + i / 10;
      a.milliseconds = (i % 10) * 100;
      emu::Bytes block = emu::KvadBlock(a, samples);
      if (!connection.Send(block.data(), block.size())) return;
      ++audioBlocksSent;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void Install(emu::Device& device) {
    device.SetCgi("GetStream.cgi", [this](emu::Device&, const emu::Request& request, emu::Connection& connection) {
      Serve(connection, request);
    });
  }
  // The device's own video port: the credentials block, then the frames.
  uint16_t OnOwnVideoPort(emu::Device& device) {
    return device.AddPort([this](emu::Device&, emu::Connection& connection) {
      char block[64];
      if (!connection.ReceiveExact(block, sizeof block, 2000)) return;
      ++videoConnections;
      SendKovaFrames(connection, plan, &framesSent);
    });
  }
  // A port that serves GetStream.cgi for both streams.
  uint16_t OnStreamPort(emu::Device& device) {
    return device.AddPort([this](emu::Device&, emu::Connection& connection) {
      emu::Request request;
      if (connection.ReadRequest(&request, 2000)) Serve(connection, request);
    });
  }
};

// GetData.cgi: JPEG pictures, each with its status trailer.
struct PictureServer {
  StreamPlan plan;
  std::atomic<int> connections{0};

  void Install(emu::Device& device) {
    device.SetCgi(
        "GetData.cgi",
        [this](emu::Device&, const emu::Request&, emu::Connection& connection) {
          ++connections;
          connection.Send("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n");
          const auto& jpeg = emu::CachedJpeg(Picture(plan.colour));
          const uint8_t status[6] = {0, 0, 0, 0, 0, 0};
          const emu::Bytes picture = emu::PictureWithTrailer(jpeg, '0', status);
          for (int i = 0; plan.frames < 0 || i < plan.frames; ++i) {
            if (connection.Stopping() || !connection.Send(picture.data(), picture.size())) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameGapMs));
          }
          if (plan.holdAfter) HoldOpen(connection);
        },
        emu::Device::Access::kAnyone);
  }
};

// An RTSP session whose PLAY is followed by MPEG-4 frames over RTP.
inline std::vector<uint8_t> RtpMpeg4Stream(emu::Rgb colour, int frameCount) {
  const auto& frames = emu::CachedMpeg4Frames(Picture(colour), 10, 5);
  std::vector<uint8_t> wire;
  uint16_t sequence = 100;
  for (int i = 0; i < frameCount && !frames.empty(); ++i) {
    const auto& data = frames[static_cast<size_t>(i) % frames.size()].data;
    // Packets of at most 1,000 bytes, the last one marked.
    for (size_t offset = 0; offset < data.size(); offset += 1000) {
      size_t n = std::min<size_t>(1000, data.size() - offset);
      bool last = offset + n == data.size();
      auto packet = emu::RtpPacket(96, sequence++, static_cast<uint32_t>(i) * 3600, 0x1234, last,
                                   data.data() + offset, n);
      auto framed = emu::Interleaved(0, packet);
      wire.insert(wire.end(), framed.begin(), framed.end());
    }
  }
  return wire;
}

// An RTSP peer on a device port that plays its stream, then sends nothing
// more, and answers TEARDOWN slowly: one byte at a time, 200 ms apart, for as
// long as the client reads (an answer of about 50 bytes that takes some
// 10 s), or never, as a camera whose network has dropped.
struct SlowTeardownServer {
  static constexpr int kByteGapMs = 200;
  enum class Teardown { kTrickled, kNever };
  Teardown teardown = Teardown::kTrickled;
  std::vector<uint8_t> stream;  // sent after the PLAY answer
  std::atomic<int> plays{0};
  std::atomic<int> teardowns{0};
  std::atomic<int> bytesTrickled{0};

  uint16_t OnPort(emu::Device& device) {
    return device.AddPort([this](emu::Device&, emu::Connection& connection) { Serve(connection); });
  }

  void Serve(emu::Connection& connection) {
    const std::string sdp =
        "v=0\r\ns=Trickling\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n"
        "a=control:trackID=1\r\n";
    const std::string session = "Session: 5A1C0F3E\r\n";
    emu::Request request;
    while (!connection.Stopping() && !connection.Closed()) {
      if (!connection.ReadRequest(&request, 100)) continue;
      const std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + request.Header("CSeq") + "\r\n";
      if (request.method == "DESCRIBE") {
        connection.Send(head + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                        "\r\n\r\n" + sdp);
      } else if (request.method == "SETUP") {
        connection.Send(head + "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n" + session + "\r\n");
      } else if (request.method == "PLAY") {
        ++plays;
        connection.Send(head + session + "\r\n");
        connection.Send(stream.data(), stream.size());
      } else if (request.method == "TEARDOWN") {
        ++teardowns;
        if (teardown == Teardown::kNever) {
          HoldOpen(connection);
          return;
        }
        for (char byte : head + session + "\r\n") {
          if (connection.Stopping() || !connection.Send(&byte, 1)) return;
          ++bytesTrickled;
          std::this_thread::sleep_for(std::chrono::milliseconds(kByteGapMs));
        }
        return;
      }
    }
  }
};

// Makes the device a GetNetwork.cgi camera that streams over RTSP from the
// server, which sends a second's worth of frames and then nothing more, and
// never answers the TEARDOWN: a camera whose network dropped mid-stream.
inline void OfferQuietRtsp(emu::Device& device, SlowTeardownServer& server) {
  constexpr int kFrames = 25;
  constexpr int32_t kModel = 60;  // the low 8 bits of the camera type
  server.teardown = SlowTeardownServer::Teardown::kNever;
  server.stream = RtpMpeg4Stream({30, 30, 200}, kFrames);
  device.SetSetting("CameraType", std::to_string(kModel | ipcam::kOffersRtsp));
  device.SetSetting("Rtsp_Port", std::to_string(server.OnPort(device)));
  device.SetSetting("Path_Live1", "live1.sdp");
}

}  // namespace sessiontest
