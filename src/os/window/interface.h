#pragma once
// What the window layer offers the other subsystems: windows and their messages, dialogs and
// message boxes, the keyboard layout, and the X display's loss.
#include "os/window/dialog.h"
#include "os/window/keyboard_layout.h"
#include "os/window/message_box.h"
#include "os/window/window.h"
#include "os/window/x_display.h"
