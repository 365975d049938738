#pragma once
// An emulated device of one family on 127.0.0.1 and a camera context built
// by hand for it, with that family's command set.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "camera/Configuration.h"
#include "camera/IPCamContext.h"
#include "tests/support/RefusingPort.h"
#include "tools/emulator/Device.h"

template <typename CommandSet, emu::Family kFamily, int32_t kProtocolType>
class CommandSetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ipcam::ResetConfiguration();
    ipcam::Get_Timeout = 2000;
    ipcam::Set_Timeout = 2000;
    device_.SetAccount("admin", "secret");
    ASSERT_TRUE(device_.Start());
    context_ = std::make_unique<IPCamContext>("127.0.0.1", device_.Port(), "admin", "secret", 0,
                                              kProtocolType);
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

  // A request whose reply the client does not await may reach the log a
  // moment after the command has returned; wait for it (bounded).
  bool WaitForRequests(size_t count) const {
    for (int i = 0; i < 400 && device_.RequestLog().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return device_.RequestLog().size() >= count;
  }

  // Takes the device away: it stops, and the camera's HTTP port then refuses
  // connections (held bound, so no other test's server can be given it).
  void UnplugDevice() {
    device_.Stop();
    context_->httpPort = refusing_.Port();
  }

  emu::Device device_{kFamily};
  testsupport::RefusingPort refusing_;
  // Declared before the command set so that it runs after the set's
  // destructor has joined any asynchronous command still reading them.
  struct ResetSettings {
    ~ResetSettings() { ipcam::ResetConfiguration(); }
  } resetSettings_;
  std::unique_ptr<IPCamContext> context_;
  CommandSet set_;
};
