#pragma once
#include <gtest/gtest.h>

#include "base/debugger.h"
#include "platform/platform_runtime.h"

// A debugger that takes every report and does nothing.
class QuietDebugger final : public Debugger {
 public:
  void debugRun() override {}
  void debugStop() override {}
  void debugStmt(int32_t, int32_t) override {}
  void debugEnter(int32_t, int32_t, int32_t) override {}
  void debugLeave() override {}
  void debugLog(const char*) override {}
  void debugMsg(const char*, bool) override {}
  void debugReserved(int32_t) override {}
};

// A live platform runtime for the services, without a display.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime = PlatformRuntime::create(nullptr, arguments(), &debugger);
    ASSERT_NE(runtime, nullptr);
  }
  void TearDown() override { PlatformRuntime::destroy(runtime); }
  virtual const char* arguments() const { return ""; }

  QuietDebugger debugger;
  PlatformRuntime* runtime = nullptr;
};
