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
#include <X11/Xlibint.h>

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

// The connection's allocators of resource ids, as Xlib set them. Once the connection is dead
// Xlib's own asserts (and the process aborts) at the second id asked for, and an SDL call that
// learnt of the loss halfway goes on asking: a dead connection hands out ids of its own, which
// no request will ever take to a server.
using ResourceAlloc = XID (*)(Display*);
using IdListAlloc = void (*)(Display*, XID*, int);
ResourceAlloc xlibResourceAlloc = nullptr;
IdListAlloc xlibIdListAlloc = nullptr;
using GetXcbConnection = void* (*)(Display*);
using XcbHasError = int (*)(void*);
GetXcbConnection xcbOf = nullptr;
XcbHasError xcbHasError = nullptr;

// Whether the connection is dead: Xlib has marked it, or XCB has seen it break first.
bool connection_dead(Display* display) {
  if ((display->flags & XlibDisplayIOError) != 0) return true;
  void* xcb = xcbOf ? xcbOf(display) : nullptr;
  if (xcb == nullptr || xcbHasError == nullptr || xcbHasError(xcb) == 0) return false;
  note_display_lost(displayString ? displayString(display) : "");
  return true;
}

XID dead_id(Display* display) { return display->resource_base | 1; }

XID alloc_id(Display* display) {
  return connection_dead(display) ? dead_id(display) : xlibResourceAlloc(display);
}

void alloc_ids(Display* display, XID* ids, int count) {
  if (!connection_dead(display)) return xlibIdListAlloc(display, ids, count);
  for (int i = 0; i < count; ++i) ids[i] = dead_id(display);
}

// Puts the allocators above in place on the connection, once.
void guard_allocators(Display* display) {
  _XDisplay* d = display;
  if (d->resource_alloc == alloc_id) return;
  if (void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD))
    xcbHasError = reinterpret_cast<XcbHasError>(dlsym(xcb, "xcb_connection_has_error"));
  if (void* glue = dlopen("libX11-xcb.so.1", RTLD_NOW))
    xcbOf = reinterpret_cast<GetXcbConnection>(dlsym(glue, "XGetXCBConnection"));
  xlibResourceAlloc = d->resource_alloc;
  xlibIdListAlloc = d->idlist_alloc;
  d->resource_alloc = alloc_id;
  d->idlist_alloc = alloc_ids;
}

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
  guard_allocators(prepared);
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
