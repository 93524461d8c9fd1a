#include "graphics/console.h"

#include <string_view>

#include "graphics/canvas.h"
#include "graphics/font.h"
#include "input/input_system.h"
#include "platform/platform_runtime.h"

namespace {

constexpr uint32_t kFirstRepeat = 280;
constexpr uint32_t kNextRepeat = 40;
constexpr uint32_t kBlinkPhase = 320;
constexpr int32_t kPollPause = 20;

// The caret cell at the caret: the character under it, or nothing past the end, where the cell
// is as wide as "X".
std::string_view caret_char(const LineEdit& line) {
  return line.caret < line.text.size() ? std::string_view(line.text).substr(line.caret, 1)
                                       : std::string_view();
}

// Draws the caret shown (a block in the inverted clear colour, the character in the clear
// colour) or hidden (the cell of the line as input began, the character in the drawing colour).
void draw_caret(const LineInput& in, const LineEdit& line, int32_t caretX, int32_t cw, bool shown) {
  const int32_t fh = in.font.height();
  if (shown) {
    in.front.setColor(in.clsColor ^ 0x00FFFFFF);
    in.front.rect(caretX, in.y, cw, fh, true);
    in.front.setColor(in.clsColor);
  } else {
    in.front.blit(caretX, in.y, in.scratch, caretX, 0, cw, fh, true);
    in.front.setColor(in.color);
  }
  in.front.text(caretX, in.y, caret_char(line));
}

// Blinks the caret until a key arrives; 0 once the program must end.
int32_t wait_key(const LineInput& in, const LineEdit& line, KeyRepeat& repeat) {
  const std::string_view t = line.text;
  const int32_t caretX = in.x + in.font.stringWidth(t.substr(0, line.caret));
  const int32_t cw = in.font.stringWidth(line.caret < t.size() ? t.substr(line.caret, 1) : "X");
  const uint32_t t0 = in.clock();
  int64_t phase = -1;
  if (!in.runtime.idle()) return 0;
  KeyboardDevice* keyboard = in.input ? in.input->keyboard() : nullptr;
  for (;;) {
    const uint32_t now = in.clock();
    const int64_t p = (now - t0) / kBlinkPhase;
    if (p != phase) {
      phase = p;
      draw_caret(in, line, caretX, cw, p % 2 == 0);
    }
    if (keyboard)
      if (const int32_t key = key_repeat_poll(repeat, *keyboard, *in.input, now)) return key;
    in.runtime.delay(kPollPause);
    if (!in.runtime.idle()) return 0;
  }
}

}  // namespace

bool line_edit_key(LineEdit& line, int32_t key, const Font& font) {
  std::string& t = line.text;
  size_t& e = line.caret;
  switch (key) {
    case 0:
    case kKeyEnter: return false;
    case kKeyHome: e = 0; break;
    case kKeyEnd: e = t.size(); break;
    case kKeyDelete:
      if (e < t.size()) t.erase(e, 1);
      break;
    case kKeyBackspace:
      if (e > 0) t.erase(--e, 1);
      break;
    case kKeyEscape:
      t.clear();
      e = 0;
      break;
    case kKeyRight:
      if (e < t.size()) ++e;
      break;
    case kKeyLeft:
      if (e > 0) --e;
      break;
    default:
      if (font.isPrintable(key)) t.insert(e++, 1, static_cast<char>(key));
      break;
  }
  return true;
}

int32_t key_repeat_poll(KeyRepeat& r, KeyboardDevice& keyboard, InputSystem& input, uint32_t now) {
  if (const int32_t code = keyboard.getKey()) {
    if (const int32_t a = input.toAscii(code)) {
      r.held = code;
      r.repeatTime = now;
      r.interval = kFirstRepeat;
      return a;
    }
  }
  if (r.held == 0) return 0;
  if (!keyboard.keyDown(r.held)) {
    r.held = 0;
    return 0;
  }
  if (now - r.repeatTime > r.interval) {
    if (const int32_t a = input.toAscii(r.held)) {
      // The schedule advances by whole intervals, so a late poll does not shift later repeats.
      r.repeatTime += r.interval;
      r.interval = kNextRepeat;
      return a;
    }
  }
  return 0;
}

std::string edit_line(const LineInput& in) {
  const int32_t fh = in.font.height();
  in.scratch.setFont(&in.font);
  in.scratch.setColor(in.color);
  // Band 0 keeps the console line as it was when input began, prompt included.
  in.scratch.blit(0, 0, in.front, 0, in.y, in.width, fh, true);
  LineEdit line;
  KeyRepeat repeat;
  for (;;) {
    const int32_t key = wait_key(in, line, repeat);
    const bool goOn = line_edit_key(line, key, in.font);
    // The line is composed in band 1 and copied over the console line in one piece, which also
    // removes the caret.
    in.scratch.blit(0, fh, in.scratch, 0, 0, in.width, fh, true);
    in.scratch.text(in.x, fh, line.text);
    in.front.blit(0, in.y, in.scratch, 0, fh, in.width, fh, true);
    if (!goOn) return line.text;
  }
}
