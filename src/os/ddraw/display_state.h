#pragma once
#include <cstdint>

#include "os/ddraw/ddraw_types.h"
#include "os/ddraw/direct_draw.h"
#include "os/window/window.h"

struct SDL_Rect;
struct SDL_Surface;
struct SDL_Window;

// Inside os/ddraw only: the display side's state (os/ddraw/ddraw_display.cpp), and what the
// members of DirectDraw and Surface call of it to show their pictures in the window.
namespace os {

// The display side's state, one for the process; made on first use, which hands the window
// layer its hooks.
struct DisplayLayer {
  DirectDraw* fullScreen = nullptr;  // the object whose display mode is set; not a reference
  bool toldNoSurface = false;        // a window without a surface is reported once
};

DisplayLayer& display_layer();

// The display's format in a mode of `depth` bits: RGB565, RGB888, XRGB8888; else a palette.
DDPixelFormat format_of_depth(int32_t depth);
// The SDL window that shows `window`; null without one, and once the display is lost.
SDL_Window* shown_window(HWND window);
// Makes the SDL window that shows `window`, hidden, where it has none and video starts.
void ensure_sdl_window(HWND window);
// The surface that shows a picture in the window; null where SDL can make none, which is said
// once on standard error.
SDL_Surface* picture_target(SDL_Window* sw);
// Copies the s block of src onto the target, scaled to d, converting the pixel format.
void show_picture(SDL_Surface* target, uint8_t* pixels, int32_t width, int32_t height,
                  int32_t pitch, const DDPixelFormat& f, const Rect& s, SDL_Rect d);
// Shows the flip chain's front buffer in the window of the object's cooperative level, scaled to
// the largest picture of the mode's shape, with black bars beside it.
void present_front(DirectDraw& dd);
// Shows the full-screen mode's front buffer when it changed since it was last shown (the window
// layer's events call it too, through set_display_hooks).
void present_changed_display();

}  // namespace os
