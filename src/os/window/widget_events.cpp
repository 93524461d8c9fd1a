// The events of the widget windows (boxes, dialogs), kept apart from the runtime window's
// messages for the widget that draws them.
#include <SDL2/SDL.h>

#include <algorithm>

#include "os/window/window_state.h"

namespace os {
using namespace window_state;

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

}  // namespace os
