// The pointer: where it is, capture, whether it shows, and warping it.
#include <SDL2/SDL.h>

#include "os/window/window_state.h"

namespace os {
using namespace window_state;

namespace {
// Whether the pointer lives on an SDL window; without one it is the layer's own record.
bool on_sdl_window() {
  if (!video_usable()) return false;
  State& s = state();
  std::lock_guard g(s.lock);
  for (const auto& [h, rec] : s.windows)
    if (rec.sdlWindowId != 0) return true;
  return false;
}
// Shows the SDL pointer when neither "no cursor" nor the display counter hides it.
void apply_cursor(bool visible) {
  if (video_usable()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}
}  // namespace

Point cursor_pos() {
  if (on_sdl_window()) {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    const DisplayHooks* d = display_hooks();
    return d ? d->screenFromDesktop({x, y}) : Point{x, y};
  }
  State& s = state();
  std::lock_guard g(s.lock);
  return s.lastCursor;
}

Point screen_to_client(HWND window, Point p) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w == s.windows.end()) return p;
  return {p.x - w->second.x, p.y - w->second.y};
}

void set_capture(HWND window) {
  {
    State& s = state();
    std::lock_guard g(s.lock);
    s.capture = window;
  }
  if (video_usable()) SDL_CaptureMouse(SDL_TRUE);
}

void release_capture() {
  {
    State& s = state();
    std::lock_guard g(s.lock);
    s.capture = 0;
  }
  if (video_usable()) SDL_CaptureMouse(SDL_FALSE);
}

HWND capture_window() {
  State& s = state();
  std::lock_guard g(s.lock);
  return s.capture;
}

void set_no_cursor(bool none) {
  bool visible;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    s.noCursor = none;
    visible = !none && s.cursorCount >= 0;
  }
  apply_cursor(visible);
}

int32_t show_cursor(bool show) {
  int32_t count;
  bool visible;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    count = s.cursorCount += show ? 1 : -1;
    visible = !s.noCursor && count >= 0;
  }
  apply_cursor(visible);
  return count;
}

void warp_pointer(HWND window, Point client) {
  uint32_t sdlWindow = 0;
  bool fullScreen = false;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    auto w = s.windows.find(window);
    if (w == s.windows.end()) return;
    sdlWindow = w->second.sdlWindowId;
    fullScreen = w->second.fullScreen;
    s.lastCursor = {w->second.x + client.x, w->second.y + client.y};
  }
  if (sdlWindow == 0 || !video_usable()) return;
  if (fullScreen) {
    // The display mode's screen is scaled onto the desktop.
    const DisplayHooks* hooks = display_hooks();
    const Point d = hooks ? hooks->desktopFromScreen(client) : client;
    SDL_WarpMouseGlobal(d.x, d.y);
  } else if (SDL_Window* sw = sdl_window(sdlWindow)) {
    SDL_WarpMouseInWindow(sw, client.x, client.y);
  }
}

bool no_cursor() {
  State& s = state();
  std::lock_guard g(s.lock);
  return s.noCursor;
}

}  // namespace os
