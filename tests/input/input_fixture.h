#pragma once
// A platform runtime with its window in the foreground, for the input system and its commands.
#include <gtest/gtest.h>

#include "graphics/graphics_device.h"
#include "base/run_state.h"
#include "input/input_system.h"
#include "os/window.h"
#include "platform/platform_runtime.h"
#include "support/display_device.h"
#include "support/test_host.h"

class InputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    p = PlatformRuntime::create(nullptr, "", &dbg);
    ASSERT_NE(p, nullptr);
    runtimePlatform = p;
    os::set_foreground_window(p->window);
  }
  void TearDown() override {
    PlatformRuntime::destroy(p);
    runtimePlatform = nullptr;
    displayMode = kNoDisplay;
  }

  InputSystem& open() {
    InputSystem* i = p->openInput();
    EXPECT_NE(i, nullptr);
    return *i;
  }
  // A display mode of the given size; the mouse clamps to it and the pointer maps through it.
  void display(int32_t mode, int32_t width, int32_t height) {
    displayMode = mode;
    delete p->graphics.load();
    p->graphics = make_window_device(p, width, height);
  }
  // Full screen with DirectInput on: keyboard and mouse acquired when the window has the
  // foreground.
  void directInputFullScreen() {
    display(kFullScreen, 640, 480);
    p->enableDirectInput(true);
  }

  RecordingDebugger dbg;
  PlatformRuntime* p = nullptr;
};

// The pointer display counter, read without changing it.
inline int32_t cursor_count() {
  const int32_t c = os::show_cursor(true) - 1;
  os::show_cursor(false);
  return c;
}
