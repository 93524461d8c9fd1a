// The SDL window behind a window of ours: its place, size, style and full screen. SDL may wait
// for the display server inside these calls, so none is made under the layer's lock.
#include <SDL2/SDL.h>

#include "os/process/end_requests.h"
#include "os/window/window_state.h"

namespace os {
using namespace window_state;

namespace window_state {

Rect frame_of(const SdlView& w) {
  Rect f{0, 0, 0, 0};
  SDL_Window* sw = sdl_window(w.id);
  if (sw == nullptr || w.fullScreen || (w.style & WS_CAPTION) != WS_CAPTION) return f;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(sw, &top, &left, &bottom, &right) == 0)
    f = {left, top, right, bottom};
  return f;
}

// SDL holds a place or size asked for: each move or resize costs SDL several round trips to
// the X server (it waits to see what the window manager made of it), so one that SDL already
// holds is not asked for again; SDL's own record may lag, as after full screen (`always`).
void apply_geometry(const SdlView& w, bool always) {
  SDL_Window* sw = sdl_window(w.id);
  if (sw == nullptr || w.fullScreen) return;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(sw, &x, &y);
  SDL_GetWindowSize(sw, &width, &height);
  const int wantWidth = w.width > 0 ? w.width : 1, wantHeight = w.height > 0 ? w.height : 1;
  if (always || x != w.x || y != w.y) SDL_SetWindowPosition(sw, w.x, w.y);
  // The display may be lost inside any call: the next is not made then.
  if ((always || width != wantWidth || height != wantHeight) && !display_lost())
    SDL_SetWindowSize(sw, wantWidth, wantHeight);
}

void apply_style(const SdlView& w) {
  SDL_Window* sw = sdl_window(w.id);
  if (sw == nullptr) return;
  if (!w.fullScreen) {
    SDL_SetWindowBordered(sw, (w.style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    if (display_lost()) return;
    SDL_SetWindowResizable(sw, (w.style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
  }
  if (display_lost()) return;
  if (w.visible)
    SDL_ShowWindow(sw);
  else
    SDL_HideWindow(sw);
}

void follow_sdl_window(HWND window, uint32_t sdlWindowId) {
  SDL_Window* sw = sdl_window(sdlWindowId);
  if (sw == nullptr) return;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(sw, &x, &y);
  SDL_GetWindowSize(sw, &width, &height);
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w == s.windows.end() || w->second.fullScreen) return;
  w->second.x = x;
  w->second.y = y;
  w->second.width = width;
  w->second.height = height;
}

}  // namespace window_state

void bind_sdl_window(HWND window, uint32_t sdlWindowId) {
  SdlView view;
  if (!change_window(window, view, [&](WindowRecord& w) { w.sdlWindowId = sdlWindowId; })) return;
  apply_geometry(view);
  apply_style(view);
}

uint32_t bound_sdl_window(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  return w == s.windows.end() ? 0 : w->second.sdlWindowId;
}

void set_window_fullscreen(HWND window, bool on, int32_t width, int32_t height) {
  SdlView view;
  const bool found = change_window(window, view, [&](WindowRecord& r) {
    if (on) {
      r.x = 0;
      r.y = 0;
      r.width = width;
      r.height = height;
    }
    r.fullScreen = on;
  });
  if (!found) return;
  if (SDL_Window* sw = sdl_window(view.id)) {
    SDL_SetWindowFullscreen(sw, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!on) apply_geometry(view, true);
  }
}

}  // namespace os
