/*
 * Keeps the window layer's single State, built on first use, and the hooks the layers above hand
 * down, held in atomics so that setting and reading them needs no lock. sdl_window and
 * video_usable refuse SDL once the display is lost, and queue_paint lets at most one WM_PAINT per
 * window wait in the queue.
 */
#include "os/window/window_state.h"

#include <atomic>

#include "os/process/end_requests.h"

namespace os {
namespace {
// Set by the layers above once they start (sdl_events.h).
std::atomic<InputFeed> inputFeed{nullptr};
std::atomic<const DisplayHooks*> displayHooks{nullptr};
}  // namespace

void set_input_feed(InputFeed feed) { inputFeed = feed; }
void set_display_hooks(const DisplayHooks* hooks) { displayHooks = hooks; }

namespace window_state {

InputFeed input_feed() { return inputFeed.load(); }
const DisplayHooks* display_hooks() { return displayHooks.load(); }

State& state() {
  static State s;
  return s;
}

uint32_t event_window(const SDL_Event& e) {
  if (e.type == SDL_TEXTINPUT) return e.text.windowID;
  if (e.type == SDL_TEXTEDITING) return e.edit.windowID;
  return sdl_event_window(e);
}

bool video_usable() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && !display_lost(); }

// Zero names no SDL window, and after a lost display SDL is not asked at all.
SDL_Window* sdl_window(uint32_t sdlWindowId) {
  return sdlWindowId != 0 && !display_lost() ? SDL_GetWindowFromID(sdlWindowId) : nullptr;
}

void queue_paint(State& s, HWND window) {
  auto w = s.windows.find(window);
  if (w == s.windows.end() || w->second.paintPosted) return;
  w->second.paintPosted = true;
  s.queue.push_back({window, WM_PAINT, 0, 0});
}

}  // namespace window_state
}  // namespace os
