#pragma once
#include <cstdint>

// Clears the display modes' part of platformState for a new platform runtime.
void reset_display_state();

// The refresh timer's call: asks for a repaint when the front buffer changed since last shown.
void refresh_timer_proc(void* context);

// The flags of PlatformRuntime::openGraphics.
enum : int32_t { kGfxWindowed = 1, kGfxScaled = 2, kGfx3D = 4 };
