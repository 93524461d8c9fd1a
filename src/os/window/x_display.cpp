#include "os/window/x_display.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "os/process/end_requests.h"
#include "os/process/process.h"

// Last: Xlib's header, which SDL's window information brings, defines macros of common words.
#include <SDL2/SDL_syswm.h>

namespace os {
namespace {

// Xlib is SDL's, loaded by SDL: it is reached by name, so that the runtime links no X library.
using IOErrorHandler = int (*)(Display*);
using IOErrorExitHandler = void (*)(Display*, void*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
using SetIOErrorExitHandler = void (*)(Display*, IOErrorExitHandler, void*);
using DisplayString = char* (*)(Display*);

std::string videoFailure;
SetIOErrorExitHandler setExitHandler = nullptr;
DisplayString displayString = nullptr;
// The connection whose exit handler is ours. Xlib takes the exit handler it will call before it
// calls the error handler, so one set from there would come too late.
Display* prepared = nullptr;

// Returning tells Xlib to carry on with the connection marked dead.
void on_io_exit(Display*, void*) {}

int on_io_error(Display* display) {
  note_display_lost(displayString ? displayString(display) : "");
  // Without our exit handler on this connection (an Xlib older than 1.7, or no window yet) Xlib
  // would end the process on return, running exit-time code on a thread in the middle of a
  // call: it ends here instead.
  if (!setExitHandler || display != prepared) end_process_now(1);
  return 0;
}

}  // namespace

void watch_x_display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  static bool watched = false;
  if (watched) return;
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  watched = true;
  setExitHandler = reinterpret_cast<SetIOErrorExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
  displayString = reinterpret_cast<DisplayString>(dlsym(xlib, "XDisplayString"));
  if (auto set = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler")))
    set(on_io_error);
}

void watch_x_window(SDL_Window* window) {
  if (!setExitHandler || window == nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  prepared = info.info.x11.display;
  setExitHandler(prepared, on_io_exit, nullptr);
}

void note_video_failure(const char* sdlError) {
  const char* display = std::getenv("DISPLAY");
  const std::string sdl = sdlError ? sdlError : "";
  if (display && *display)
    videoFailure = std::string("cannot open the display \"") + display + "\"";
  else
    videoFailure = "no display (DISPLAY is not set)";
  if (!sdl.empty()) videoFailure += " (" + sdl + ")";
}

std::string video_failure() { return videoFailure; }

}  // namespace os
