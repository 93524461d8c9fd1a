#include "os/window/xkb_keymap.h"

#include <cstring>

namespace os {
namespace {

// X key codes, and XKB's on Wayland, are the kernel's plus 8, and the kernel's codes of the main
// block are the set-1 scan codes.
constexpr xkb_keycode_t kFirstKeycode = 8;
constexpr xkb_keycode_t kRightAlt = 100 + kFirstKeycode;
constexpr uint32_t kLastScanCode = 0x58;

bool load(XkbLibrary& x) {
  void* xkb = dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!xkb) return false;
  bool ok = true;
#define KORVO_TAKE(name) ok = take_function(xkb, x.name, #name) && ok;
  KORVO_XKB_FUNCTIONS(KORVO_TAKE)
#undef KORVO_TAKE
  return ok;
}

}  // namespace

const XkbLibrary* xkb_library() {
  static XkbLibrary x;
  static const bool loaded = load(x);
  return loaded ? &x : nullptr;
}

XkbKeymap::~XkbKeymap() {
  if (state_) x_.xkb_state_unref(state_);
  if (keymap_) x_.xkb_keymap_unref(keymap_);
}

void XkbKeymap::use(xkb_keymap* keymap, xkb_state* state) {
  if (state_) x_.xkb_state_unref(state_);
  if (keymap_) x_.xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  group_ = x_.xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
  describe();
}

void XkbKeymap::use_group(xkb_layout_index_t group) {
  group_ = group;
  if (ready()) describe();
}

char32_t XkbKeymap::character(uint32_t scanCode, KeyLevels levels) {
  if (scanCode == 0 || scanCode > kLastScanCode || (levels.altGr && level3_ == 0)) return 0;
  const xkb_keycode_t key = scanCode + kFirstKeycode;
  const xkb_mod_mask_t pressed = (levels.shift ? shift_ : 0) | (levels.altGr ? level3_ : 0);
  x_.xkb_state_update_mask(state_, pressed, 0, levels.capsLock ? lock_ : 0, 0, 0, group_);
  const xkb_keysym_t* syms = nullptr;
  if (x_.xkb_state_key_get_syms(state_, key, &syms) != 1) return 0;
  // The one symbol again, with Caps Lock applied where the layout leaves that to it.
  return x_.xkb_keysym_to_utf32(x_.xkb_state_key_get_one_sym(state_, key));
}

xkb_mod_mask_t XkbKeymap::mask_of(const char* name) const {
  const xkb_mod_index_t i = x_.xkb_keymap_mod_get_index(keymap_, name);
  return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << i;
}

// The keysym a key gives alone, in the group in use.
xkb_keysym_t XkbKeymap::plain_symbol(xkb_keycode_t key) const {
  x_.xkb_state_update_mask(state_, 0, 0, 0, 0, 0, group_);
  return x_.xkb_state_key_get_one_sym(state_, key);
}

// What follows from the keymap and the group: the modifiers of the levels and the facts of the
// view. The third level's modifier is the one its key sets (the right Alt key's, else any
// other's), whatever the keymap calls it.
void XkbKeymap::describe() {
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

}  // namespace os
