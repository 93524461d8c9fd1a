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
#define KORVO_XKB_FUNCTIONS(X)                                                                 \
  X(xkb_context_new) X(xkb_context_unref) X(xkb_keymap_unref) X(xkb_keymap_layout_get_name)    \
  X(xkb_keymap_mod_get_index) X(xkb_keymap_min_keycode) X(xkb_keymap_max_keycode)              \
  X(xkb_state_unref) X(xkb_state_update_mask) X(xkb_state_update_key)                          \
  X(xkb_state_serialize_mods) X(xkb_state_serialize_layout) X(xkb_state_key_get_syms)          \
  X(xkb_state_key_get_one_sym) X(xkb_keysym_to_utf32)
#define KORVO_XKB_X11_FUNCTIONS(X)                                                             \
  X(xkb_x11_setup_xkb_extension) X(xkb_x11_get_core_keyboard_device_id)                        \
  X(xkb_x11_keymap_new_from_device) X(xkb_x11_state_new_from_device)
#define KORVO_XCB_FUNCTIONS(X)                                                                 \
  X(xcb_connect) X(xcb_disconnect) X(xcb_connection_has_error) X(xcb_poll_for_event)           \
  X(xcb_flush)
#define KORVO_XCB_XKB_FUNCTIONS(X) X(xcb_xkb_select_events_aux)
// clang-format on

struct Library {
#define KORVO_POINTER(name) decltype(&::name) name = nullptr;
  KORVO_XKB_FUNCTIONS(KORVO_POINTER)
  KORVO_XKB_X11_FUNCTIONS(KORVO_POINTER)
  KORVO_XCB_FUNCTIONS(KORVO_POINTER)
  KORVO_XCB_XKB_FUNCTIONS(KORVO_POINTER)
#undef KORVO_POINTER
};

// Each stays loaded for the life of the process once taken.
bool load(Library& x) {
  void* xkb = dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL);
  void* xkbX11 = dlopen("libxkbcommon-x11.so.0", RTLD_NOW | RTLD_LOCAL);
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  void* xcbXkb = dlopen("libxcb-xkb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xkb || !xkbX11 || !xcb || !xcbXkb) return false;
  bool ok = true;
#define KORVO_TAKE(handle)                                                             \
  [&](auto& to, const char* name) {                                                    \
    to = reinterpret_cast<std::remove_reference_t<decltype(to)>>(dlsym(handle, name)); \
    ok = ok && to != nullptr;                                                          \
  }
  auto fromXkb = KORVO_TAKE(xkb);
  auto fromXkbX11 = KORVO_TAKE(xkbX11);
  auto fromXcb = KORVO_TAKE(xcb);
  auto fromXcbXkb = KORVO_TAKE(xcbXkb);
#undef KORVO_TAKE
#define KORVO_FROM_XKB(name) fromXkb(x.name, #name);
#define KORVO_FROM_XKB_X11(name) fromXkbX11(x.name, #name);
#define KORVO_FROM_XCB(name) fromXcb(x.name, #name);
#define KORVO_FROM_XCB_XKB(name) fromXcbXkb(x.name, #name);
  KORVO_XKB_FUNCTIONS(KORVO_FROM_XKB)
  KORVO_XKB_X11_FUNCTIONS(KORVO_FROM_XKB_X11)
  KORVO_XCB_FUNCTIONS(KORVO_FROM_XCB)
  KORVO_XCB_XKB_FUNCTIONS(KORVO_FROM_XCB_XKB)
#undef KORVO_FROM_XKB
#undef KORVO_FROM_XKB_X11
#undef KORVO_FROM_XCB
#undef KORVO_FROM_XCB_XKB
  return ok;
}

// X key codes are the kernel's plus 8, and the kernel's codes of the main block are the set-1
// scan codes.
constexpr xkb_keycode_t kFirstKeycode = 8;
constexpr xkb_keycode_t kRightAlt = 100 + kFirstKeycode;
constexpr uint32_t kLastScanCode = 0x58;

class Layout {
 public:
  Layout() = default;
  ~Layout() {
    if (state_) x_.xkb_state_unref(state_);
    if (keymap_) x_.xkb_keymap_unref(keymap_);
    if (context_) x_.xkb_context_unref(context_);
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
    device_ = x_.xkb_x11_get_core_keyboard_device_id(connection_);
    if (device_ < 0) return false;
    context_ = x_.xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_ || !reload()) return false;
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                           XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                           XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                           XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // Of the state only the group: modifiers come from the program's key-state table.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    x_.xcb_xkb_select_events_aux(connection_, static_cast<xcb_xkb_device_spec_t>(device_), events,
                                 0, 0, parts, parts, &details);
    x_.xcb_flush(connection_);
    return true;
  }

  bool follow(XLayoutView& view) {
    if (x_.xcb_connection_has_error(connection_)) return false;
    bool newMap = false, newGroup = false;
    while (xcb_generic_event_t* e = x_.xcb_poll_for_event(connection_)) {
      const auto* xkb = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(e);
      if ((e->response_type & 0x7F) == eventBase_ && xkb->deviceID == device_) {
        if (xkb->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkb->xkbType == XCB_XKB_MAP_NOTIFY)
          newMap = true;
        if (xkb->xkbType == XCB_XKB_STATE_NOTIFY) {
          group_ = xkb->group;
          newGroup = true;
        }
      }
      std::free(e);
    }
    // A keymap that cannot be read now leaves the one before in use.
    if (!(newMap && reload()) && newGroup) describe();
    view = view_;
    return true;
  }

  char32_t character(uint32_t scanCode, KeyLevels levels) {
    if (scanCode == 0 || scanCode > kLastScanCode || (levels.altGr && level3_ == 0)) return 0;
    const xkb_keycode_t key = scanCode + kFirstKeycode;
    const xkb_mod_mask_t pressed = (levels.shift ? shift_ : 0) | (levels.altGr ? level3_ : 0);
    x_.xkb_state_update_mask(state_, pressed, 0, levels.capsLock ? lock_ : 0, 0, 0, group_);
    const xkb_keysym_t* syms = nullptr;
    if (x_.xkb_state_key_get_syms(state_, key, &syms) != 1) return 0;
    // The one symbol again, with Caps Lock applied where the layout leaves that to it.
    return x_.xkb_keysym_to_utf32(x_.xkb_state_key_get_one_sym(state_, key));
  }

 private:
  bool reload() {
    fpu::ControlWordScope precision(fpu::kThreadDefault);
    xkb_keymap* keymap = x_.xkb_x11_keymap_new_from_device(context_, connection_, device_,
                                                           XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return false;
    xkb_state* state = x_.xkb_x11_state_new_from_device(keymap, connection_, device_);
    if (!state) {
      x_.xkb_keymap_unref(keymap);
      return false;
    }
    if (state_) x_.xkb_state_unref(state_);
    if (keymap_) x_.xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    group_ = x_.xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    describe();
    return true;
  }

  xkb_mod_mask_t mask_of(const char* name) const {
    const xkb_mod_index_t i = x_.xkb_keymap_mod_get_index(keymap_, name);
    return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << i;
  }

  // The keysym a key gives alone, in the group in use.
  xkb_keysym_t plain_symbol(xkb_keycode_t key) const {
    x_.xkb_state_update_mask(state_, 0, 0, 0, 0, 0, group_);
    return x_.xkb_state_key_get_one_sym(state_, key);
  }

  // What follows from the keymap and the group: the modifiers of the levels and the facts of the
  // view. The third level's modifier is the one its key sets (the right Alt key's, else any
  // other's), whatever the keymap calls it.
  void describe() {
    shift_ = mask_of(XKB_MOD_NAME_SHIFT);
    lock_ = mask_of(XKB_MOD_NAME_CAPS);
    level3_ = 0;
    view_.rightAltIsAltGr = plain_symbol(kRightAlt) == XKB_KEY_ISO_Level3_Shift;
    xkb_keycode_t level3Key = view_.rightAltIsAltGr ? kRightAlt : 0;
    for (xkb_keycode_t k = x_.xkb_keymap_min_keycode(keymap_);
         !level3Key && k <= x_.xkb_keymap_max_keycode(keymap_); ++k)
      if (plain_symbol(k) == XKB_KEY_ISO_Level3_Shift) level3Key = k;
    if (level3Key) {
      x_.xkb_state_update_key(state_, level3Key, XKB_KEY_DOWN);
      level3_ = x_.xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED);
      x_.xkb_state_update_key(state_, level3Key, XKB_KEY_UP);
    }
    const char* name = x_.xkb_keymap_layout_get_name(keymap_, group_);
    view_.usEnglish = name && std::strcmp(name, "English (US)") == 0;
  }

  Library x_;
  xcb_connection_t* connection_ = nullptr;
  int32_t device_ = -1;
  uint8_t eventBase_ = 0;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;  // set to each query's levels in turn
  xkb_layout_index_t group_ = 0;
  xkb_mod_mask_t shift_ = 0, lock_ = 0, level3_ = 0;
  XLayoutView view_;
};

// The display's layout, opened on the first query under SDL's X video; null when it cannot be.
Layout* layout() {
  static Layout* opened = nullptr;
  static bool tried = false;
  if (!tried) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return nullptr;
    tried = true;
    static Layout instance;
    if (instance.open()) opened = &instance;
  }
  return opened;
}

}  // namespace

bool follow_x_layout(XLayoutView& view) {
  Layout* l = layout();
  return l && l->follow(view);
}

char32_t x_layout_character(uint32_t scanCode, KeyLevels levels) {
  Layout* l = layout();
  return l ? l->character(scanCode, levels) : 0;
}

}  // namespace os
