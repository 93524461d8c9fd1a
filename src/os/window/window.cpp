#include "os/window/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/process/end_requests.h"
#include "os/window/sdl_events.h"

namespace os {
namespace {

// Set by the layers above once they start (sdl_events.h).
std::atomic<InputFeed> inputFeed{nullptr};
std::atomic<const DisplayHooks*> displayHooks{nullptr};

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

constexpr size_t kWidgetEventRoom = 1024;

// The SDL window an event names, text input included.
uint32_t event_window(const SDL_Event& e) {
  if (e.type == SDL_TEXTINPUT) return e.text.windowID;
  if (e.type == SDL_TEXTEDITING) return e.edit.windowID;
  return sdl_event_window(e);
}

State& state() {
  static State s;
  return s;
}

constexpr HWND kDesktop = 1;

// Once the display is lost no window is touched again: SDL waits for the display's answer to
// some calls (a window shown, hidden or destroyed), a dead connection never answers, and Xlib
// ends the process on others.
bool video_usable() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && !display_lost(); }

SDL_Window* sdl_window(uint32_t sdlWindowId) {
  return sdlWindowId != 0 && !display_lost() ? SDL_GetWindowFromID(sdlWindowId) : nullptr;
}

// What the calls into SDL for a window need, copied from its record under the lock: SDL may wait
// for the display server inside them, so they are made after the lock is left (the records
// change only on the program thread, which makes those calls).
struct SdlView {
  uint32_t id;
  bool fullScreen, visible;
  uint32_t style;
  int32_t x, y, width, height;
};

SdlView view_of(const WindowRecord& w) {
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

// The frame around the client area, as the window system draws it: left, top, right, bottom.
Rect frame_of(const SdlView& w) {
  Rect f{0, 0, 0, 0};
  SDL_Window* sw = sdl_window(w.id);
  if (sw == nullptr || w.fullScreen || (w.style & WS_CAPTION) != WS_CAPTION) return f;
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(sw, &top, &left, &bottom, &right) == 0)
    f = {left, top, right, bottom};
  return f;
}

// The SDL window takes the record's place and size. Each move or resize costs SDL several round
// trips to the X server (it waits to see what the window manager made of it), so a place or size
// that SDL already holds is not asked for again, unless `always` (SDL's own record may lag, as
// after full screen).
void apply_geometry(const SdlView& w, bool always = false) {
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

// The window system moved or resized the SDL window: the record follows what SDL now holds.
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

WndProc proc_of(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w == s.windows.end()) return nullptr;
  auto c = s.classes.find(w->second.className);
  return c == s.classes.end() ? nullptr : c->second;
}

// A window shows one update region, however often it is exposed or invalidated: a WM_PAINT
// already waiting covers the new one too. Nothing for a window that is gone.
void queue_paint(State& s, HWND window) {
  auto w = s.windows.find(window);
  if (w == s.windows.end() || w->second.paintPosted) return;
  w->second.paintPosted = true;
  s.queue.push_back({window, WM_PAINT, 0, 0});
}

// Moves SDL's pending events into the queue as the runtime window's messages.
void drain_sdl_events() {
  if (!video_usable()) return;
  if (const DisplayHooks* d = displayHooks.load()) d->presentChanged();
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
    if (const InputFeed feed = inputFeed.load()) feed(e);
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

void set_input_feed(InputFeed feed) { inputFeed = feed; }
void set_display_hooks(const DisplayHooks* hooks) { displayHooks = hooks; }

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

void move_window(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  set_window_pos(window, x, y, width, height, SWP_NOZORDER);
  if (repaint) invalidate_rect(window);
}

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
}  // namespace

Point cursor_pos() {
  if (on_sdl_window()) {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    const DisplayHooks* d = displayHooks.load();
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

namespace {
// Shows the SDL pointer when neither "no cursor" nor the display counter hides it.
void apply_cursor(bool visible) {
  if (video_usable()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}
}  // namespace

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
    const DisplayHooks* hooks = displayHooks.load();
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

HWND desktop_window() { return kDesktop; }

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

void begin_paint(HWND) {}

void end_paint(HWND window) {
  State& s = state();
  std::lock_guard g(s.lock);
  auto w = s.windows.find(window);
  if (w != s.windows.end()) w->second.needsPaint = false;
}

void pump_sdl_events() { drain_sdl_events(); }

void claim_sdl_window(uint32_t sdlWindowId, bool claim) {
  State& s = state();
  std::lock_guard g(s.lock);
  std::erase(s.widgetWindows, sdlWindowId);
  if (claim) s.widgetWindows.push_back(sdlWindowId);
  std::erase_if(s.widgetEvents, [&](const SDL_Event& e) { return event_window(e) == sdlWindowId; });
}

bool take_widget_event(uint32_t sdlWindowId, SDL_Event& e) {
  State& s = state();
  std::lock_guard g(s.lock);
  for (auto it = s.widgetEvents.begin(); it != s.widgetEvents.end(); ++it)
    if (event_window(*it) == sdlWindowId) {
      e = *it;
      s.widgetEvents.erase(it);
      return true;
    }
  return false;
}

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
