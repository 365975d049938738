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
#include "tools/emulator/Device.h"

class NetworkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ipcam::ResetConfiguration();
    ipcam::Get_Timeout = 2000;
    ipcam::Set_Timeout = 2000;
    device_.SetAccount("admin", "secret");
    ASSERT_TRUE(device_.Start());
    context_ = std::make_unique<IPCamContext>("127.0.0.1", device_.Port(), "admin", "secret", 0, 1);
    context_->SetCameraIp("127.0.0.1");
  }

  void SetModel(int32_t model) { context_->cameraType.store(model); }

  template <typename Record>
  int32_t Run(Record& record, int32_t async = 0) {
    return set_.Execute(context_.get(), AsCommandRecord(&record), async);
  }
  template <typename Record>
  int32_t Run(int32_t code, Record& record) {
    record.code = code;
    return Run(record);
  }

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

  // A request whose reply the client does not await may reach the log a
  // moment after the command has returned.
  bool WaitForRequests(size_t count) const {
    for (int i = 0; i < 200; ++i) {
      if (RequestCount() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  emu::Device device_{emu::Family::kNetwork};
  // Declared before the command set so that it runs after the set's
  // destructor has joined any asynchronous command still reading them.
  struct ResetSettings {
    ~ResetSettings() { ipcam::ResetConfiguration(); }
  } resetSettings_;
  std::unique_ptr<IPCamContext> context_;
  NetworkCommandSet set_;
};
