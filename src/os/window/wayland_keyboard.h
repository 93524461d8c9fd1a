#pragma once
#include "os/window/xkb_keymap.h"

// The keyboard layout of the Wayland seat that SDL's video runs on: the keymap the compositor
// hands each of its clients, read with libxkbcommon, and the layout group it reports to the
// client with the keyboard focus. Read on SDL's own connection (events of a queue of ours), as
// the compositor sends them: a new keymap or another group counts from the next query.
namespace os {

// The seat's keymap with what the compositor sent so far taken in; null without a layout to
// read (no Wayland video under SDL, no window of it yet, the libraries missing, no keyboard).
XkbKeymap* wayland_keymap();

}  // namespace os
