#pragma once
// The window layer's own records, shared by its sources: the windows, the message queue, the
// pointer and the widget windows' events, under one lock.
#include <SDL2/SDL.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/window/sdl_events.h"
#include "os/window/window.h"

namespace os::window_state {

struct WindowRecord {
  std::string className;
  std::string title;
  uint32_t style = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool visible = false;
  bool needsPaint = false;
  bool paintPosted = false;  // a WM_PAINT for the window waits in the queue
  bool fullScreen = false;   // the SDL window covers the display (set_window_fullscreen)
  uint32_t sdlWindowId = 0;
};

// One lock guards the queue and the window table, so a post from another thread either finds
// the window alive or drops the message; it never touches a destroyed window.
struct State {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<Msg> queue;
  std::map<std::string, WndProc> classes;
  std::map<HWND, WindowRecord> windows;
  HWND nextHandle = 2;  // 1 is the desktop
  HWND capture = 0;
  HWND foreground = 0;
  bool noCursor = false;
  int32_t cursorCount = 0;  // the pointer shows while it is 0 or more
  Point lastCursor{0, 0};
  std::vector<uint32_t> widgetWindows;  // SDL windows of dialogs and boxes
  std::deque<SDL_Event> widgetEvents;   // their events, in order
};

inline constexpr size_t kWidgetEventRoom = 1024;
inline constexpr HWND kDesktop = 1;

State& state();

// The SDL window an event names, text input included.
uint32_t event_window(const SDL_Event& e);

// Once the display is lost no window is touched again: SDL waits for the display's answer to
// some calls (a window shown, hidden or destroyed), a dead connection never answers, and Xlib
// ends the process on others.
bool video_usable();
SDL_Window* sdl_window(uint32_t sdlWindowId);

// What the layers above handed over (sdl_events.h); null until they do.
InputFeed input_feed();
const DisplayHooks* display_hooks();

// What the calls into SDL for a window need, copied from its record under the lock: SDL may wait
// for the display server inside them, so they are made after the lock is left (the records
// change only on the program thread, which makes those calls).
struct SdlView {
  uint32_t id;
  bool fullScreen, visible;
  uint32_t style;
  int32_t x, y, width, height;
};

inline SdlView view_of(const WindowRecord& w) {
  return {w.sdlWindowId, w.fullScreen, w.visible, w.style, w.x, w.y, w.width, w.height};
}

// Changes the window's record under the lock and copies what the SDL calls then need; false
// when there is no such window.
template <typename Change>
bool change_window(HWND window, SdlView& view, Change&& change) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w == s.windows.end()) return false;
  change(w->second);
  view = view_of(w->second);
  return true;
}

// A window shows one update region, however often it is exposed or invalidated: a WM_PAINT
// already waiting covers the new one too. Nothing for a window that is gone. Under the lock.
void queue_paint(State& s, HWND window);

// The SDL binding (sdl_binding.cpp).
// The frame around the client area, as the window system draws it: left, top, right, bottom.
Rect frame_of(const SdlView& w);
// The SDL window takes the record's place and size (asked again only where SDL holds another,
// unless `always`), and its style and visibility.
void apply_geometry(const SdlView& w, bool always = false);
void apply_style(const SdlView& w);
// The window system moved or resized the SDL window: the record follows what SDL now holds.
void follow_sdl_window(HWND window, uint32_t sdlWindowId);

}  // namespace os::window_state
