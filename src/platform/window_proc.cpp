// PlatformRuntime: the window procedure's message path.
#include "os/window/interface.h"
#include "platform/device_calls.h"
#include "platform/platform_runtime.h"

namespace {

// The keyboard code of a key message: the 7-bit scan code, plus 0x80 for an extended key.
int32_t key_code(int32_t lParam) {
  const uint32_t l = static_cast<uint32_t>(lParam);
  // Bits 16 to 22 hold the scan code and bit 24 the extended flag: lParam 0x011C0001 gives 0x1C |
  // 0x80 = 0x9C.
  return static_cast<int32_t>(((l >> 16) & 0x7F) | ((l & (1u << 24)) ? 0x80 : 0));
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Key messages on the window-message input path.
void PlatformRuntime::keyInput(uint32_t message, int32_t lParam) {
  const bool pressed = message == os::WM_KEYDOWN || message == os::WM_SYSKEYDOWN;
  // Bit 30 is the previous key state, so a held key delivers only its first press; releases are
  // always delivered.
  if (pressed && (static_cast<uint32_t>(lParam) & (1u << 30))) return;  // auto-repeat
  const int32_t code = key_code(lParam);
  if (code == 0) return;
  if (pressed)
    device_calls().input->keyDown(input_, code);
  else
    device_calls().input->keyUp(input_, code);
}

int32_t PlatformRuntime::windowProc(os::HWND hwnd, uint32_t message, uint32_t wParam,
                                    int32_t lParam) {
  using namespace os;
  // During suspend or resume every message takes the default path, so no handler re-enters them.
  if (platformState.inTransition) return def_window_proc(hwnd, message, wParam, lParam);

  const bool fullScreen = platformState.displayMode == kFullScreen;
  // Whether window messages feed the keyboard and the mouse at this moment.
  const bool messageInput =
      input_ && !platformState.programSuspended && !(fullScreen && directInput_ != 0);

  switch (message) {
    case WM_ACTIVATE:
      if (fullScreen) {
        // In full screen, losing activation suspends a running program; the windowed modes only
        // reset the input state.
        if (!platformState.programSuspended && (wParam & 0xFFFF) == WA_INACTIVE) suspend();
      } else if (input_) {
        device_calls().input->reset(input_);
      }
      return 0;
    case WM_PAINT: {
      begin_paint(hwnd);
      refreshWindow();
      end_paint(hwnd);
      return def_window_proc(hwnd, message, wParam, lParam);
    }
    case WM_CLOSE:
      // With a close prompt set, only OK ends the program; without one, closing always posts the
      // end request that idle handles.
      if (!closePrompt_.empty()) {
        const int32_t answer =
            message_box(window_, closePrompt_.c_str(), title_.c_str(),
                        MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND | MB_TOPMOST);
        if (answer != IDOK) return 0;
      }
      (void)post_message(window_, kEndRequest, 0, 0);  // our own window, alive
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased while a display is open, so the window is not cleared
      // before refreshWindow draws it.
      if (platformState.displayMode != kNoDisplay) return 1;
      return def_window_proc(hwnd, message, wParam, lParam);
    case WM_ACTIVATEAPP:
      if (fullScreen) {
        // wParam 0 means the application lost activation; both this and WA_INACTIVE in WM_ACTIVATE
        // can suspend, and the programSuspended guard lets only the first one act.
        if (wParam == 0) {
          if (!platformState.programSuspended) suspend();
        } else if (platformState.programSuspended) {
          resume();
        }
      }
      return 0;
    case WM_SETCURSOR: {
      // Full screen always hides the pointer; otherwise it is hidden only when setPointerVisible
      // turned it off and the pointer is inside the client area, so a point at (-1, 5) keeps the
      // system cursor.
      bool hide = fullScreen;
      if (!fullScreen && pointerVisible_ == 0) {
        const Point p = screen_to_client(hwnd, cursor_pos());
        const Rect c = client_rect(hwnd);
        hide = p.x >= 0 && p.x < c.right && p.y >= 0 && p.y < c.bottom;
      }
      if (!hide) return def_window_proc(hwnd, message, wParam, lParam);
      set_no_cursor(true);
      return 1;
    }
    case WM_SYSKEYUP:
      if (wParam == VK_TAB || wParam == VK_ESCAPE) {
        // The release still reaches the input system, which saw the press: no key stays down.
        if (messageInput) keyInput(message, lParam);
        // Alt+Tab in full screen suspends at once, without waiting for the deactivation.
        if (wParam == VK_TAB && fullScreen && !platformState.programSuspended) suspend();
        return 0;
      }
      break;
    default: break;
  }

  // Everything from here handles input: with no input system, or while suspended, messages go to
  // the default procedure.
  if (!input_ || platformState.programSuspended)
    return def_window_proc(hwnd, message, wParam, lParam);
  // While DirectInput drives full screen, each message is a chance to reacquire the devices; a
  // failure switches input to window messages from the next message on.
  if (fullScreen && directInput_ != 0) {
    if (device_calls().input->acquire(input_))
      ++directInput_;
    else
      directInput_ = 0;
    return def_window_proc(hwnd, message, wParam, lParam);
  }

  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: keyInput(message, lParam); return 0;
    case WM_MOUSEMOVE: {
      const GraphicsDevice* g = graphics_;
      if (!g) return 0;
      if (fullScreen) {
        const Point p = cursor_pos();
        device_calls().input->mouseMove(input_, p.x, p.y);
        return 0;
      }
      // The coordinates are signed 16-bit halves, so a captured drag left of the window gives a
      // negative x, which is later clamped to 0.
      int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
      int32_t y = static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
      if (platformState.displayMode == kScaledWindow) {
        const Rect c = client_rect(hwnd);
        // A minimised window has no client area to scale from.
        if (c.right > 0) x = x * device_calls().graphics->width(g) / c.right;
        if (c.bottom > 0) y = y * device_calls().graphics->height(g) / c.bottom;
      }
      // Clamped to the display, so a width of 320 keeps x within 0..319.
      device_calls().input->mouseMove(input_, clamp(x, 0, device_calls().graphics->width(g) - 1),
                                      clamp(y, 0, device_calls().graphics->height(g) - 1));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Buttons are numbered 1 for left, 2 for right and 3 for middle; the capture keeps mouse
      // messages coming while a button is held outside the window.
      device_calls().input->mouseDown(input_, message == WM_LBUTTONDOWN   ? 1
                                              : message == WM_RBUTTONDOWN ? 2
                                                                          : 3);
      set_capture(window_);
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      device_calls().input->mouseUp(input_, message == WM_LBUTTONUP   ? 1
                                            : message == WM_RBUTTONUP ? 2
                                                                      : 3);
      // The capture is released only once no button remains down.
      if ((wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) release_capture();
      return 0;
    case WM_MOUSEWHEEL:
      // The high word of wParam is the signed wheel delta.
      device_calls().input->mouseWheel(input_, static_cast<int16_t>((wParam >> 16) & 0xFFFF));
      return 0;
    default: return def_window_proc(hwnd, message, wParam, lParam);
  }
}
