#pragma once
// How a device of the GetNetwork.cgi family streams: its port table and two
// capability bits of its camera type choose between GetStream.cgi (on the
// one port it names for both streams, or on its HTTP port), RTSP, and the
// device's own video and audio ports.

#include <cstddef>
#include <cstdint>

struct IPCamContext;

namespace ipcam {

// Capability bits of the camera type (bits 8 to 15).
inline constexpr int32_t kStreamsOnHttpPort = 1 << 8;
inline constexpr int32_t kOffersRtsp = 1 << 9;

// The credentials block sent on the device's own video port.
inline constexpr size_t kCredentialsBlockSize = 64;

// Connect handlers (which 0 video, 1 audio). 0 connected; else a status.
int ConnectNetworkCamera(IPCamContext* context, int32_t which);
int ConnectStreamCgi(IPCamContext* context, int32_t which);

// Reads the ports and RTSP paths of a GetNetwork.cgi reply into the
// context; keys that are missing leave their fields as they were.
void ApplyPortTable(IPCamContext* context, const char* reply);

}  // namespace ipcam
