#pragma once
#include <cstdint>

class PlatformRuntime;

// The parts of the display and service layers that the platform runtime's life cycle calls.
void reset_display_state();
void enumerate_drivers(PlatformRuntime& runtime);
void free_live_timers(PlatformRuntime& runtime);
void free_user_libraries(PlatformRuntime& runtime);
