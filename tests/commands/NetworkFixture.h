#pragma once
// A GetNetwork.cgi device emulator on 127.0.0.1 and a camera context built
// by hand for it, with a NetworkCommandSet.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"
#include "camera/commands/NetworkCommandSet.h"
#include "tests/commands/CommandSetFixture.h"
#include "tools/emulator/Device.h"

class NetworkFixture
    : public CommandSetFixture<NetworkCommandSet, emu::Family::kNetwork, IPCAM_PROTOCOL_NETWORK> {
 protected:
  void SetModel(int32_t model) { context_->cameraType.store(model); }

  // The request target ("/path?query") of the last request for a CGI.
  std::string LastTarget(const std::string& cgi) const {
    auto requests = device_.RequestsFor(cgi);
    return requests.empty() ? std::string("(none)") : requests.back().target;
  }
  std::string LastQuery(const std::string& cgi) const {
    auto requests = device_.RequestsFor(cgi);
    return requests.empty() ? std::string("(none)") : requests.back().query;
  }
  size_t RequestCount() const { return device_.RequestLog().size(); }

  // The emulator applies a request whose reply the client does not await
  // after the client has moved on; wait for it (bounded).
  bool WaitForSetting(const std::string& key, const std::string& value) const {
    for (int i = 0; i < 200; ++i) {
      if (device_.Setting(key) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};
