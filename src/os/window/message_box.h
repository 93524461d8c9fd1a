#pragma once
#include <cstdint>

#include "os/window/window.h"

namespace os {

enum : uint32_t {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ICONWARNING = 0x30,
  MB_SETFOREGROUND = 0x10000,
  MB_TOPMOST = 0x40000,
};
enum : int32_t { IDOK = 1, IDCANCEL = 2 };

// Shows a modal box and returns the button chosen. The text also goes to standard error on a
// line of its own, in UTF-8 as the box shows it. Without a display, or under CI, no box is shown
// and the answer is IDOK. The end asked from outside (a stop signal, the display lost) answers
// as Escape does; once the display is lost no box shows and the answer is 0, the failure.
// A null caption gives the platform's default caption.
int32_t message_box(HWND owner, const char* text, const char* caption, uint32_t style);

// Whether a box can be shown and answered: there is a display and the run is not under CI.
bool interactive_display();

// Answers boxes in place of the user (tests); null restores the real box.
using MessageBoxAnswer = int32_t (*)(const char* text, const char* caption, uint32_t style);
void set_message_box_answer(MessageBoxAnswer answer);

}  // namespace os
