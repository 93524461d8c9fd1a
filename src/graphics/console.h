#pragma once
#include <cstdint>
#include <string>

#include "os/process/interface.h"

class Canvas;
class Font;
class InputSystem;
class KeyboardDevice;
class PlatformRuntime;

// The console's line editor: a line of text typed on the keyboard, drawn on the front buffer with
// a blinking block caret, key repeat and the editing keys of the character codes below.

// Character codes of the editing keys, as the keyboard translation gives them.
enum : int32_t {
  kKeyHome = 1,
  kKeyEnd = 2,
  kKeyDelete = 4,
  kKeyBackspace = 8,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeyRight = 30,
  kKeyLeft = 31,
};

// The line being edited: its bytes and the caret's index into them (0 to the length).
struct LineEdit {
  std::string text;
  size_t caret = 0;
};

// Applies one character code to the line; a code that is no editing key is inserted at the caret
// when the font can show it. False when the code ends the edit: Enter, or 0 for a program that
// must end.
bool line_edit_key(LineEdit& line, int32_t key, const Font& font);

// The key held down for repeating: its code, when it last (or first) acted, and the wait until
// its next repeat.
struct KeyRepeat {
  int32_t held = 0;
  uint32_t repeatTime = 0;
  uint32_t interval = 0;
};

// One look at the keyboard at time `now` (milliseconds): the character of a newly pressed key,
// or of the held key once its repeat is due (first after 280 ms, then every 40 ms on a fixed
// schedule); 0 when there is none. A new key replaces the held one; a released key stops.
int32_t key_repeat_poll(KeyRepeat& repeat, KeyboardDevice& keyboard, InputSystem& input,
                        uint32_t now);

// What one line input draws on and reads: the front canvas with the console's origin and
// viewport, the scratch canvas (at least `width` wide and two font heights tall), the module's
// font and colours, and the position just after the prompt, on the console line at `y`.
struct LineInput {
  Canvas& front;
  Canvas& scratch;
  Font& font;
  uint32_t color;
  uint32_t clsColor;
  int32_t x;
  int32_t y;
  int32_t width;
  PlatformRuntime& runtime;
  InputSystem* input;                       // keys come from its keyboard; none arrive without one
  uint32_t (*clock)() = os::time_get_time;  // milliseconds, for the blink and the key repeat
};

// Edits one line until Enter, or until the window service answers that the program must end;
// returns the text as it stands then. The caret is gone from the front canvas afterwards.
std::string edit_line(const LineInput& in);
