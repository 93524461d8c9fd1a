/*
 * Each accessor returns a reference to the runtime's private member, so a test can read or assign
 * it. currentDriver alone returns the pointer by value, so it only reads.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_runtime.h"

// The platform runtime's private state, for tests that set it up or check it directly.
struct PlatformRuntimeProbe {
  static os::HWND& window(PlatformRuntime* p) { return p->window_; }
  // Assigning through this reference stores the new device pointer atomically.
  static std::atomic<GraphicsDevice*>& graphics(PlatformRuntime* p) { return p->graphics_; }
  static uint8_t& pointerVisible(PlatformRuntime* p) { return p->pointerVisible_; }
  static std::string& title(PlatformRuntime* p) { return p->title_; }
  static std::string& closePrompt(PlatformRuntime* p) { return p->closePrompt_; }
  static std::vector<std::unique_ptr<GfxDriver>>& drivers(PlatformRuntime* p) {
    return p->drivers_;
  }
  static GfxDriver* currentDriver(PlatformRuntime* p) { return p->currentDriver_; }
  static std::map<std::string, UserLibrary, std::less<>>& userLibraries(PlatformRuntime* p) {
    return p->userLibraries_;
  }
};
