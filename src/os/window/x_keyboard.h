#pragma once
#include "os/window/xkb_keymap.h"

// The keyboard layout of the X display that SDL's video runs on, read with the XKB libraries
// (opened on first use, as SDL opens Xlib) and followed while the program runs: a new keymap
// (setxkbmap) or another layout group (the desktop's layout switch) counts from the next query.
namespace os {

// The display's keymap with the changes the server reported so far taken in; null without a
// layout to read (no X display under SDL, no XKB, the libraries missing, or the connection gone).
XkbKeymap* x_keymap();

}  // namespace os
