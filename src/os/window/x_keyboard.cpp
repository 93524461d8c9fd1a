/*
 * Reads the X display's keyboard layout over a second XCB connection of its own and keeps an
 * XkbKeymap current from the XKB notifications on it. layout() opens the one Layout on the first
 * query made while SDL's driver is "x11". open() loads the XCB and xkbcommon-x11 libraries, sets
 * up XKB, reads the keymap and subscribes to keymap and group changes. Each x_keymap() call then
 * runs follow(), which drains the waiting events and reloads the keymap or switches the group
 * before handing back the same XkbKeymap.
 */
#include "os/window/x_keyboard.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "base/fpu.h"

namespace os {
namespace {

// clang-format off
#define KORVO_XKB_X11_FUNCTIONS(X)                                                             \
  X(xkb_x11_setup_xkb_extension) X(xkb_x11_get_core_keyboard_device_id)                        \
  X(xkb_x11_keymap_new_from_device) X(xkb_x11_state_new_from_device)
// X-macro lists: each name is expanded once into a typed pointer field of Library and once into a
// dlsym lookup in load().
#define KORVO_XCB_FUNCTIONS(X)                                                                 \
  X(xcb_connect) X(xcb_disconnect) X(xcb_connection_has_error) X(xcb_poll_for_event)           \
  X(xcb_flush)
#define KORVO_XCB_XKB_FUNCTIONS(X) X(xcb_xkb_select_events_aux)
// clang-format on

struct Library {
// Each field takes the declared type of the real function, so calls through it are checked against
// the library headers.
#define KORVO_POINTER(name) decltype(&::name) name = nullptr;
  KORVO_XKB_X11_FUNCTIONS(KORVO_POINTER)
  KORVO_XCB_FUNCTIONS(KORVO_POINTER)
  KORVO_XCB_XKB_FUNCTIONS(KORVO_POINTER)
#undef KORVO_POINTER
};

// Each stays loaded for the life of the process once taken.
bool load(Library& x) {
  void* xkbX11 = dlopen("libxkbcommon-x11.so.0", RTLD_NOW | RTLD_LOCAL);
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  void* xcbXkb = dlopen("libxcb-xkb.so.1", RTLD_NOW | RTLD_LOCAL);
  // A handle already opened when a later dlopen fails is not closed.
  if (!xkbX11 || !xcb || !xcbXkb) return false;
  bool ok = true;
// The lookup is written before "&& ok", so every function is still looked up after one is missing.
#define KORVO_FROM_XKB_X11(name) ok = take_function(xkbX11, x.name, #name) && ok;
#define KORVO_FROM_XCB(name) ok = take_function(xcb, x.name, #name) && ok;
#define KORVO_FROM_XCB_XKB(name) ok = take_function(xcbXkb, x.name, #name) && ok;
  KORVO_XKB_X11_FUNCTIONS(KORVO_FROM_XKB_X11)
  KORVO_XCB_FUNCTIONS(KORVO_FROM_XCB)
  KORVO_XCB_XKB_FUNCTIONS(KORVO_FROM_XCB_XKB)
#undef KORVO_FROM_XKB_X11
#undef KORVO_FROM_XCB
#undef KORVO_FROM_XCB_XKB
  return ok;
}

class Layout {
 public:
  // The keymap shares libxkbcommon with the caller, which must outlive this Layout.
  explicit Layout(const XkbLibrary& xkb) : xkb_(xkb), keymap_(xkb) {}
  ~Layout() {
    if (context_) xkb_.xkb_context_unref(context_);
    if (connection_) x_.xcb_disconnect(connection_);
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // A connection of its own to SDL's display, whose events are the layout's alone.
  bool open() {
    fpu::ControlWordScope precision(fpu::kThreadDefault);
    if (!load(x_)) return false;
    connection_ = x_.xcb_connect(nullptr, nullptr);
    if (!connection_ || x_.xcb_connection_has_error(connection_)) return false;
    uint8_t eventBase = 0;
    if (!x_.xkb_x11_setup_xkb_extension(
            connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr))
      return false;
    eventBase_ = eventBase;
    // The XKB device id of the core keyboard is -1 when it cannot be had.
    device_ = x_.xkb_x11_get_core_keyboard_device_id(connection_);
    if (device_ < 0) return false;
    context_ = xkb_.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The first keymap is read before the subscription, so follow() only ever applies changes on
    // top of it.
    if (!context_ || !reload()) return false;
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                           XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                           XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                           XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // Of the state only the group: modifiers come from the program's key-state table.
    xcb_xkb_select_events_details_t details{};
    // New-keyboard notices are taken only for keycode changes.
    details.affectNewKeyboard = details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    x_.xcb_xkb_select_events_aux(connection_, static_cast<xcb_xkb_device_spec_t>(device_), events,
                                 0, 0, parts, parts, &details);
    // The subscription is only buffered until flushed; no reply is awaited.
    x_.xcb_flush(connection_);
    return true;
  }

  // The keymap with the changes the server reported so far taken in; null once the connection
  // is gone.
  XkbKeymap* follow() {
    // Once the connection has failed, every later query returns null.
    if (x_.xcb_connection_has_error(connection_)) return nullptr;
    bool newMap = false, newGroup = false;
    xkb_layout_index_t group = 0;
    while (xcb_generic_event_t* e = x_.xcb_poll_for_event(connection_)) {
      const auto* xkb = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(e);
      // The top bit of response_type marks an event sent by another client, so it is masked off.
      // xkbType and deviceID lie in the header that every XKB event shares, so reading them
      // through the state-notify layout works for all three kinds.
      if ((e->response_type & 0x7F) == eventBase_ && xkb->deviceID == device_) {
        if (xkb->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb->xkbType == XCB_XKB_MAP_NOTIFY)
          newMap = true;
        if (xkb->xkbType == XCB_XKB_STATE_NOTIFY) {
          group = xkb->group;
          newGroup = true;
        }
      }
      // XCB hands each event over in malloc'd memory.
      std::free(e);
    }
    // A keymap that cannot be read now leaves the one before in use.
    if (!(newMap && reload()) && newGroup) keymap_.use_group(group);
    return &keymap_;
  }

 private:
  // On success the new keymap and state belong to keymap_, which drops the ones before. On failure
  // nothing changes.
  bool reload() {
    fpu::ControlWordScope precision(fpu::kThreadDefault);
    xkb_keymap* keymap = x_.xkb_x11_keymap_new_from_device(context_, connection_, device_,
                                                           XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_state* state = x_.xkb_x11_state_new_from_device(keymap, connection_, device_);
    if (!state) {
      // The keymap is released here because keymap_ never took it.
      xkb_.xkb_keymap_unref(keymap);
      return false;
    }
    keymap_.use(keymap, state);
    return true;
  }

  const XkbLibrary& xkb_;
  Library x_;
  xcb_connection_t* connection_ = nullptr;
  int32_t device_ = -1;
  uint8_t eventBase_ = 0;
  xkb_context* context_ = nullptr;
  XkbKeymap keymap_;
};

// The display's layout, opened on the first query under SDL's X video; null when it cannot be.
Layout* layout() {
  static Layout* opened = nullptr;
  static bool tried = false;
  if (!tried) {
    const char* driver = SDL_GetCurrentVideoDriver();
    // This returns without setting tried, so a query made before SDL's X video is up is checked
    // again later.
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return nullptr;
    // From here on a failure is final: a missing library or a failed open() is never retried.
    tried = true;
    const XkbLibrary* xkb = xkb_library();
    if (!xkb) return nullptr;
    // Built only once the libraries are known; it lives, with its connection, until the process
    // exits.
    static Layout instance(*xkb);
    if (instance.open()) opened = &instance;
  }
  return opened;
}

}  // namespace

XkbKeymap* x_keymap() {
  Layout* l = layout();
  return l ? l->follow() : nullptr;
}

}  // namespace os
