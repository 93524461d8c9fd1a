#include "os/window/keyboard_layout.h"

#include "os/process/ansi_text.h"
#include "os/window/window.h"
#include "os/window/wayland_keyboard.h"
#include "os/window/x_keyboard.h"

namespace os {
namespace {

// US layout, scan code set 1, extended prefix not seen: the cursor block reads as the keypad's
// navigation keys, as the platform's table gives them.
constexpr uint8_t kScanToVk[128] = {
    // 0x00
    0, VK_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0xBD, 0xBB, VK_BACK, VK_TAB,
    // 0x10
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0xDB, 0xDD, VK_RETURN, VK_CONTROL, 'A', 'S',
    // 0x20
    'D', 'F', 'G', 'H', 'J', 'K', 'L', 0xBA, 0xDE, 0xC0, VK_SHIFT, 0xDC, 'Z', 'X', 'C', 'V',
    // 0x30
    'B', 'N', 'M', 0xBC, 0xBE, 0xBF, VK_SHIFT, 0x6A, VK_MENU, VK_SPACE, VK_CAPITAL, 0x70, 0x71,
    0x72, 0x73, 0x74,
    // 0x40: F6..F10, Num Lock, Scroll Lock, Home, Up, Page Up, keypad -, Left, Clear, Right,
    // keypad +, End
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23,
    // 0x50: Down, Page Down, Insert, Delete, SysRq, -, the 102nd key, F11, F12, ..., Windows
    // keys and Applications
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0, 0xE2, 0x7A, 0x7B, 0, 0, 0x5B, 0x5C, 0x5D, 0, 0,
    // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct KeyChars {
  uint8_t vk;
  char base;
  char shifted;
};

// Keys whose characters are not a letter's: plain and with Shift.
constexpr KeyChars kChars[] = {
    {'1', '1', '!'},     {'2', '2', '@'},     {'3', '3', '#'},      {'4', '4', '$'},
    {'5', '5', '%'},     {'6', '6', '^'},     {'7', '7', '&'},      {'8', '8', '*'},
    {'9', '9', '('},     {'0', '0', ')'},     {0xBA, ';', ':'},     {0xBB, '=', '+'},
    {0xBC, ',', '<'},    {0xBD, '-', '_'},    {0xBE, '.', '>'},     {0xBF, '/', '?'},
    {0xC0, '`', '~'},    {0xDB, '[', '{'},    {0xDC, '\\', '|'},    {0xDD, ']', '}'},
    {0xDE, '\'', '"'},   {0xE2, '\\', '|'},   {VK_BACK, 8, 8},      {VK_TAB, 9, 9},
    {VK_RETURN, 13, 13}, {VK_ESCAPE, 27, 27}, {VK_SPACE, ' ', ' '}, {0x6A, '*', '*'},
    {0x6B, '+', '+'},    {0x6D, '-', '-'},    {0x6E, '.', '.'},     {0x6F, '/', '/'},
    {0x03, 3, 3},
};

// Ctrl without Alt: the control codes of the layout; `shift` tells which column.
int32_t control_char(uint32_t vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<int32_t>(vk - 'A' + 1);
  if (shift) {
    switch (vk) {
      case '2': return 0x00;
      case '6': return 0x1E;
      case 0xBD: return 0x1F;
      default: return -1;
    }
  }
  switch (vk) {
    case 0xDB: return 0x1B;
    case 0xDC:
    case 0xE2: return 0x1C;
    case 0xDD: return 0x1D;
    case VK_BACK: return 0x7F;
    case VK_RETURN: return 0x0A;
    case VK_ESCAPE: return 0x1B;
    case VK_SPACE: return ' ';
    case 0x03: return 0x03;
    default: return -1;
  }
}

// The keys whose characters the layout decides: the digit row, the letter rows and the 102nd
// key. The others (Space, Enter, Tab, Backspace, Escape, the keypad) type what the built-in table
// says in every layout.
bool typing_key(uint32_t scan) {
  return (scan >= 0x02 && scan <= 0x0D) || (scan >= 0x10 && scan <= 0x1B) ||
         (scan >= 0x1E && scan <= 0x29) || (scan >= 0x2B && scan <= 0x35) || scan == 0x56;
}

// The display's keymap where it, rather than the built-in table, answers for this key: the X
// display's or the Wayland seat's, whichever SDL's video runs on. XKB's own US English differs
// from the platform's in a key or two (the 102nd key, Shift+Tab): for it the table answers,
// which is the platform's US layout.
XkbKeymap* from_display(uint32_t scan) {
  if (!typing_key(scan)) return nullptr;
  XkbKeymap* keymap = x_keymap();
  if (!keymap) keymap = wayland_keymap();
  return keymap && !keymap->view().usEnglish ? keymap : nullptr;
}

// A character of the display's layout in the code page; -1 for none or one the code page lacks.
int32_t ansi_character(XkbKeymap& keymap, uint32_t scan, KeyLevels levels) {
  const char32_t c = keymap.character(scan, levels);
  return c == 0 ? -1 : ansi_code(c);
}

}  // namespace

uint32_t map_virtual_key(uint32_t code, uint32_t mapType) {
  if (mapType != MAPVK_VSC_TO_VK || code > 127) return 0;
  if (XkbKeymap* keymap = from_display(code)) {
    // A key is the letter its layout types on it, or the key of the US punctuation it types; any
    // other keeps its place's key.
    const int32_t c = ansi_character(*keymap, code, {});
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
    for (const KeyChars& k : kChars)
      if (k.vk >= 0xBA && k.base == c) return k.vk;
  }
  return kScanToVk[code];
}

int32_t to_ascii(uint32_t vk, uint32_t scanCode, const uint8_t keyState[256], uint16_t* result,
                 uint32_t) {
  if ((scanCode & 0x8000) || vk > 255) return 0;  // a release gives no character
  const bool shift = keyState[VK_SHIFT] & 0x80;
  const bool ctrl = keyState[VK_CONTROL] & 0x80;
  const bool alt = keyState[VK_MENU] & 0x80;
  const bool caps = keyState[VK_CAPITAL] & 1;
  int32_t c = -1;
  if (XkbKeymap* keymap = from_display(scanCode)) {
    // AltGr is Ctrl with Alt, as the platform has it; the right Alt key alone is AltGr where the
    // layout makes it so (the platform adds the Ctrl itself there).
    const bool altGr =
        (ctrl && alt) || (keymap->view().rightAltIsAltGr && (keyState[VK_RMENU] & 0x80));
    c = ansi_character(*keymap, scanCode, {shift, caps, altGr});
    if (ctrl && !altGr) {
      // Ctrl makes control codes of the letters and of @ [ \ ] ^ _, as the layout places them.
      if (c >= 'a' && c <= 'z')
        c -= 0x60;
      else if (c >= '@' && c <= '_')
        c -= 0x40;
      else
        c = -1;
    }
  } else if (ctrl && alt) {
    c = -1;  // no AltGr characters; Alt alone leaves the character as it is
  } else if (ctrl) {
    c = control_char(vk, shift);
  } else if (vk >= 'A' && vk <= 'Z') {
    const bool upper = shift != caps;
    c = static_cast<int32_t>(upper ? vk : vk + ('a' - 'A'));
  } else if (vk >= 0x60 && vk <= 0x69) {
    c = static_cast<int32_t>('0' + (vk - 0x60));  // keypad digits, with Num Lock on
  } else {
    for (const KeyChars& k : kChars)
      if (k.vk == vk) {
        c = static_cast<uint8_t>(shift ? k.shifted : k.base);
        break;
      }
  }
  if (c < 0) return 0;
  *result = static_cast<uint16_t>(c);
  return 1;
}

}  // namespace os
