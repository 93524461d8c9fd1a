// Window classes and windows: their records, titles, styles, places and sizes, and the
// foreground window.
#include "os/window/window.h"

#include <SDL2/SDL.h>

#include <string>

#include "os/window/window_state.h"

namespace os {
using namespace window_state;

// Returns false when the name is already registered; the first procedure stays.
bool register_class(const char* name, WndProc proc) {
  State& s = state();
  std::lock_guard g(s.lock);
  return s.classes.emplace(name, proc).second;
}

bool unregister_class(const char* name) {
  State& s = state();
  std::lock_guard g(s.lock);
  return s.classes.erase(name) != 0;
}

// Returns 0 for an unregistered class. Handles count up from 2, since 1 is the desktop, and are
// not reused. The record starts with no SDL window and marked as needing a paint.
HWND create_window(const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                   int32_t width, int32_t height) {
  State& s = state();
  std::lock_guard g(s.lock);
  if (!s.classes.count(className)) return 0;
  HWND h = s.nextHandle++;
  WindowRecord& w = s.windows[h];
  w.className = className;
  w.title = title ? title : "";
  w.style = style;
  w.x = x;
  w.y = y;
  w.width = width;
  w.height = height;
  w.visible = (style & WS_VISIBLE) != 0;
  w.needsPaint = true;
  return h;
}

// The SDL id is read under the lock, but the window is destroyed after leaving it because SDL may
// wait on the display server. Capture, foreground and every queued message for the handle go with
// the record.
void destroy_window(HWND window) {
  uint32_t sdlWindowId = 0;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    if (auto w = s.windows.find(window); w != s.windows.end()) sdlWindowId = w->second.sdlWindowId;
    s.windows.erase(window);
    if (s.capture == window) s.capture = 0;
    if (s.foreground == window) s.foreground = 0;
    for (auto it = s.queue.begin(); it != s.queue.end();)
      it = it->window == window ? s.queue.erase(it) : it + 1;
  }
  if (SDL_Window* sw = sdl_window(sdlWindowId)) SDL_DestroyWindow(sw);
}

bool is_window(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  return s.windows.count(window) != 0;
}

// WM_PAINT is sent directly, outside the lock, because the window procedure may call back into
// this layer and take the lock again.
void update_window(HWND window) {
  bool paint = false;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    auto w = s.windows.find(window);
    if (w != s.windows.end() && w->second.visible && w->second.needsPaint) paint = true;
  }
  if (paint) send_message(window, WM_PAINT, 0, 0);
}

// SW_HIDE and SW_MINIMIZE hide the record, and any other command shows it and marks it for
// painting. A record with no SDL window changes only in the table.
void show_window(HWND window, int32_t command) {
  uint32_t sdlWindowId = 0;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    auto w = s.windows.find(window);
    if (w == s.windows.end()) return;
    w->second.visible = command != SW_HIDE && command != SW_MINIMIZE;
    if (w->second.visible) w->second.needsPaint = true;
    sdlWindowId = w->second.sdlWindowId;
  }
  if (sdlWindowId != 0) show_sdl_window(sdlWindowId, command);
}

bool is_visible(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  return w != s.windows.end() && w->second.visible;
}

// A null title becomes "". It is copied out so that the SDL call after the lock never reads the
// record.
void set_window_title(HWND window, const char* title) {
  uint32_t sdlWindowId = 0;
  std::string shown;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    auto w = s.windows.find(window);
    if (w == s.windows.end()) return;
    w->second.title = title ? title : "";
    sdlWindowId = w->second.sdlWindowId;
    shown = w->second.title;
  }
  if (sdlWindowId != 0) set_sdl_window_title(sdlWindowId, shown.c_str());
}

std::string window_title(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  return w == s.windows.end() ? std::string() : w->second.title;
}

uint32_t window_style(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  return w == s.windows.end() ? 0 : w->second.style;
}

// Setting WS_VISIBLE on a hidden window marks it for painting, and clearing it hides the window.
// SDL takes the style after the lock is left.
void set_window_style(HWND window, uint32_t style) {
  SdlView view;
  const bool found = change_window(window, view, [&](WindowRecord& w) {
    w.style = style;
    const bool visible = (style & WS_VISIBLE) != 0;
    if (visible && !w.visible) w.needsPaint = true;
    w.visible = visible;
  });
  if (found) apply_style(view);
}

Rect client_rect(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w == s.windows.end()) return {0, 0, 0, 0};
  return {0, 0, w->second.width, w->second.height};
}

void set_client_size(HWND window, int32_t width, int32_t height) {
  SdlView view;
  if (change_window(window, view, [&](WindowRecord& w) {
        w.width = width;
        w.height = height;
      }))
    apply_geometry(view);
}

// The empty change only copies the view. The frame widens the client area: a client at 100,50
// sized 200x100 with frame 4,24,4,4 gives 96,26,304,154.
Rect window_rect(HWND window) {
  SdlView r;
  if (!change_window(window, r, [](WindowRecord&) {})) return {0, 0, 0, 0};
  const Rect f = frame_of(r);
  return {r.x - f.left, r.y - f.top, r.x + r.width + f.right, r.y + r.height + f.bottom};
}

Point client_to_screen(HWND window, Point p) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w == s.windows.end()) return p;
  return {p.x + w->second.x, p.y + w->second.y};
}

// The first call only reads the frame before the record changes. The second turns the outer
// rectangle into the client area, so 96,26 at 300x130 becomes 100,50 at 292x102, and a size below
// the frame clamps to 0.
void set_window_pos(HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t flags) {
  SdlView view;
  if (!change_window(window, view, [](WindowRecord&) {})) return;
  const Rect f = frame_of(view);
  const bool found = change_window(window, view, [&](WindowRecord& r) {
    if ((flags & SWP_NOMOVE) == 0) {
      r.x = x + f.left;
      r.y = y + f.top;
    }
    if ((flags & SWP_NOSIZE) == 0) {
      r.width = width - f.left - f.right;
      r.height = height - f.top - f.bottom;
      if (r.width < 0) r.width = 0;
      if (r.height < 0) r.height = 0;
    }
  });
  if (found) apply_geometry(view);
}

// The z-order is never changed, and repaint queues a paint instead of painting now.
void move_window(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  set_window_pos(window, x, y, width, height, SWP_NOZORDER);
  if (repaint) invalidate_rect(window);
}

HWND desktop_window() { return kDesktop; }

// Any handle is stored as the foreground, even one with no record. Only a window with an SDL
// window is raised.
void set_foreground_window(HWND window) {
  HWND previous;
  uint32_t sdlWindow = 0, previousSdl = 0;
  {
    State& s = state();
    std::lock_guard g(s.lock);
    previous = s.foreground;
    s.foreground = window;
    if (auto w = s.windows.find(window); w != s.windows.end()) sdlWindow = w->second.sdlWindowId;
    if (auto w = s.windows.find(previous); w != s.windows.end())
      previousSdl = w->second.sdlWindowId;
  }
  // Handing the foreground to the desktop takes it from the runtime window.
  if (window == kDesktop && previousSdl != 0) show_sdl_window(previousSdl, SW_MINIMIZE);
  if (sdlWindow != 0) raise_sdl_window(sdlWindow);
}

HWND foreground_window() {
  State& s = state();
  std::lock_guard g(s.lock);
  return s.foreground;
}

}  // namespace os
