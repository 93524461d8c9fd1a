#include "os/ddraw/ddraw_display.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "os/ddraw/ddraw_surface.h"
#include "os/ddraw/direct_draw.h"
#include "os/ddraw/display_state.h"
#include "os/process/ansi_text.h"
#include "os/process/end_requests.h"
#include "os/window/sdl_events.h"
#include "os/window/x_display.h"

namespace os {

// What the window layer's events call (set_display_hooks): defined below.
Point screen_from_desktop(Point desktop);
Point desktop_from_screen(Point screen);

namespace {
extern const DisplayHooks kDisplayHooks;

// Makes the object drive display `index`, in its desktop format.
void bind(DirectDraw& dd, int32_t index, const DisplaySpec& spec) {
  dd.display_ = index;
  if (dd.setDisplayFormat(spec.desktopFormat)) dd.desktopFormat_ = spec.desktopFormat;
  if (spec.height > 0) dd.desktopHeight_ = spec.height;
  dd.depthCaps_ = spec.depthCaps;
}

// Where the mode's picture lies on a target of this size (the mode's own rectangle for 0 x 0).
Rect picture_rect(const DirectDraw& dd, int32_t tw, int32_t th) {
  const int32_t mw = dd.modeWidth_, mh = dd.modeHeight_;
  if (tw <= 0 || th <= 0 || mw <= 0 || mh <= 0) return {0, 0, mw, mh};
  // The largest picture of the mode's shape that fits, centred.
  int64_t w = tw, h = th;
  if (int64_t{tw} * mh > int64_t{th} * mw)
    w = int64_t{mw} * th / mh;
  else
    h = int64_t{mh} * tw / mw;
  const int32_t x = static_cast<int32_t>((tw - w) / 2), y = static_cast<int32_t>((th - h) / 2);
  return {x, y, x + static_cast<int32_t>(w), y + static_cast<int32_t>(h)};
}

Surface* changed_front(DirectDraw& dd) {
  Surface* front = dd.primary_;
  if (front == nullptr || front->kind_ != Surface::kFlipPrimary || front->lost_) return nullptr;
  return front->changes_ != front->shownChanges_ ? front : nullptr;
}

// The desktop rectangle that shows the full-screen mode, and the mode's size; false without.
bool desktop_picture(Rect& picture, int32_t& mw, int32_t& mh) {
  DirectDraw* dd = display_layer().fullScreen;
  if (dd == nullptr) return false;
  mw = dd->modeWidth_;
  mh = dd->modeHeight_;
  SDL_Window* sw = shown_window(dd->window_);
  int x = 0, y = 0, w = mw, h = mh;
  if (sw != nullptr) {
    SDL_GetWindowPosition(sw, &x, &y);
    SDL_GetWindowSize(sw, &w, &h);
  }
  const Rect p = picture_rect(*dd, w, h);
  picture = {p.left + x, p.top + y, p.right + x, p.bottom + y};
  return true;
}

// SDL's video drivers that present a window's software surface themselves.
bool has_software_framebuffer(const char* driver) {
  for (const char* d : {"x11", "offscreen", "dummy"})
    if (driver != nullptr && std::strcmp(driver, d) == 0) return true;
  return false;
}

// Once the display is lost it offers nothing: SDL would go on into Xlib on the dead connection.
bool video() {
  if (display_lost()) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  // Joysticks follow the foreground rules of the input layer, not SDL's keyboard focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // The window shows a software frame: SDL's shared-memory framebuffer presents it without the
  // GL stack that SDL would otherwise load (and, without an accelerated driver, start a software
  // rasteriser for) to decide how to present. The SDL_FRAMEBUFFER_ACCELERATION environment
  // variable still decides where it is set.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    note_video_failure(SDL_GetError());
    return false;
  }
  // Where no display can be opened SDL falls back to a display in memory that nobody sees: a
  // program runs there only when that is asked for by name (as the tests do).
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const char* driver = SDL_GetCurrentVideoDriver();
  if ((asked == nullptr || *asked == 0) && driver &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    note_video_failure(nullptr);
    return false;
  }
  // Where SDL's video has no software window framebuffer (Wayland), a window's surface is SDL's
  // texture of a renderer; asked for before the first window surface is made, as SDL reads it
  // then (the environment variable still decides where it is set).
  if (!has_software_framebuffer(driver)) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
  watch_x_display();
  display_started();
  return true;
}

DDPixelFormat format_of_sdl(uint32_t f) {
  switch (SDL_BYTESPERPIXEL(f)) {
    case 2:
      return f == SDL_PIXELFORMAT_RGB555 || f == SDL_PIXELFORMAT_ARGB1555 ? pixel_format_xrgb1555()
                                                                          : pixel_format_rgb565();
    case 3: return pixel_format_rgb888();
    default: return pixel_format_xrgb8888();
  }
}

// Sizes a display of the period offered, added where SDL lists few of its own.
constexpr DisplayMode kUsualSizes[] = {
    {640, 480, 0},  {800, 600, 0},   {1024, 768, 0},  {1152, 864, 0},  {1280, 720, 0},
    {1280, 800, 0}, {1280, 960, 0},  {1280, 1024, 0}, {1366, 768, 0},  {1440, 900, 0},
    {1600, 900, 0}, {1600, 1200, 0}, {1680, 1050, 0}, {1920, 1080, 0}, {1920, 1200, 0},
};
constexpr size_t kFewSizes = 4;


// The GUID of display i: a fixed pattern with the index in its last byte.
constexpr GUID kDisplayGuid{
    0x4B564450, 0x4953, 0x5000, {0x4B, 0x56, 0x44, 0x49, 0x53, 0x50, 0x00, 0x00}};

GUID guid_of(int32_t index) {
  GUID g = kDisplayGuid;
  g.Data4[7] = static_cast<uint8_t>(index);
  return g;
}

int32_t index_of(const GUID& g) {
  GUID p = g;
  p.Data4[7] = 0;
  return std::memcmp(&p, &kDisplayGuid, sizeof p) == 0 ? g.Data4[7] : -1;
}

}  // namespace

DisplayLayer& display_layer() {
  // The window layer's events show and map the full-screen picture from the first display on.
  static DisplayLayer l = (set_display_hooks(&kDisplayHooks), DisplayLayer{});
  return l;
}

DDPixelFormat format_of_depth(int32_t depth) {
  switch (depth) {
    case 16: return pixel_format_rgb565();
    case 24: return pixel_format_rgb888();
    case 32: return pixel_format_xrgb8888();
    default: return DDPixelFormat{0, static_cast<uint32_t>(depth), 0, 0, 0, 0};  // palette
  }
}

// The SDL window that shows `window`; null without one, and once the display is lost.
SDL_Window* shown_window(HWND window) {
  const uint32_t id = window != 0 && !display_lost() ? bound_sdl_window(window) : 0;
  return id != 0 ? SDL_GetWindowFromID(id) : nullptr;
}

void ensure_sdl_window(HWND window) {
  if (window == 0 || bound_sdl_window(window) != 0 || !video()) return;
  const Rect c = client_rect(window);
  const Point at = client_to_screen(window, {0, 0});
  SDL_Window* w =
      SDL_CreateWindow(system_text(window_title(window)).c_str(), at.x, at.y,
                       c.right > 0 ? c.right : 1, c.bottom > 0 ? c.bottom : 1, SDL_WINDOW_HIDDEN);
  if (w == nullptr) return;
  watch_x_window(w);
  bind_sdl_window(window, SDL_GetWindowID(w));
}

// The surface that shows a picture in the window; null where SDL can make none, which is said
// once on standard error.
SDL_Surface* picture_target(SDL_Window* sw) {
  SDL_Surface* s = SDL_GetWindowSurface(sw);
  if (s == nullptr && !display_lost() && !display_layer().toldNoSurface) {
    display_layer().toldNoSurface = true;
    std::fprintf(stderr, "The window cannot show the picture: %s\n", SDL_GetError());
  }
  return s;
}

// Copies the s block of src onto the target, scaled to d, converting the pixel format.
void show_picture(SDL_Surface* target, uint8_t* pixels, int32_t width, int32_t height,
                  int32_t pitch, const DDPixelFormat& f, const Rect& s, SDL_Rect d) {
  if (f.rBitMask == 0 && f.gBitMask == 0 && f.bBitMask == 0) return;  // palette: nothing to show
  SDL_Surface* from =
      SDL_CreateRGBSurfaceFrom(pixels, width, height, static_cast<int>(f.rgbBitCount), pitch,
                               f.rBitMask, f.gBitMask, f.bBitMask, 0);
  if (from == nullptr) return;
  SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
  SDL_Rect sr{s.left, s.top, s.right - s.left, s.bottom - s.top};
  SDL_BlitScaled(from, &sr, target, &d);
  SDL_FreeSurface(from);
}

// ---- the displays ----------------------------------------------------------------------------

std::vector<DisplaySpec> sdl_displays() {
  std::vector<DisplaySpec> out;
  if (!video()) return out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode desk{};
    if (SDL_GetDesktopDisplayMode(i, &desk) != 0) continue;
    DisplaySpec d;
    const char* name = SDL_GetDisplayName(i);
    d.name = name ? name : "Display";
    d.width = desk.w;
    d.height = desk.h;
    d.desktopFormat = format_of_sdl(desk.format);
    std::set<std::pair<int32_t, int32_t>> sizes;
    for (int m = 0, count = SDL_GetNumDisplayModes(i); m < count; ++m) {
      SDL_DisplayMode mode{};
      if (SDL_GetDisplayMode(i, m, &mode) == 0 && mode.w > 0 && mode.h > 0)
        sizes.insert({mode.w, mode.h});
    }
    if (desk.w > 0 && desk.h > 0) sizes.insert({desk.w, desk.h});
    if (sizes.size() < kFewSizes)
      for (const DisplayMode& u : kUsualSizes)
        if (u.width <= desk.w && u.height <= desk.h) sizes.insert({u.width, u.height});
    for (const auto& [w, h] : sizes)
      for (int32_t depth : {16, 24, 32}) d.modes.push_back({w, h, depth});
    out.push_back(std::move(d));
  }
  return out;
}

// ---- drivers ---------------------------------------------------------------------------------

HRESULT DirectDrawEnumerateEx(DDEnumCallbackEx callback, void* context, uint32_t flags) {
  if (callback == nullptr) return DDERR_INVALIDPARAMS;
  const std::vector<DisplaySpec> specs = display_specs();
  if (specs.empty()) return DD_OK;
  if (callback(nullptr, "Primary Display Driver", "display", context, nullptr) == DDENUMRET_CANCEL)
    return DD_OK;
  if ((flags & DDENUM_ATTACHEDSECONDARYDEVICES) == 0) return DD_OK;
  for (size_t i = 0; i < specs.size(); ++i) {
    const GUID g = guid_of(static_cast<int32_t>(i));
    const std::string name = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    if (callback(&g, specs[i].name.c_str(), name.c_str(), context,
                 reinterpret_cast<void*>(i + 1)) == DDENUMRET_CANCEL)
      break;
  }
  return DD_OK;
}

HRESULT DirectDrawCreateEx(const GUID* guid, DirectDraw** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  const std::vector<DisplaySpec> specs = display_specs();
  const int32_t index = guid == nullptr ? 0 : index_of(*guid);
  if (index < 0 || static_cast<size_t>(index) >= specs.size()) return DDERR_INVALIDDIRECTDRAWGUID;
  DirectDraw* dd = DirectDraw::create();
  bind(*dd, index, specs[index]);
  *out = dd;
  return DD_OK;
}

int32_t get_system_metrics(int32_t index) {
  int32_t w = 0, h = 0;
  if (DirectDraw* dd = display_layer().fullScreen) {
    const Rect mode = picture_rect(*dd, 0, 0);
    w = mode.right;
    h = mode.bottom;
  } else {
    const std::vector<DisplaySpec> specs = display_specs();
    if (!specs.empty()) w = specs[0].width, h = specs[0].height;
  }
  return index == SM_CXSCREEN ? w : index == SM_CYSCREEN ? h : 0;
}

// ---- the full-screen picture -----------------------------------------------------------------

void present_front(DirectDraw& dd) {
  Surface* front = dd.primary_;
  if (front == nullptr || front->kind_ != Surface::kFlipPrimary) return;
  front->shownChanges_ = front->changes_;
  SDL_Window* sw = shown_window(dd.window_);
  SDL_Surface* target = sw != nullptr ? picture_target(sw) : nullptr;
  if (target == nullptr || display_lost()) return;
  const Rect p = picture_rect(dd, target->w, target->h);
  // Black bars where the picture's shape leaves the desktop uncovered.
  const SDL_Rect bars[4] = {{0, 0, target->w, p.top},
                            {0, p.bottom, target->w, target->h - p.bottom},
                            {0, p.top, p.left, p.bottom - p.top},
                            {p.right, p.top, target->w - p.right, p.bottom - p.top}};
  for (const SDL_Rect& b : bars)
    if (b.w > 0 && b.h > 0) SDL_FillRect(target, &b, SDL_MapRGB(target->format, 0, 0, 0));
  show_picture(target, front->pixels_, front->width_, front->height_, front->pitch_, front->format_,
               {0, 0, front->width_, front->height_},
               {p.left, p.top, p.right - p.left, p.bottom - p.top});
  SDL_UpdateWindowSurface(sw);
}

void present_changed_display() {
  DirectDraw* dd = display_layer().fullScreen;
  if (dd != nullptr && changed_front(*dd) != nullptr) present_front(*dd);
}

Point screen_from_desktop(Point desktop) {
  Rect p;
  int32_t mw = 0, mh = 0;
  if (!desktop_picture(p, mw, mh) || p.right <= p.left || p.bottom <= p.top) return desktop;
  const int64_t x = int64_t{desktop.x - p.left} * mw / (p.right - p.left);
  const int64_t y = int64_t{desktop.y - p.top} * mh / (p.bottom - p.top);
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

Point desktop_from_screen(Point screen) {
  Rect p;
  int32_t mw = 0, mh = 0;
  if (!desktop_picture(p, mw, mh) || mw <= 0 || mh <= 0) return screen;
  const int64_t x = p.left + int64_t{screen.x} * (p.right - p.left) / mw;
  const int64_t y = p.top + int64_t{screen.y} * (p.bottom - p.top) / mh;
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

namespace {
const DisplayHooks kDisplayHooks{present_changed_display, screen_from_desktop, desktop_from_screen};
}  // namespace

}  // namespace os
