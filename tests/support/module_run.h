#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/run_state.h"
#include "host/registry.h"
#include "platform/platform_runtime.h"
#include "support/test_host.h"

// A run of command modules called directly: a platform runtime made current, whose debugger
// records what it is told, and the modules named (as the registry names them) created in that
// order, then destroyed in reverse before the runtime. The debug flag is `debug` throughout
// and off afterwards.
class ModuleRun : public ::testing::Test {
 protected:
  explicit ModuleRun(std::initializer_list<std::string_view> modules, uint8_t debug = 1)
      : debug_(debug) {
    for (std::string_view name : modules) {
      const CommandModule* found = nullptr;
      for (const CommandModule& m : command_modules())
        if (name == m.name) found = &m;
      if (found)
        modules_.push_back(found);
      else
        ADD_FAILURE() << "no command module " << name;
    }
  }
  void SetUp() override {
    platform = PlatformRuntime::create(nullptr, "", &debugger);
    ASSERT_NE(platform, nullptr);
    runtimePlatform = platform;
    debugFlag = debug_;
    for (const CommandModule* m : modules_) ASSERT_TRUE(m->create()) << m->failureText;
  }
  void TearDown() override {
    for (auto m = modules_.rbegin(); m != modules_.rend(); ++m) (*m)->destroy();
    PlatformRuntime::destroy(platform);
    runtimePlatform = nullptr;
    debugFlag = 0;
  }

  RecordingDebugger debugger;
  PlatformRuntime* platform = nullptr;

 private:
  uint8_t debug_;
  std::vector<const CommandModule*> modules_;
};
