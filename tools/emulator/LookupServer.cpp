// A dynamic-DNS look-up server: it tells the client where the device named
// in the Host line is now.
#include "tools/emulator/Device.h"

namespace emu {

void InstallDynamicDnsRedirect(Device& device, const std::string& host, int port) {
  std::string location = "http://" + host + (port > 0 ? ":" + std::to_string(port) : "") + "/";
  device.SetCgi(
      "",
      [location](Device&, const Request&, Connection& connection) {
        std::string body = "<html><body>Moved to <a href=\"" + location + "\">" + location + "</a></body></html>";
        connection.Send("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Type: text/html\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      },
      Device::Access::kAnyone);
}

}  // namespace emu
