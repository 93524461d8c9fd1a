#pragma once
#include <atomic>
#include <cstdint>

#include "base/ref.h"
#include "os/ddraw/interface.h"

// Clears the display modes' state for a new platform runtime.
void reset_display_state();

// Module-wide state of the windowed display modes.
extern Ref<os::Surface> primarySurface;  // null outside the windowed modes
extern Ref<os::Clipper> windowClipper;   // null outside the windowed modes
extern uint32_t refreshTimerId;      // the 100 ms refresh timer, 0 when none
// The buffers' modification counts when the window last showed them; the refresh timer
// writes the front one from its own thread.
extern std::atomic<int32_t> lastShownCount;
extern std::atomic<int32_t> lastShownBackCount;

// The refresh timer's call: asks for a repaint when the front buffer changed since last shown.
void refresh_timer_proc(void* context);

// The flags of PlatformRuntime::openGraphics.
enum : int32_t { kGfxWindowed = 1, kGfxScaled = 2, kGfx3D = 4 };
