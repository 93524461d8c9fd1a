#pragma once
#include <cstdint>

// The keyboard layout of the X display that SDL's video runs on, read with the XKB libraries
// (opened on first use, as SDL opens Xlib) and followed while the program runs: a new keymap
// (setxkbmap) or another layout group (the desktop's layout switch) counts from the next query.
namespace os {

// The levels a key is read at.
struct KeyLevels {
  bool shift = false;
  bool capsLock = false;
  bool altGr = false;
};

// What the layout in use says, taken after the changes the server reported so far.
struct XLayoutView {
  bool usEnglish = false;        // X's US English, the layout the built-in table is
  bool rightAltIsAltGr = false;  // the right Alt key selects the third level
};

// Takes the reported changes into `view`; false without a layout to read (no X display under
// SDL, no XKB, the libraries missing, or the connection gone).
bool follow_x_layout(XLayoutView& view);

// The character of the key of a set-1 scan code (no extended prefix) in the layout in use, at
// these levels: a Unicode code point, 0 when the key types none there (no character, a dead key,
// or more than one). Only after follow_x_layout answered true.
char32_t x_layout_character(uint32_t scanCode, KeyLevels levels);

}  // namespace os
