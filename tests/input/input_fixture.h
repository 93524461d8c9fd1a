#pragma once
// A platform runtime with its window in the foreground, for the input system and its commands.
#include <gtest/gtest.h>

#include "graphics/graphics_device.h"
#include "base/run_state.h"
#include "input/input_system.h"
#include "os/window/window.h"
#include "platform/platform_runtime.h"
#include "support/display_device.h"
#include "support/module_run.h"
#include "support/platform_probe.h"
#include "support/test_host.h"

class InputFixture : public ModuleRun {
 protected:
  InputFixture() : ModuleRun({}, 0) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ModuleRun::SetUp());
    os::set_foreground_window(p->window());
  }
  void TearDown() override {
    ModuleRun::TearDown();
    platformState.displayMode = kNoDisplay;
  }

  InputSystem& open() {
    InputSystem* i = p->openInput();
    EXPECT_NE(i, nullptr);
    return *i;
  }
  // A display mode of the given size; the mouse clamps to it and the pointer maps through it.
  void display(int32_t mode, int32_t width, int32_t height) {
    platformState.displayMode = mode;
    std::atomic<GraphicsDevice*>& graphics = PlatformRuntimeProbe::graphics(p);
    delete graphics.load();
    graphics = make_window_device(p, width, height);
  }
  // Full screen with DirectInput on: keyboard and mouse acquired when the window has the
  // foreground.
  void directInputFullScreen() {
    display(kFullScreen, 640, 480);
    p->enableDirectInput(true);
  }

  // The run's debugger and runtime, by the names the input tests use.
  RecordingDebugger& dbg = debugger;
  PlatformRuntime*& p = platform;
};

// The pointer display counter, read without changing it.
inline int32_t cursor_count() {
  const int32_t c = os::show_cursor(true) - 1;
  os::show_cursor(false);
  return c;
}
