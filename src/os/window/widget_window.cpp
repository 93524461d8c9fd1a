#include "os/window/widget_window.h"

#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cfloat>
#include <string>

#include "os/process/ansi_text.h"
#include "os/process/end_requests.h"
#include "os/window/font_libraries.h"
#include "os/window/sdl_events.h"
#include "os/window/x_display.h"

namespace os {
namespace {

// The characters of code page 1252, the program's text: Latin-1 and the code page's others.
constexpr ImWchar kAnsiGlyphs[] = {
    0x0020, 0x00FF, 0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x0178, 0x017D, 0x017E, 0x0192, 0x0192,
    0x02C6, 0x02C6, 0x02DC, 0x02DC, 0x2013, 0x2014, 0x2018, 0x201A, 0x201C, 0x201E, 0x2020, 0x2022,
    0x2026, 0x2026, 0x2030, 0x2030, 0x2039, 0x203A, 0x20AC, 0x20AC, 0x2122, 0x2122, 0};

// The file of the face fontconfig picks for a family; empty when none.
std::string face_file(const char* family, int* index) {
  std::string path;
  const FontLibraries* fc = font_libraries();
  if (fc == nullptr || !fc->FcInit()) return path;
  FcPattern* pattern = fc->FcPatternCreate();
  if (!pattern) return path;
  fc->FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  fc->FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  fc->FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  fc->FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = fc->FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    if (fc->FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    fc->FcPatternGetInteger(match, FC_INDEX, 0, index);
    fc->FcPatternDestroy(match);
  }
  fc->FcPatternDestroy(pattern);
  return path;
}

// Keys the window's owner handles itself, as a dialog's keyboard interface does.
bool kept_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_TAB:
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_ESCAPE:
    case SDLK_SPACE:
    case SDLK_UP:
    case SDLK_DOWN: return true;
    default: return false;
  }
}

// The light grey face, dark text and white fields of the platform's dialogs.
void dialog_style() {
  ImGui::StyleColorsLight();
  ImGuiStyle& s = ImGui::GetStyle();
  s.WindowRounding = s.FrameRounding = s.PopupRounding = s.ScrollbarRounding = s.GrabRounding = 0;
  s.WindowBorderSize = 0;
  s.FrameBorderSize = 1;
  s.PopupBorderSize = 1;
  s.WindowPadding = ImVec2(0, 0);
  ImVec4* c = s.Colors;
  c[ImGuiCol_WindowBg] = ImVec4(0.83f, 0.82f, 0.78f, 1);
  c[ImGuiCol_Text] = ImVec4(0, 0, 0, 1);
  c[ImGuiCol_TextDisabled] = ImVec4(0.50f, 0.50f, 0.50f, 1);
  c[ImGuiCol_Border] = ImVec4(0.25f, 0.25f, 0.25f, 1);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = ImVec4(1, 1, 1, 1);
  c[ImGuiCol_PopupBg] = ImVec4(1, 1, 1, 1);
  c[ImGuiCol_Button] = ImVec4(0.88f, 0.87f, 0.84f, 1);
  c[ImGuiCol_ButtonHovered] = ImVec4(0.93f, 0.92f, 0.90f, 1);
  c[ImGuiCol_ButtonActive] = ImVec4(0.72f, 0.71f, 0.68f, 1);
  c[ImGuiCol_Header] = c[ImGuiCol_HeaderActive] = ImVec4(0.04f, 0.14f, 0.42f, 1);
  c[ImGuiCol_HeaderHovered] = ImVec4(0.80f, 0.85f, 0.95f, 1);
}

}  // namespace

std::unique_ptr<WidgetWindow> WidgetWindow::create(const char* face, int points) {
  std::unique_ptr<WidgetWindow> w(new WidgetWindow);
  // A lost display shows nothing more: SDL would go on into Xlib on the dead connection.
  if (display_lost() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  w->video_ = true;
  watch_x_display();
  w->context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(w->context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  dialog_style();

  // The em height of the size at 96 dots per inch; the cell is about 1.15 em high.
  const float em = static_cast<float>(points) * 96.0f / 72.0f;
  int index = 0;
  const std::string file = face_file(face, &index);
  ImFont* font = nullptr;
  if (!file.empty()) {
    ImFontConfig config;
    config.FontNo = index;
    font = io.Fonts->AddFontFromFileTTF(file.c_str(), em * 1.15f + 0.5f, &config, kAnsiGlyphs);
  }
  if (!font) font = io.Fonts->AddFontDefault();
  io.Fonts->Build();
  w->font_ = font;
  // The average width of the letters, rounded as the platform rounds it.
  const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const float width = font->CalcTextSizeA(font->FontSize, 1e9f, 0, letters).x;
  w->baseX_ = (static_cast<int>(width) / 26 + 1) / 2;
  w->baseY_ = static_cast<int>(font->FontSize + 0.5f);
  if (w->baseX_ < 1) w->baseX_ = 1;
  return w;
}

WidgetWindow::~WidgetWindow() {
  if (context_) {
    ImGui::SetCurrentContext(context_);
    if (backends_) {
      ImGui_ImplSDLRenderer_Shutdown();
      ImGui_ImplSDL2_Shutdown();
    }
    ImGui::DestroyContext(context_);
  }
  // A lost display would never answer the window's destruction: it is left to the process's end.
  const bool lost = display_lost();
  if (renderer_ && !lost) SDL_DestroyRenderer(renderer_);
  if (window_) {
    claim_sdl_window(windowId_, false);
    if (!lost) SDL_DestroyWindow(window_);
  }
  if (video_ && !lost) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WidgetWindow::make_current() const { ImGui::SetCurrentContext(context_); }

// Outside a frame ImGui has no current font: the window's own measures.
ImVec2 WidgetWindow::text_size(const char* text) const {
  make_current();
  return font_->CalcTextSizeA(font_->FontSize, FLT_MAX, 0, text);
}

bool WidgetWindow::show(const char* title, int width, int height) {
  ImGui::SetCurrentContext(context_);
  if (display_lost()) return false;
  window_ = SDL_CreateWindow(system_text(title).c_str(), SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_HIDDEN);
  if (!window_) return false;
  watch_x_window(window_);
  windowId_ = SDL_GetWindowID(window_);
  claim_sdl_window(windowId_, true);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  // A window that has no software surface (SDL's Wayland video with its framebuffer kept in
  // software) draws with the renderer its driver offers.
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_) return false;
  if (!ImGui_ImplSDL2_InitForSDLRenderer(window_) || !ImGui_ImplSDLRenderer_Init(renderer_))
    return false;
  backends_ = true;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
  return true;
}

void WidgetWindow::begin_frame() {
  ImGui::SetCurrentContext(context_);
  close_requested = false;
  keys.clear();
  double_clicks.clear();
  pump_sdl_events();
  SDL_Event e;
  while (take_widget_event(windowId_, e)) {
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
      close_requested = true;
      continue;
    }
    if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && kept_key(e.key.keysym.sym)) {
      if (e.type == SDL_KEYDOWN) keys.push_back(e.key.keysym);
      continue;
    }
    // A double click by the clicks SDL counts: two clicks may reach one frame together.
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT && e.button.clicks >= 2)
      double_clicks.emplace_back(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
    ImGui_ImplSDL2_ProcessEvent(&e);
  }
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("##widgets", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
}

void WidgetWindow::end_frame() {
  ImGui::SetCurrentContext(context_);
  ImGui::End();
  ImGui::Render();
  if (display_lost()) return;
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(bg.x * 255), static_cast<Uint8>(bg.y * 255),
                         static_cast<Uint8>(bg.z * 255), 255);
  SDL_RenderClear(renderer_);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(renderer_);
}

}  // namespace os
