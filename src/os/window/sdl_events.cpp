/*
 * Translates SDL2 input and window events into the window messages of the message layer, and
 * drives SDL windows by their ids. translate_sdl_event takes the window that sdl_event_window's id
 * was matched to, and fills at most two of the four slots. It builds key messages from
 * scan_code_of and virtual_key_of, and mouse messages from mouse_key_flags and pack_point. The
 * show, raise and title calls look the window up by id and do nothing once the display is lost.
 */
#include "os/window/sdl_events.h"

#include "os/process/ansi_text.h"
#include "os/process/end_requests.h"

namespace os {
namespace {

// Bit 8 of scan_code_of's result, which the key messages carry into bit 24 of their lParam.
constexpr uint32_t kExtended = 0x100;

// Only the left, right and middle buttons have flags here; any other pressed button adds nothing.
uint32_t mouse_key_flags(uint32_t buttons) {
  uint32_t f = 0;
  if (buttons & SDL_BUTTON_LMASK) f |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) f |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) f |= MK_MBUTTON;
  return f;
}

// y goes in the high 16 bits and x in the low 16. x is masked so a negative x cannot spill into y:
// x=-1, y=2 gives 0x0002FFFF.
int32_t pack_point(int32_t x, int32_t y) {
  return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) |
                              (static_cast<uint32_t>(x) & 0xFFFF));
}

}  // namespace

uint32_t scan_code_of(SDL_Scancode c) {
  // Letters follow the physical QWERTY positions of the platform's set-1 codes.
  static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= SDL_SCANCODE_A && c <= SDL_SCANCODE_Z) return letters[c - SDL_SCANCODE_A];
  // SDL orders the digit keys 1 to 9 and then 0, so this one range covers all ten: SDL_SCANCODE_3
  // gives 0x02+2 = 0x04, and SDL_SCANCODE_0 gives 0x0B.
  if (c >= SDL_SCANCODE_1 && c <= SDL_SCANCODE_0) return 0x02 + (c - SDL_SCANCODE_1);
  // Only F1 to F10 run on from 0x3B; F11 and F12 take 0x57 and 0x58 in the switch below.
  if (c >= SDL_SCANCODE_F1 && c <= SDL_SCANCODE_F10) return 0x3B + (c - SDL_SCANCODE_F1);
  switch (c) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    // Both keys report the same code, 0x2B.
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    // These keys share their low byte with a key above and differ only by kExtended: Right Ctrl
    // gives 0x11D where Left Ctrl gives 0x1D.
    case SDL_SCANCODE_KP_ENTER: return kExtended | 0x1C;
    case SDL_SCANCODE_RCTRL: return kExtended | 0x1D;
    case SDL_SCANCODE_KP_DIVIDE: return kExtended | 0x35;
    case SDL_SCANCODE_PRINTSCREEN: return kExtended | 0x37;
    case SDL_SCANCODE_RALT: return kExtended | 0x38;
    case SDL_SCANCODE_PAUSE: return kExtended | 0x45;
    case SDL_SCANCODE_HOME: return kExtended | 0x47;
    case SDL_SCANCODE_UP: return kExtended | 0x48;
    case SDL_SCANCODE_PAGEUP: return kExtended | 0x49;
    case SDL_SCANCODE_LEFT: return kExtended | 0x4B;
    case SDL_SCANCODE_RIGHT: return kExtended | 0x4D;
    case SDL_SCANCODE_END: return kExtended | 0x4F;
    case SDL_SCANCODE_DOWN: return kExtended | 0x50;
    case SDL_SCANCODE_PAGEDOWN: return kExtended | 0x51;
    case SDL_SCANCODE_INSERT: return kExtended | 0x52;
    case SDL_SCANCODE_DELETE: return kExtended | 0x53;
    case SDL_SCANCODE_LGUI: return kExtended | 0x5B;
    case SDL_SCANCODE_RGUI: return kExtended | 0x5C;
    case SDL_SCANCODE_APPLICATION: return kExtended | 0x5D;
    default: return 0;
  }
}

uint32_t virtual_key_of(SDL_Scancode c) {
  if (c >= SDL_SCANCODE_A && c <= SDL_SCANCODE_Z) return 'A' + (c - SDL_SCANCODE_A);
  // 0 is handled in the switch, because SDL puts it after 9 while '0' comes before '1'.
  if (c >= SDL_SCANCODE_1 && c <= SDL_SCANCODE_9) return '1' + (c - SDL_SCANCODE_1);
  // F1 to F12 run on from 0x70, so F10 gives 0x79, the value the system-key test below checks.
  if (c >= SDL_SCANCODE_F1 && c <= SDL_SCANCODE_F12) return 0x70 + (c - SDL_SCANCODE_F1);
  switch (c) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_BACKSPACE: return 0x08;
    case SDL_SCANCODE_TAB: return VK_TAB;
    // The main Return and the keypad Enter give the same code; only their scan codes tell them
    // apart.
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 0x0D;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return 0x10;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return 0x11;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return 0x12;
    case SDL_SCANCODE_PAUSE: return 0x13;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return 0x20;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_LEFT: return 0x25;
    case SDL_SCANCODE_UP: return 0x26;
    case SDL_SCANCODE_RIGHT: return 0x27;
    case SDL_SCANCODE_DOWN: return 0x28;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    default: return 0;
  }
}

// Events without a window, such as quit, give 0.
uint32_t sdl_event_window(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

int translate_sdl_event(const SDL_Event& e, HWND window, Msg out[4]) {
  int n = 0;
  // No path below calls this more than twice.
  auto put = [&](uint32_t m, uint32_t w, int32_t l) { out[n++] = {window, m, w, l}; };
  switch (e.type) {
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        // On gaining focus the application is activated before the window; on losing it the order
        // is reversed.
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          put(WM_ACTIVATEAPP, 1, 0);
          put(WM_ACTIVATE, WA_ACTIVE, 0);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          put(WM_ACTIVATE, WA_INACTIVE, 0);
          put(WM_ACTIVATEAPP, 0, 0);
          break;
        case SDL_WINDOWEVENT_CLOSE: put(WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_EXPOSED: put(WM_PAINT, 0, 0); break;
        default: break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      uint32_t sc = scan_code_of(e.key.keysym.scancode);
      bool down = e.type == SDL_KEYDOWN;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      // The bits are: repeat count 1, the scan code in bits 16-23, the extended flag in bit 24,
      // and Alt in bit 29. Right Ctrl down gives 0x011D0001.
      uint32_t l = 1 | ((sc & 0xFF) << 16) | ((sc & 0x100) ? 1u << 24 : 0) | (alt ? 1u << 29 : 0);
      // A release sets both the previous-state and transition bits (0xC0000000 added); an SDL
      // auto-repeat sets only the previous-state bit.
      if (!down)
        l |= (1u << 30) | (1u << 31);
      else if (e.key.repeat)
        l |= 1u << 30;
      uint32_t vk = virtual_key_of(e.key.keysym.scancode);
      bool sys = alt || vk == 0x12 || vk == 0x79;  // Alt held, Alt itself or F10
      put(down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), vk,
          static_cast<int32_t>(l));
      break;
    }
    case SDL_MOUSEMOTION:
      put(WM_MOUSEMOVE, mouse_key_flags(e.motion.state), pack_point(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      uint32_t m;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: m = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: m = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: m = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        // Buttons other than these three produce no message at all.
        default: return 0;
      }
      // SDL's button event carries no mask of held buttons, so the flags come from the mouse state
      // at translation time.
      put(m, mouse_key_flags(SDL_GetMouseState(nullptr, nullptr)),
          pack_point(e.button.x, e.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      // One wheel step is 120. y=-1 gives -120, which lands in the high word of wParam as 0xFF88.
      int32_t delta = e.wheel.y * 120;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
      uint32_t w = (static_cast<uint32_t>(delta) << 16) |
                   mouse_key_flags(SDL_GetMouseState(nullptr, nullptr));
      // The low word holds the button flags; lParam carries no point.
      put(WM_MOUSEWHEEL, w, 0);
      break;
    }
    default: break;
  }
  return n;
}

void show_sdl_window(uint32_t id, int32_t command) {
  // Once the display is lost, no SDL call is made for the window.
  SDL_Window* w = display_lost() ? nullptr : SDL_GetWindowFromID(id);
  if (!w) return;
  switch (command) {
    case SW_HIDE: SDL_HideWindow(w); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED: SDL_MinimizeWindow(w); break;
    // The window is shown, restored and raised; it is not given a maximized state.
    case SW_SHOWMAXIMIZED:
      SDL_ShowWindow(w);
      SDL_RestoreWindow(w);
      SDL_RaiseWindow(w);
      break;
    // Every other command, SW_SHOWNORMAL among them, only shows the window.
    default: SDL_ShowWindow(w); break;
  }
}

void raise_sdl_window(uint32_t id) {
  if (SDL_Window* w = display_lost() ? nullptr : SDL_GetWindowFromID(id)) SDL_RaiseWindow(w);
}

void set_sdl_window_title(uint32_t id, const char* title) {
  if (SDL_Window* w = display_lost() ? nullptr : SDL_GetWindowFromID(id))
    SDL_SetWindowTitle(w, system_text(title).c_str());
}

}  // namespace os
