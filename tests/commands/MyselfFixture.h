#pragma once
// A GetMyself.cgi device emulator on 127.0.0.1 and a camera context built by
// hand for it, with a MyselfCommandSet.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"
#include "camera/commands/MyselfCommandSet.h"
#include "tests/commands/CommandSetFixture.h"
#include "tools/emulator/Device.h"

class MyselfFixture
    : public CommandSetFixture<MyselfCommandSet, emu::Family::kMyself, IPCAM_PROTOCOL_MYSELF> {
 protected:
  // Every request target ("/path?query") so far, in order.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& request : device_.RequestLog()) targets.push_back(request.target);
    return targets;
  }
  std::string LastTarget() const {
    auto targets = Targets();
    return targets.empty() ? std::string("(none)") : targets.back();
  }

  // Makes a CGI answer with exactly this text.
  void Answer(const std::string& cgi, const std::string& raw) {
    device_.SetCgi(cgi, [raw](emu::Device&, const emu::Request&, emu::Connection& c) { c.Send(raw); });
  }
  static std::string Ok(const std::string& body) { return emu::HttpReply(200, body, "text/plain"); }
};
