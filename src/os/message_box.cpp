/*
 * Writes a message to standard error and, when someone can answer, also shows it in an SDL dialog
 * box. message_box always prints first. An answer installed through set_message_box_answer takes
 * precedence over everything else. Without an interactive display the call returns IDOK at once.
 * Otherwise the low bits of `style` choose between one OK button and an OK/Cancel pair, and
 * between a warning icon and an information icon.
 */
#include "os/message_box.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {
namespace {

// Null means no hook is installed; the atomic lets another thread install a hook while a box is in
// progress.
std::atomic<MessageBoxAnswer> answerHook{nullptr};

}  // namespace

// A box would block a run without a display, or a CI run that nobody watches.
bool interactive_display() {
  const char* ci = std::getenv("CI");
  // Any non-empty CI value counts as unattended except "false" and "0", so CI=true suppresses the
  // box and CI=0 does not.
  if (ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
    return false;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

void set_message_box_answer(MessageBoxAnswer answer) { answerHook = answer; }

int32_t message_box(HWND, const char* text, const char* caption, uint32_t style) {
  std::fprintf(stderr, "%s\n", text ? text : "");
  std::fflush(stderr);
  if (MessageBoxAnswer hook = answerHook.load()) return hook(text, caption, style);
  if (!interactive_display()) return IDOK;

  // Every button code other than MB_OKCANCEL gets a single OK button.
  const bool okCancel = (style & 0xF) == MB_OKCANCEL;
  SDL_MessageBoxButtonData buttons[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
  };
  // With only OK shown, Escape also picks it, so the box can always be dismissed from the
  // keyboard.
  if (!okCancel) buttons[0].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  SDL_MessageBoxData box{};
  box.flags = (style & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  box.title = caption ? caption : "Error";
  box.message = text ? text : "";
  box.numbuttons = okCancel ? 2 : 1;
  box.buttons = buttons;
  int pressed = okCancel ? IDCANCEL : IDOK;
  // If SDL cannot show the box, the call answers as an unattended run would.
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return IDOK;
  // A negative id, as for a box closed without pressing a button, becomes the safer choice: Cancel
  // when it exists, else OK.
  return pressed < 0 ? (okCancel ? IDCANCEL : IDOK) : pressed;
}

}  // namespace os
