#pragma once
// Inside src/os only: the bridge between SDL2's windows and events and the message layer.
#include <SDL2/SDL.h>

#include <cstdint>

#include "os/window/window.h"

namespace os {

// Makes the SDL window with this id the visible form of `window`: its events become the
// window's messages.
void bind_sdl_window(HWND window, uint32_t sdlWindowId);
// The SDL window bound to `window`, 0 when none.
uint32_t bound_sdl_window(HWND window);
// A window over the whole display: its SDL window covers the desktop, while the window keeps
// the display mode's size at 0,0 as its own. Off again: back to the window's own size.
void set_window_fullscreen(HWND window, bool on, int32_t width, int32_t height);

// The SDL windows of dialogs and message boxes: their events stay out of the message queue and
// wait, in order, for take_widget_event. Claiming again or releasing drops those waiting.
void claim_sdl_window(uint32_t sdlWindowId, bool claim);
bool take_widget_event(uint32_t sdlWindowId, SDL_Event& e);
// Takes SDL's pending events to the message queue and the widget windows, as the pump does.
void pump_sdl_events();

// The SDL window id an event belongs to, 0 when it names none.
uint32_t sdl_event_window(const SDL_Event& e);
// Turns one SDL event into up to four messages for `window`; returns how many.
int translate_sdl_event(const SDL_Event& e, HWND window, Msg out[4]);

// The platform's keyboard scan code for an SDL scan code: bits 0-7 the scan code, bit 8 the
// extended-key flag; 0 for keys without one.
uint32_t scan_code_of(SDL_Scancode code);
// The virtual-key code for an SDL scan code, 0 when it has none.
uint32_t virtual_key_of(SDL_Scancode code);

// What the layers built on this one do with its events, handed over when they start: DirectInput
// (os/dinput) takes keyboard and mouse events for its acquired devices; the display (os/ddraw)
// shows the full-screen picture. Until then events feed nothing and no display mode is set.
using InputFeed = void (*)(const SDL_Event& e);
void set_input_feed(InputFeed feed);
struct DisplayHooks {
  // Shows the full-screen front buffer again when something was drawn on it since it was last
  // shown, as the display's scan-out would.
  void (*presentChanged)();
  // Between the desktop and the screen of a full-screen display mode (scaled to the desktop
  // with its aspect kept); the same point when no mode is set.
  Point (*screenFromDesktop)(Point desktop);
  Point (*desktopFromScreen)(Point screen);
};
void set_display_hooks(const DisplayHooks* hooks);

void show_sdl_window(uint32_t sdlWindowId, int32_t command);
void raise_sdl_window(uint32_t sdlWindowId);
void set_sdl_window_title(uint32_t sdlWindowId, const char* title);

}  // namespace os
