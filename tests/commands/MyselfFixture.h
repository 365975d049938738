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
#include "tools/emulator/Device.h"

class MyselfFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ipcam::ResetConfiguration();
    ipcam::Get_Timeout = 2000;
    ipcam::Set_Timeout = 2000;
    device_.SetAccount("admin", "secret");
    ASSERT_TRUE(device_.Start());
    context_ = std::make_unique<IPCamContext>("127.0.0.1", device_.Port(), "admin", "secret", 0, 2);
    context_->SetCameraIp("127.0.0.1");
  }

  template <typename Record>
  int32_t Run(Record& record, int32_t async = 0) {
    return set_.Execute(context_.get(), AsCommandRecord(&record), async);
  }
  template <typename Record>
  int32_t Run(int32_t code, Record& record) {
    record.code = code;
    return Run(record);
  }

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

  // A request whose reply the client does not await may reach the log after
  // the command has returned; wait for it (bounded).
  bool WaitForRequests(size_t count) const {
    for (int i = 0; i < 400 && device_.RequestLog().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return device_.RequestLog().size() >= count;
  }

  // Makes a CGI answer with exactly this text.
  void Answer(const std::string& cgi, const std::string& raw) {
    device_.SetCgi(cgi, [raw](emu::Device&, const emu::Request&, emu::Connection& c) { c.Send(raw); });
  }
  static std::string Ok(const std::string& body) { return emu::HttpReply(200, body, "text/plain"); }

  emu::Device device_{emu::Family::kMyself};
  // Declared before the command set so that it runs after the set's
  // destructor has joined any asynchronous command still reading them.
  struct ResetSettings {
    ~ResetSettings() { ipcam::ResetConfiguration(); }
  } resetSettings_;
  std::unique_ptr<IPCamContext> context_;
  MyselfCommandSet set_;
};
