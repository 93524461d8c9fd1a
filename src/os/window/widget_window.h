#pragma once
// Inside src/os only: a window of widgets drawn by Dear ImGui on SDL's software renderer (or the
// driver's renderer where a window has no software surface), for the modal dialogs and the
// message boxes.
#include <SDL2/SDL.h>

#include <memory>
#include <vector>

#include <imgui.h>

namespace os {

class WidgetWindow {
 public:
  // The font of the given family (fontconfig's substitute where it is missing) and size in
  // points; ImGui's own font when no face opens. Null when no window can be made at all.
  static std::unique_ptr<WidgetWindow> create(const char* face, int points);
  ~WidgetWindow();
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  // The font's dialog base units in pixels: the average character width and the cell height.
  int base_x() const { return baseX_; }
  int base_y() const { return baseY_; }
  ImVec2 text_size(const char* text) const;
  // Makes this window's ImGui context the current one (another window may have drawn since).
  void make_current() const;
  // Dialog units to pixels, as the platform scales them by the font.
  float du_x(int units) const { return static_cast<float>(units * baseX_ / 4); }
  float du_y(int units) const { return static_cast<float>(units * baseY_ / 8); }

  // Shows the window centred on the screen with this client size and title, in front, with the
  // keyboard focus. False when it cannot be made.
  [[nodiscard]] bool show(const char* title, int width, int height);

  // One frame: takes the window's events, then the caller draws into the window-sized ImGui
  // window between begin_frame and end_frame.
  void begin_frame();
  void end_frame();

  // What happened in the last begin_frame, for the caller to handle itself: the close box, the
  // keys kept from the widgets (Tab, Enter, Escape, Space, the arrows up and down) with their
  // modifiers, and the points of double clicks.
  bool close_requested = false;
  std::vector<SDL_Keysym> keys;
  std::vector<ImVec2> double_clicks;

 private:
  WidgetWindow() = default;
  ImGuiContext* context_ = nullptr;
  ImFont* font_ = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  uint32_t windowId_ = 0;
  bool backends_ = false;
  bool video_ = false;
  int baseX_ = 6, baseY_ = 13;
};

}  // namespace os
