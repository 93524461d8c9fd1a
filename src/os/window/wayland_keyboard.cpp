#include "os/window/wayland_keyboard.h"

#include <SDL2/SDL.h>
#include <sys/mman.h>
#include <unistd.h>
// The protocol's numbers and listener records; its inline requests call libwayland-client by
// link, which the runtime reaches by name instead.
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/fpu.h"
#include "os/process/end_requests.h"

// Last: Xlib's header, which SDL's window information brings, defines macros of common words.
#include <SDL2/SDL_syswm.h>

namespace os {
namespace {

// clang-format off
#define KORVO_WAYLAND_FUNCTIONS(X)                                                              \
  X(wl_display_create_queue) X(wl_event_queue_destroy) X(wl_display_dispatch_queue_pending)     \
  X(wl_display_roundtrip_queue) X(wl_proxy_create_wrapper) X(wl_proxy_wrapper_destroy)          \
  X(wl_proxy_set_queue) X(wl_proxy_marshal_flags) X(wl_proxy_add_listener) X(wl_proxy_destroy)  \
  X(wl_proxy_get_version)
// clang-format on

// libwayland-client, SDL's: the functions and the interfaces of the objects used here.
struct Library {
#define KORVO_POINTER(name) decltype(&::name) name = nullptr;
  KORVO_WAYLAND_FUNCTIONS(KORVO_POINTER)
#undef KORVO_POINTER
  const wl_interface* registry = nullptr;
  const wl_interface* seat = nullptr;
  const wl_interface* keyboard = nullptr;
};

bool load(Library& w) {
  void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  bool ok = true;
#define KORVO_TAKE(name) ok = take_function(lib, w.name, #name) && ok;
  KORVO_WAYLAND_FUNCTIONS(KORVO_TAKE)
#undef KORVO_TAKE
  ok = take_function(lib, w.registry, "wl_registry_interface") && ok;
  ok = take_function(lib, w.seat, "wl_seat_interface") && ok;
  ok = take_function(lib, w.keyboard, "wl_keyboard_interface") && ok;
  return ok;
}

const Library* wayland_library() {
  static Library w;
  static const bool loaded = load(w);
  return loaded ? &w : nullptr;
}

constexpr uint32_t kSeatVersion = WL_SEAT_RELEASE_SINCE_VERSION;
constexpr int kOpeningRoundTrips = 3;  // the globals, the seat's capabilities, the keymap

// The first seat of the compositor and its keyboard, on a queue of ours on SDL's connection.
class Seat {
 public:
  Seat(const Library& w, const XkbLibrary& xkb, wl_display* display)
      : w_(w), xkb_(xkb), display_(display), keymap_(xkb) {}
  ~Seat() {
    // The proxies are SDL's connection's: they go only while it is there to take them.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && !display_lost()) {
      if (keyboard_) release(keyboard_, WL_KEYBOARD_RELEASE, WL_KEYBOARD_RELEASE_SINCE_VERSION);
      if (seat_) release(seat_, WL_SEAT_RELEASE, WL_SEAT_RELEASE_SINCE_VERSION);
      if (registry_) w_.wl_proxy_destroy(registry_);
      if (wrapper_) w_.wl_proxy_wrapper_destroy(wrapper_);
      if (queue_) w_.wl_event_queue_destroy(queue_);
    }
    if (context_) xkb_.xkb_context_unref(context_);
  }
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  bool open() {
    fpu::ControlWordScope precision(fpu::kThreadDefault);
    context_ = xkb_.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    queue_ = w_.wl_display_create_queue(display_);
    if (!context_ || !queue_) return false;
    wrapper_ = static_cast<wl_proxy*>(w_.wl_proxy_create_wrapper(display_));
    if (!wrapper_) return false;
    w_.wl_proxy_set_queue(wrapper_, queue_);
    registry_ = w_.wl_proxy_marshal_flags(wrapper_, WL_DISPLAY_GET_REGISTRY, w_.registry,
                                          w_.wl_proxy_get_version(wrapper_), 0, nullptr);
    if (!registry_) return false;
    w_.wl_proxy_add_listener(registry_, listener(kRegistry), this);
    for (int i = 0; i < kOpeningRoundTrips && !keymap_.ready(); ++i)
      if (w_.wl_display_roundtrip_queue(display_, queue_) < 0) return false;
    return true;
  }

  // Takes in what the compositor sent since the last query: SDL's pump reads the connection.
  XkbKeymap* follow() {
    fpu::ControlWordScope precision(fpu::kThreadDefault);
    if (w_.wl_display_dispatch_queue_pending(display_, queue_) < 0) return nullptr;
    return keymap_.ready() ? &keymap_ : nullptr;
  }

 private:
  static Seat& of(void* data) { return *static_cast<Seat*>(data); }

  static void global(void* data, wl_registry*, uint32_t name, const char* interface,
                     uint32_t version) {
    Seat& s = of(data);
    if (s.seat_ || std::strcmp(interface, "wl_seat") != 0) return;
    const uint32_t v = std::min(version, kSeatVersion);
    s.seat_ = s.w_.wl_proxy_marshal_flags(s.registry_, WL_REGISTRY_BIND, s.w_.seat, v, 0, name,
                                          s.w_.seat->name, v, nullptr);
    if (s.seat_) s.w_.wl_proxy_add_listener(s.seat_, listener(kSeat), data);
  }

  static void capabilities(void* data, wl_seat*, uint32_t caps) {
    Seat& s = of(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || s.keyboard_) return;
    s.keyboard_ = s.w_.wl_proxy_marshal_flags(s.seat_, WL_SEAT_GET_KEYBOARD, s.w_.keyboard,
                                              s.w_.wl_proxy_get_version(s.seat_), 0, nullptr);
    if (s.keyboard_) s.w_.wl_proxy_add_listener(s.keyboard_, listener(kKeyboard), data);
  }

  // A keymap that cannot be read leaves the one before in use.
  static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    Seat& s = of(data);
    void* text = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0
                     ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                     : MAP_FAILED;
    close(fd);
    if (text == MAP_FAILED) return;
    // The text ends with a NUL within the size the compositor gives.
    xkb_keymap* k = static_cast<const char*>(text)[size - 1] == 0
                        ? s.xkb_.xkb_keymap_new_from_string(s.context_, static_cast<char*>(text),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1,
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS)
                        : nullptr;
    munmap(text, size);
    if (!k) return;
    xkb_state* state = s.xkb_.xkb_state_new(k);
    if (!state) {
      s.xkb_.xkb_keymap_unref(k);
      return;
    }
    // The modifiers that follow a new keymap give its group.
    s.keymap_.use(k, state);
  }

  // Of the modifiers only the group: the others come from the program's key-state table.
  static void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t,
                        uint32_t group) {
    of(data).keymap_.use_group(group);
  }

  static void global_remove(void*, wl_registry*, uint32_t) {}
  static void seat_name(void*, wl_seat*, const char*) {}
  static void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
  static void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
  static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}

  enum Listener { kRegistry, kSeat, kKeyboard };
  static void (**listener(Listener which))(void) {
    static const wl_registry_listener registry{global, global_remove};
    static const wl_seat_listener seat{capabilities, seat_name};
    static const wl_keyboard_listener keyboard{Seat::keymap, enter,     leave,
                                               key,          modifiers, repeat_info};
    const void* l = which == kRegistry ? static_cast<const void*>(&registry)
                    : which == kSeat   ? static_cast<const void*>(&seat)
                                       : static_cast<const void*>(&keyboard);
    return reinterpret_cast<void (**)(void)>(const_cast<void*>(l));
  }

  // The release request where the object's version has it, else the proxy alone.
  void release(wl_proxy* p, uint32_t opcode, uint32_t since) {
    if (w_.wl_proxy_get_version(p) >= since)
      w_.wl_proxy_marshal_flags(p, opcode, nullptr, w_.wl_proxy_get_version(p),
                                WL_MARSHAL_FLAG_DESTROY);
    else
      w_.wl_proxy_destroy(p);
  }

  const Library& w_;
  const XkbLibrary& xkb_;
  wl_display* display_;
  wl_event_queue* queue_ = nullptr;
  wl_proxy* wrapper_ = nullptr;
  wl_proxy* registry_ = nullptr;
  wl_proxy* seat_ = nullptr;
  wl_proxy* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  XkbKeymap keymap_;
};

// SDL's connection to the compositor, from the window with the keyboard focus (else the one
// under the pointer); null while there is neither.
wl_display* sdl_display() {
  SDL_Window* window = SDL_GetKeyboardFocus();
  if (!window) window = SDL_GetMouseFocus();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
    return nullptr;
  return info.info.wl.display;
}

}  // namespace

// SDL's video, once it runs on Wayland, stays up with its connection for the life of the process.
XkbKeymap* wayland_keymap() {
  static std::unique_ptr<Seat> seat;
  static bool opened = false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "wayland") != 0 || display_lost()) return nullptr;
  if (!seat) {
    const Library* w = wayland_library();
    const XkbLibrary* xkb = xkb_library();
    wl_display* display = w && xkb ? sdl_display() : nullptr;
    if (!display) return nullptr;
    seat = std::make_unique<Seat>(*w, *xkb, display);
    opened = seat->open();
  }
  return opened ? seat->follow() : nullptr;
}

}  // namespace os
