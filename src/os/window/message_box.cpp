#include "os/window/message_box.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "os/process/ansi_text.h"
#include "os/process/end_requests.h"
#include "os/process/mmtimer.h"
#include "os/window/widget_window.h"

namespace os {
namespace {

std::atomic<MessageBoxAnswer> answerHook{nullptr};

constexpr int kMargin = 12;  // pixels round the text and the buttons
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonGap = 6;
constexpr int kIconSize = 32;

// A box that no window can show answers as without a display, and says so.
int32_t not_shown(const char* caption) {
  std::fprintf(stderr, "%s: the box cannot be shown (%s)\n", system_text(caption).c_str(),
               SDL_GetError());
  std::fflush(stderr);
  return IDOK;
}

// The box in a window of our own: the text, a warning sign where asked, OK (and Cancel) centred
// below. Enter answers OK; Escape and the close box answer Cancel, or OK when it is alone. The
// text is the program's, shown in UTF-8 (the window converts its caption itself).
int32_t widget_message_box(const char* text, const char* caption, bool okCancel, bool warning) {
  std::unique_ptr<WidgetWindow> w = WidgetWindow::create("MS Sans Serif", 8);
  if (!w) return not_shown(caption);
  const std::string shown = system_text(text);
  const ImVec2 extent = w->text_size(shown.c_str());
  const int icon = warning ? kIconSize + kMargin : 0;
  const int buttons = okCancel ? 2 * kButtonWidth + kButtonGap : kButtonWidth;
  const int textHeight = std::max(static_cast<int>(extent.y), warning ? kIconSize : 0);
  const int width = std::max(icon + static_cast<int>(extent.x), buttons) + 2 * kMargin;
  const int height = textHeight + kButtonHeight + 3 * kMargin;
  if (!w->show(caption, std::max(width, 160), height)) return not_shown(caption);
  const int32_t dismissed = okCancel ? IDCANCEL : IDOK;
  for (int32_t answer = 0;; sleep_ms(30)) {
    w->begin_frame();
    const float clientWidth = ImGui::GetIO().DisplaySize.x;
    if (warning) {
      ImDrawList* draw = ImGui::GetWindowDrawList();
      const float x = kMargin, y = kMargin, s = kIconSize;
      draw->AddTriangleFilled(ImVec2(x + s / 2, y), ImVec2(x + s, y + s), ImVec2(x, y + s),
                              IM_COL32(250, 200, 30, 255));
      draw->AddTriangle(ImVec2(x + s / 2, y), ImVec2(x + s, y + s), ImVec2(x, y + s),
                        IM_COL32(0, 0, 0, 255));
      draw->AddText(ImVec2(x + s / 2 - 2, y + s / 3), IM_COL32(0, 0, 0, 255), "!");
    }
    ImGui::SetCursorPos(
        ImVec2(static_cast<float>(kMargin + icon), kMargin + (textHeight - extent.y) / 2));
    ImGui::TextUnformatted(shown.c_str());
    ImGui::SetCursorPos(
        ImVec2((clientWidth - buttons) / 2, static_cast<float>(height - kMargin - kButtonHeight)));
    if (ImGui::Button("OK", ImVec2(kButtonWidth, kButtonHeight))) answer = IDOK;
    if (okCancel) {
      ImGui::SameLine(0, kButtonGap);
      if (ImGui::Button("Cancel", ImVec2(kButtonWidth, kButtonHeight))) answer = IDCANCEL;
    }
    w->end_frame();
    for (const SDL_Keysym& key : w->keys)
      if (!answer && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER))
        answer = IDOK;
      else if (!answer && key.sym == SDLK_ESCAPE)
        answer = dismissed;
    if (!answer && (w->close_requested || end_asked())) answer = dismissed;
    if (answer) return answer;
  }
}

}  // namespace

// A box would block a run without a display, or a CI run that nobody watches.
bool interactive_display() {
  const char* ci = std::getenv("CI");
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
  std::fprintf(stderr, "%s\n", system_text(text ? text : "").c_str());
  std::fflush(stderr);
  if (MessageBoxAnswer hook = answerHook.load()) return hook(text, caption, style);
  if (!interactive_display()) return IDOK;
  if (display_lost()) return 0;  // the box cannot show: the call fails, as without a window

  // Always our own box, never SDL's: SDL's X11 box waits in a process of its own that no end
  // request reaches, and shows only where the X server has fonts for it, so that machines
  // would differ in which box they show.
  return widget_message_box(text ? text : "", caption ? caption : "Error",
                            (style & 0xF) == MB_OKCANCEL, (style & 0xF0) == MB_ICONWARNING);
}

}  // namespace os
