#include "platform/display_modes.h"

#include "graphics/graphics_device.h"
#include "platform/platform_runtime.h"

// Display modes arrive with the display layer; until then there is never a display open.
void reset_display_state() {}

void enumerate_drivers(PlatformRuntime&) {}

void PlatformRuntime::closeGraphics() {
  delete graphics;
  graphics = nullptr;
  displayMode = kNoDisplay;
}

void PlatformRuntime::refreshWindow() {}
