#pragma once
#include <cstdint>

// Keyboard translation in the platform's terms: scan codes to virtual keys (MapVirtualKey) and
// keys with a key-state table to characters (ToAscii), from the desktop's layout in use where
// there is one (the X display's or the Wayland seat's, followed as it changes), else from the
// built-in US layout.
namespace os {

enum : uint32_t {
  VK_BACK = 0x08,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_CAPITAL = 0x14,
  VK_SPACE = 0x20,
  VK_LSHIFT = 0xA0,
  VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2,
  VK_RCONTROL = 0xA3,
  VK_LMENU = 0xA4,
  VK_RMENU = 0xA5,
};

enum : uint32_t { MAPVK_VSC_TO_VK = 1 };

// MAPVK_VSC_TO_VK: a scan code (0..127, set 1) to a virtual key that does not tell left from
// right; 0 for an unknown code or another map type.
uint32_t map_virtual_key(uint32_t code, uint32_t mapType);

// The character of a key under a key-state table (bit 7 of an entry: the key is down; bit 0 of
// VK_CAPITAL: Caps Lock is on): returns 1 with the character (in code page 1252) in `result`, or
// 0 when the key gives none, a dead key, two characters or one the code page lacks. The digit
// and letter rows are the key of the scan code, read in the display's layout: its plain and
// Shift levels, AltGr (Ctrl with Alt, or the right Alt key where the layout makes it AltGr) and
// Caps Lock as the layout has it; the other keys, and every key without a display or with its
// US English layout, are the virtual key's in the built-in US layout. Ctrl with a letter or one
// of @ [ \ ] ^ _ gives its control code; Ctrl with Alt gives nothing in the US layout (it has no
// AltGr characters).
int32_t to_ascii(uint32_t virtualKey, uint32_t scanCode, const uint8_t keyState[256],
                 uint16_t* result, uint32_t flags);

}  // namespace os
