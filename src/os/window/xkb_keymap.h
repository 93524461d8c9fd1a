#pragma once
// Inside src/os/window: the characters of the keys in a desktop's XKB keymap, read with
// libxkbcommon (opened on first use, by name) from the keymap that the X display or the Wayland
// seat hands the runtime.
#include <dlfcn.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <type_traits>

namespace os {

// The levels a key is read at.
struct KeyLevels {
  bool shift = false;
  bool capsLock = false;
  bool altGr = false;
};

// What the layout in use says.
struct LayoutView {
  bool usEnglish = false;        // XKB's US English, the layout the built-in table is
  bool rightAltIsAltGr = false;  // the right Alt key selects the third level
};

// Takes the function `name` of a library opened with dlopen; false when it lacks it.
template <typename Function>
bool take_function(void* library, Function& to, const char* name) {
  static_assert(std::is_pointer_v<Function>);
  to = reinterpret_cast<Function>(dlsym(library, name));
  return to != nullptr;
}

// clang-format off
#define KORVO_XKB_FUNCTIONS(X)                                                                 \
  X(xkb_context_new) X(xkb_context_unref) X(xkb_keymap_unref) X(xkb_keymap_layout_get_name)    \
  X(xkb_keymap_mod_get_index) X(xkb_keymap_min_keycode) X(xkb_keymap_max_keycode)              \
  X(xkb_keymap_new_from_string) X(xkb_state_new) X(xkb_state_unref) X(xkb_state_update_mask)   \
  X(xkb_state_update_key) X(xkb_state_serialize_mods) X(xkb_state_serialize_layout)            \
  X(xkb_state_key_get_syms) X(xkb_state_key_get_one_sym) X(xkb_keysym_to_utf32)
// clang-format on

struct XkbLibrary {
#define KORVO_POINTER(name) decltype(&::name) name = nullptr;
  KORVO_XKB_FUNCTIONS(KORVO_POINTER)
#undef KORVO_POINTER
};

// libxkbcommon, loaded for the life of the process on the first call; null when it or one of
// its functions is missing.
const XkbLibrary* xkb_library();

// A keymap with the layout group in use, and what follows from them for the keys' characters.
class XkbKeymap {
 public:
  explicit XkbKeymap(const XkbLibrary& x) : x_(x) {}
  ~XkbKeymap();
  XkbKeymap(const XkbKeymap&) = delete;
  XkbKeymap& operator=(const XkbKeymap&) = delete;

  // Takes over a keymap and a state of it, in the state's layout group.
  void use(xkb_keymap* keymap, xkb_state* state);
  // Another layout group of the same keymap.
  void use_group(xkb_layout_index_t group);
  bool ready() const { return keymap_ != nullptr; }
  const LayoutView& view() const { return view_; }

  // The character of the key of a set-1 scan code (no extended prefix) at these levels: a
  // Unicode code point, 0 when the key types none there (no character, a dead key, or more than
  // one). Only when ready.
  char32_t character(uint32_t scanCode, KeyLevels levels);

 private:
  xkb_mod_mask_t mask_of(const char* name) const;
  xkb_keysym_t plain_symbol(xkb_keycode_t key) const;
  void describe();

  const XkbLibrary& x_;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;  // set to each query's levels in turn
  xkb_layout_index_t group_ = 0;
  xkb_mod_mask_t shift_ = 0, lock_ = 0, level3_ = 0;
  LayoutView view_;
};

}  // namespace os
