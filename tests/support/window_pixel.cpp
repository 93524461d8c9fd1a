/*
 * Reads one pixel from the surface of the SDL window bound to an os::HWND, returning 0 when there
 * is no surface or the point lies outside it.
 */
#include "support/window_pixel.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "os/process/end_requests.h"
#include "os/window/sdl_events.h"

uint32_t window_pixel(os::HWND window, os::Point client) {
  const uint32_t id = window != 0 && !os::display_lost() ? os::bound_sdl_window(window) : 0;
  SDL_Window* sw = id != 0 ? SDL_GetWindowFromID(id) : nullptr;
  SDL_Surface* s = sw != nullptr ? SDL_GetWindowSurface(sw) : nullptr;
  if (s == nullptr || client.x < 0 || client.y < 0 || client.x >= s->w || client.y >= s->h)
    return 0;
  // Rows step by `pitch` and columns by BytesPerPixel; SDL_GetRGB then converts the raw value to
  // 8-bit channels in the surface's own format.
  const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + client.y * s->pitch +
                     client.x * s->format->BytesPerPixel;
  uint32_t raw = 0;
  std::memcpy(&raw, p, s->format->BytesPerPixel);
  uint8_t r, g, b;
  SDL_GetRGB(raw, s->format, &r, &g, &b);
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}
