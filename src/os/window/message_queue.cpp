// The message queue: messages posted from any thread, SDL's events translated on the program
// thread, paint coming last, and the window procedures they are dispatched to.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>

#include "os/process/end_requests.h"
#include "os/window/window_state.h"

namespace os {
using namespace window_state;

namespace {

WndProc proc_of(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w == s.windows.end()) return nullptr;
  auto c = s.classes.find(w->second.className);
  return c == s.classes.end() ? nullptr : c->second;
}

// Moves SDL's pending events into the queue as the runtime window's messages.
void drain_sdl_events() {
  if (!video_usable()) return;
  if (const DisplayHooks* d = display_hooks()) d->presentChanged();
  SDL_Event e;
  // Each poll goes to the display: none once the display is lost, even in the middle.
  while (!display_lost() && SDL_PollEvent(&e)) {
    if (const uint32_t id = event_window(e); id != 0) {
      State& s = state();
      std::lock_guard g(s.lock);
      if (std::find(s.widgetWindows.begin(), s.widgetWindows.end(), id) != s.widgetWindows.end()) {
        if (s.widgetEvents.size() == kWidgetEventRoom) s.widgetEvents.pop_front();
        s.widgetEvents.push_back(e);
        continue;
      }
    }
    if (const InputFeed feed = input_feed()) feed(e);
    Msg out[4];
    uint32_t windowId = sdl_event_window(e);
    HWND target = 0;
    uint32_t targetId = 0;
    {
      State& s = state();
      std::lock_guard g(s.lock);
      for (auto& [h, rec] : s.windows)
        if (rec.sdlWindowId != 0 && (windowId == 0 || rec.sdlWindowId == windowId)) {
          target = h;
          targetId = rec.sdlWindowId;
          break;
        }
      if (e.type == SDL_MOUSEMOTION) s.lastCursor = {e.motion.x, e.motion.y};
    }
    if (target == 0) continue;
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_MOVED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
      follow_sdl_window(target, targetId);
    int n = translate_sdl_event(e, target, out);
    State& s = state();
    std::lock_guard g(s.lock);
    // The window with the focus is the foreground window.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
      s.foreground = target;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
        s.foreground == target)
      s.foreground = 0;
    for (int i = 0; i < n; ++i) {
      if (out[i].message == WM_PAINT)
        queue_paint(s, target);
      else
        s.queue.push_back(out[i]);
    }
  }
}

// A WM_PAINT leaving the queue lets the next one in.
void note_taken(State& s, const Msg& msg) {
  if (msg.message == WM_PAINT)
    if (auto w = s.windows.find(msg.window); w != s.windows.end()) w->second.paintPosted = false;
}

// Paint comes last, as the window system gives it: after every other message waiting, and only
// with `paint` (once the window system's own news has come in, so that one paint answers it too).
bool take(Msg& msg, bool paint) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto it = s.queue.begin();
  while (it != s.queue.end() && it->message == WM_PAINT) ++it;
  if (it == s.queue.end()) {
    if (!paint || s.queue.empty()) return false;
    it = s.queue.begin();
  }
  msg = *it;
  s.queue.erase(it);
  note_taken(s, msg);
  return true;
}

bool take_outside(Msg& msg, uint32_t low, uint32_t high) {
  State& s = state();
  std::lock_guard g(s.lock);
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
    if (it->message < low || it->message > high) {
      msg = *it;
      s.queue.erase(it);
      note_taken(s, msg);
      return true;
    }
  return false;
}

}  // namespace

void invalidate_rect(HWND window) {
  State& s = state();
  {
    std::lock_guard g(s.lock);
    auto w = s.windows.find(window);
    if (w == s.windows.end()) return;
    w->second.needsPaint = true;
    queue_paint(s, window);
  }
  s.posted.notify_all();
}

bool post_message(HWND window, uint32_t message, uint32_t wParam, int32_t lParam) {
  State& s = state();
  {
    std::lock_guard g(s.lock);
    if (!s.windows.count(window)) return false;
    s.queue.push_back({window, message, wParam, lParam});
  }
  s.posted.notify_all();
  return true;
}

void queue_input_message(HWND window, uint32_t message, uint32_t wParam, int32_t lParam) {
  (void)post_message(  // input for a window that is gone is dropped
      window, message, wParam, lParam);
}

bool peek_message(Msg& msg) {
  if (take(msg, false)) return true;
  drain_sdl_events();
  return take(msg, true);
}

bool peek_message_outside(Msg& msg, uint32_t low, uint32_t high) {
  if (take_outside(msg, low, high)) return true;
  drain_sdl_events();
  return take_outside(msg, low, high);
}

void get_message(Msg& msg) {
  State& s = state();
  for (;;) {
    if (peek_message(msg)) return;
    if (end_asked()) {
      // Nothing comes from a lost display: the caller learns of the end with an empty message.
      msg = Msg{0, 0, 0, 0};
      return;
    }
    std::unique_lock g(s.lock);
    if (s.queue.empty()) s.posted.wait_for(g, std::chrono::milliseconds(10));
  }
}

int32_t dispatch_message(const Msg& msg) {
  return send_message(msg.window, msg.message, msg.wParam, msg.lParam);
}

int32_t send_message(HWND window, uint32_t message, uint32_t wParam, int32_t lParam) {
  WndProc proc = proc_of(window);
  return proc ? proc(window, message, wParam, lParam)
              : def_window_proc(window, message, wParam, lParam);
}

int32_t def_window_proc(HWND window, uint32_t message, uint32_t wParam, int32_t lParam) {
  switch (message) {
    case WM_PAINT: {
      State& s = state();
      std::lock_guard g(s.lock);
      auto w = s.windows.find(window);
      if (w != s.windows.end()) w->second.needsPaint = false;
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_CLOSE: destroy_window(window); return 0;
    case WM_SETCURSOR: set_no_cursor(false); return 1;
    default: return 0;
  }
}

void begin_paint(HWND) {}

void end_paint(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w != s.windows.end()) w->second.needsPaint = false;
}

void pump_sdl_events() { drain_sdl_events(); }

}  // namespace os
