#pragma once
#include <cstdint>

#include "os/window/window.h"

// The colour (0xFFRRGGBB) that the window shows at a point of its client area, read from the
// surface of the SDL window that shows it, as the screen would be read there; 0 where it shows
// nothing (no SDL window, a point outside it, the display lost).
uint32_t window_pixel(os::HWND window, os::Point client);
