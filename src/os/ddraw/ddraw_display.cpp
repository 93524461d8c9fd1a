#include "os/ddraw/ddraw_display.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "os/process/ansi_text.h"
#include "os/process/end_requests.h"
#include "os/window/sdl_events.h"
#include "os/window/x_display.h"

namespace os {

// The free functions of the layer reach the classes' display state through here.
struct DisplayAccess {
  static void present_front(DirectDraw& dd);
  static Surface* changed_front(DirectDraw& dd);
  // Where the mode's picture lies on a target of this size (the mode's own rectangle for 0 x 0).
  static Rect picture_rect(const DirectDraw& dd, int32_t targetWidth, int32_t targetHeight);
  // The desktop rectangle that shows the full-screen mode, and the mode's size; false without.
  static bool desktop_picture(Rect& picture, int32_t& modeWidth, int32_t& modeHeight);
  // Makes the object drive display `index`, in its desktop format.
  static void bind(DirectDraw& dd, int32_t index, const DisplaySpec& spec);
};

void DisplayAccess::bind(DirectDraw& dd, int32_t index, const DisplaySpec& spec) {
  dd.display_ = index;
  if (dd.setDisplayFormat(spec.desktopFormat)) dd.desktopFormat_ = spec.desktopFormat;
  if (spec.height > 0) dd.desktopHeight_ = spec.height;
}

// What the window layer's events call (set_display_hooks): defined below.
void present_changed_display();
Point screen_from_desktop(Point desktop);
Point desktop_from_screen(Point screen);

namespace {

struct DepthCaps {
  uint32_t caps, caps2, ckeyCaps;
};
constexpr DepthCaps kEveryCap{DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL,
                              DDCAPS2_WIDESURFACES, DDCKEYCAPS_SRCBLT};

struct Layer {
  std::optional<std::vector<DisplaySpec>> given;
  std::map<int32_t, DepthCaps> depthCaps;
  DirectDraw* fullScreen = nullptr;  // the object whose display mode is set; not a reference
  bool toldNoSurface = false;        // a window without a surface is reported once
};

extern const DisplayHooks kDisplayHooks;

Layer& layer() {
  // The window layer's events show and map the full-screen picture from the first display on.
  static Layer l = (set_display_hooks(&kDisplayHooks), Layer{});
  return l;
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

DDPixelFormat format_of_depth(int32_t depth) {
  switch (depth) {
    case 16: return pixel_format_rgb565();
    case 24: return pixel_format_rgb888();
    case 32: return pixel_format_xrgb8888();
    default: return DDPixelFormat{0, static_cast<uint32_t>(depth), 0, 0, 0, 0};  // palette
  }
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
  if (s == nullptr && !display_lost() && !layer().toldNoSurface) {
    layer().toldNoSurface = true;
    std::fprintf(stderr, "The window cannot show the picture: %s\n", SDL_GetError());
  }
  return s;
}

// Copies the s block of src onto the target, scaled to d, converting the pixel format.
void show(SDL_Surface* target, uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
          const DDPixelFormat& f, const Rect& s, SDL_Rect d) {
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

// The raster of a display `height` lines high: a vertical blank of about a tenth after them,
// as a 480-line display has 45 blank lines of 525.
constexpr int64_t kFrameNs = 1'000'000'000 / 60;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t total_lines(int32_t height) {
  return height + std::max<int64_t>(1, int64_t{height} * 3 / 32);
}

// When, in a frame, the vertical blank of a display `height` lines high begins.
int64_t blank_start_ns(int32_t height) {
  return (kFrameNs * height + total_lines(height) - 1) / total_lines(height);
}

// The time on the raster's own clock. Where the raster stands against the program is the
// display's affair; it starts at the first look, one line before a vertical blank, so that a
// program's first wait for a blank (its first Flip) costs no frame.
int64_t raster_ns(int32_t height) {
  static std::atomic<int64_t> origin{std::numeric_limits<int64_t>::min()};
  const int64_t now = now_ns();
  int64_t o = origin.load(std::memory_order_relaxed);
  if (o == std::numeric_limits<int64_t>::min()) {
    const int64_t first = now - (blank_start_ns(height) - kFrameNs / total_lines(height));
    if (origin.compare_exchange_strong(o, first)) o = first;
  }
  return now - o;
}

int64_t line_at(int64_t ns, int32_t height) {
  return (ns % kFrameNs) * total_lines(height) / kFrameNs;
}

int32_t raster_height(int32_t modeHeight, bool modeSet, int32_t desktopHeight) {
  return modeSet ? modeHeight : desktopHeight;
}

}  // namespace

// ---- the layer's settings --------------------------------------------------------------------

std::vector<DisplaySpec> display_specs() {
  if (layer().given) return *layer().given;
  return sdl_displays();
}

void use_displays(std::optional<std::vector<DisplaySpec>> displays) {
  layer().given = std::move(displays);
}

void set_depth_caps(int32_t depth, uint32_t caps, uint32_t caps2, uint32_t ckeyCaps) {
  layer().depthCaps[depth] = {caps, caps2, ckeyCaps};
}

void reset_display_caps() { layer().depthCaps.clear(); }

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
  DisplayAccess::bind(*dd, index, specs[index]);
  *out = dd;
  return DD_OK;
}

int32_t get_system_metrics(int32_t index) {
  int32_t w = 0, h = 0;
  if (DirectDraw* dd = layer().fullScreen) {
    const Rect mode = DisplayAccess::picture_rect(*dd, 0, 0);
    w = mode.right;
    h = mode.bottom;
  } else {
    const std::vector<DisplaySpec> specs = display_specs();
    if (!specs.empty()) w = specs[0].width, h = specs[0].height;
  }
  return index == SM_CXSCREEN ? w : index == SM_CYSCREEN ? h : 0;
}

// ---- DirectDraw: levels, modes, capabilities -----------------------------------------------

HRESULT DirectDraw::setCooperativeLevel(HWND window, uint32_t flags) {
  const uint32_t exclusive = DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE;
  const uint32_t level = flags & ~DDSCL_ALLOWREBOOT;
  if (level != DDSCL_NORMAL && level != exclusive) return DDERR_INVALIDPARAMS;
  if (level == exclusive && window == 0) return DDERR_INVALIDPARAMS;
  if (level != exclusive) (void)restoreDisplayMode();  // never fails: nothing to do without a mode
  window_ = window;
  level_ = flags;
  ensure_sdl_window(window);
  return DD_OK;
}

HRESULT DirectDraw::setDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t,
                                   uint32_t) {
  if ((level_ & DDSCL_EXCLUSIVE) == 0) return DDERR_NOEXCLUSIVEMODE;
  const std::vector<DisplaySpec> specs = display_specs();
  if (static_cast<size_t>(display_) >= specs.size()) return DDERR_INVALIDMODE;
  const auto& modes = specs[display_].modes;
  const bool listed = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
    return static_cast<uint32_t>(m.width) == width && static_cast<uint32_t>(m.height) == height &&
           static_cast<uint32_t>(m.depth) == bpp;
  });
  if (!listed || (bpp != 16 && bpp != 24 && bpp != 32)) return DDERR_INVALIDMODE;
  if (layer().fullScreen != nullptr && layer().fullScreen != this)
    (void)layer().fullScreen->restoreDisplayMode();  // never fails
  if (primary_ != nullptr && modeSet_)
    primary_->lost_ = true;  // the chain was made for the old mode
  modeSet_ = true;
  modeWidth_ = static_cast<int32_t>(width);
  modeHeight_ = static_cast<int32_t>(height);
  modeDepth_ = static_cast<int32_t>(bpp);
  displayFormat_ = format_of_depth(modeDepth_);
  layer().fullScreen = this;
  set_window_fullscreen(window_, true, modeWidth_, modeHeight_);
  return DD_OK;
}

HRESULT DirectDraw::restoreDisplayMode() {
  if (!modeSet_) return DD_OK;
  modeSet_ = false;
  displayFormat_ = desktopFormat_;
  if (layer().fullScreen == this) layer().fullScreen = nullptr;
  if (primary_ != nullptr && primary_->kind_ == Surface::kFlipPrimary) primary_->lost_ = true;
  set_window_fullscreen(window_, false, 0, 0);
  return DD_OK;
}

HRESULT DirectDraw::restoreAllSurfaces() {
  if (primary_ != nullptr && (primary_->kind_ != Surface::kFlipPrimary || modeSet_))
    primary_->lost_ = false;
  return DD_OK;
}

HRESULT DirectDraw::getCaps(DDCaps* caps) const {
  if (caps == nullptr) return DDERR_INVALIDPARAMS;
  const int32_t depth = modeSet_ ? modeDepth_ : static_cast<int32_t>(displayFormat_.rgbBitCount);
  const auto given = layer().depthCaps.find(depth);
  const DepthCaps c = given != layer().depthCaps.end() ? given->second : kEveryCap;
  caps->caps = c.caps;
  caps->caps2 = c.caps2;
  caps->ckeyCaps = c.ckeyCaps;
  caps->vidMemTotal = vidMemTotal_;
  caps->vidMemFree = vidMemTotal_ - vidMemUsed_;
  return DD_OK;
}

HRESULT DirectDraw::enumDisplayModes(uint32_t, const DDSurfaceDesc* filter, void* context,
                                     EnumModesCallback callback) {
  if (callback == nullptr) return DDERR_INVALIDPARAMS;
  const std::vector<DisplaySpec> specs = display_specs();
  if (static_cast<size_t>(display_) >= specs.size()) return DD_OK;
  for (const DisplayMode& m : specs[display_].modes) {
    DDSurfaceDesc d{};
    d.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d.width = static_cast<uint32_t>(m.width);
    d.height = static_cast<uint32_t>(m.height);
    d.pitch = m.width * (m.depth / 8);
    d.pixelFormat = format_of_depth(m.depth);
    if (filter != nullptr && (((filter->flags & DDSD_WIDTH) != 0 && filter->width != d.width) ||
                              ((filter->flags & DDSD_HEIGHT) != 0 && filter->height != d.height)))
      continue;
    if (callback(&d, context) == 0) break;
  }
  return DD_OK;
}

HRESULT DirectDraw::createClipper(uint32_t flags, Clipper** out) {
  if (out == nullptr || flags != 0) return DDERR_INVALIDPARAMS;
  *out = new Clipper();
  return DD_OK;
}

// ---- the raster ----------------------------------------------------------------------------

HRESULT DirectDraw::waitForVerticalBlank(uint32_t flags, void* event) {
  if (event != nullptr || (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND))
    return DDERR_UNSUPPORTED;
  const int32_t h = raster_height(modeHeight_, modeSet_, desktopHeight_);
  const int64_t now = raster_ns(h);
  const int64_t frameStart = now - now % kFrameNs;
  int64_t target =
      flags == DDWAITVB_BLOCKBEGIN ? frameStart + blank_start_ns(h) : frameStart + kFrameNs;
  if (target <= now) target += kFrameNs;
  std::this_thread::sleep_for(std::chrono::nanoseconds(target - now));
  present_changed_display();
  return DD_OK;
}

HRESULT DirectDraw::getVerticalBlankStatus(int32_t* inVerticalBlank) const {
  if (inVerticalBlank == nullptr) return DDERR_INVALIDPARAMS;
  const int32_t h = raster_height(modeHeight_, modeSet_, desktopHeight_);
  *inVerticalBlank = line_at(raster_ns(h), h) >= h ? 1 : 0;
  return DD_OK;
}

HRESULT DirectDraw::getScanLine(uint32_t* line) const {
  if (line == nullptr) return DDERR_INVALIDPARAMS;
  const int32_t h = raster_height(modeHeight_, modeSet_, desktopHeight_);
  const int64_t at = line_at(raster_ns(h), h);
  if (at >= h) return DDERR_VERTICALBLANKINPROGRESS;
  *line = static_cast<uint32_t>(at);
  return DD_OK;
}

// ---- primary surfaces ------------------------------------------------------------------------

HRESULT DirectDraw::createPrimary(const DDSurfaceDesc& desc, Surface** out) {
  if (primary_ != nullptr) return DDERR_PRIMARYSURFACEALREADYEXISTS;
  if (level_ == 0) return DDERR_NOCOOPERATIVELEVELSET;
  const bool chain = (desc.caps & DDSCAPS_FLIP) != 0;
  if (!chain) {
    // The desktop as the window shows it: nothing of its own to lock, a target of blits.
    if ((level_ & DDSCL_EXCLUSIVE) != 0) return DDERR_UNSUPPORTED;
    const std::vector<DisplaySpec> specs = display_specs();
    auto* s = new Surface();
    s->owner_ = this;
    addRef();
    s->kind_ = Surface::kWindowPrimary;
    if (static_cast<size_t>(display_) < specs.size()) {
      s->width_ = specs[display_].width;
      s->height_ = specs[display_].height;
    }
    s->format_ = displayFormat_;
    s->bytesPerPixel_ = static_cast<int32_t>(displayFormat_.rgbBitCount / 8);
    s->caps_ = DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
    primary_ = s;
    *out = s;
    return DD_OK;
  }
  const uint32_t complex = DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  if ((desc.caps & complex) != complex || (desc.flags & DDSD_BACKBUFFERCOUNT) == 0 ||
      desc.backBufferCount != 1)
    return DDERR_INVALIDPARAMS;
  if ((level_ & DDSCL_EXCLUSIVE) == 0) return DDERR_NOEXCLUSIVEMODE;
  if (!modeSet_) return DDERR_INVALIDMODE;
  DDSurfaceDesc plain{};
  plain.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  plain.width = static_cast<uint32_t>(modeWidth_);
  plain.height = static_cast<uint32_t>(modeHeight_);
  plain.caps = DDSCAPS_VIDEOMEMORY | (desc.caps & DDSCAPS_3DDEVICE);
  Surface* front = nullptr;
  Surface* back = nullptr;
  HRESULT hr = makeSurface(plain, &front, true);
  if (hr != DD_OK) return hr;
  hr = makeSurface(plain, &back, true);
  if (hr != DD_OK) {
    front->release();
    return hr;
  }
  const uint32_t place = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | (desc.caps & DDSCAPS_3DDEVICE);
  front->kind_ = Surface::kFlipPrimary;
  front->caps_ = DDSCAPS_PRIMARYSURFACE | complex | place;
  back->kind_ = Surface::kBackBuffer;
  back->caps_ = DDSCAPS_BACKBUFFER | complex | place;
  front->attached_ = back;
  primary_ = front;
  *out = front;
  return DD_OK;
}

uint32_t Clipper::release() {
  const uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Clipper::setHWnd(uint32_t flags, HWND window) {
  if (flags != 0) return DDERR_INVALIDPARAMS;
  window_ = window;
  return DD_OK;
}

HRESULT Surface::setClipper(Clipper* clipper) {
  if (clipper != nullptr) clipper->addRef();
  if (clipper_ != nullptr) clipper_->release();
  clipper_ = clipper;
  return DD_OK;
}

HRESULT Surface::getAttachedSurface(uint32_t caps, Surface** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (caps != DDSCAPS_BACKBUFFER || attached_ == nullptr) return DDERR_NOTFOUND;
  attached_->addRef();
  *out = attached_;
  return DD_OK;
}

HRESULT Surface::flip(Surface* target, uint32_t flags) {
  if (kind_ != kFlipPrimary) return DDERR_NOTFLIPPABLE;
  if (target != nullptr && target != attached_) return DDERR_INVALIDPARAMS;
  if (lost_) return DDERR_SURFACELOST;
  if (lockDepth_ != 0 || attached_->lockDepth_ != 0) return DDERR_SURFACEBUSY;
  if ((flags & DDFLIP_NOVSYNC) == 0)
    (void)owner_->waitForVerticalBlank(DDWAITVB_BLOCKBEGIN);  // a failed wait flips at once
  std::swap(pixels_, attached_->pixels_);
  std::swap(untouched_, attached_->untouched_);
  std::swap(changes_, attached_->changes_);
  DisplayAccess::present_front(*owner_);
  return DD_OK;
}

HRESULT Surface::presentInWindow(const Rect* dstRect, Surface* src, const Rect* srcRect) {
  if (dstRect == nullptr || src == nullptr || src->pixels_ == nullptr) return DDERR_INVALIDPARAMS;
  const Rect whole{0, 0, src->width_, src->height_};
  const Rect s = srcRect != nullptr ? *srcRect : whole;
  if (s.left < 0 || s.top < 0 || s.right > src->width_ || s.bottom > src->height_ ||
      s.right <= s.left || s.bottom <= s.top || dstRect->right <= dstRect->left ||
      dstRect->bottom <= dstRect->top)
    return DDERR_INVALIDRECT;
  const HWND window = clipper_ != nullptr ? clipper_->window() : owner_->window_;
  if (display_lost()) return DDERR_SURFACELOST;
  SDL_Window* sw = shown_window(window);
  if (sw == nullptr) return DD_OK;  // no window on the screen: nothing is visible
  SDL_Surface* target = picture_target(sw);
  if (target == nullptr || display_lost()) return DDERR_SURFACELOST;
  const Point origin = client_to_screen(window, {0, 0});
  const SDL_Rect d{dstRect->left - origin.x, dstRect->top - origin.y,
                   dstRect->right - dstRect->left, dstRect->bottom - dstRect->top};
  show(target, src->pixels_, src->width_, src->height_, src->pitch_, src->format_, s, d);
  SDL_UpdateWindowSurface(sw);
  return DD_OK;
}

uint32_t window_pixel(HWND window, Point client) {
  SDL_Window* sw = shown_window(window);
  SDL_Surface* s = sw != nullptr ? SDL_GetWindowSurface(sw) : nullptr;
  if (s == nullptr || client.x < 0 || client.y < 0 || client.x >= s->w || client.y >= s->h)
    return 0;
  const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + client.y * s->pitch +
                     client.x * s->format->BytesPerPixel;
  uint32_t raw = 0;
  std::memcpy(&raw, p, s->format->BytesPerPixel);
  uint8_t r, g, b;
  SDL_GetRGB(raw, s->format, &r, &g, &b);
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// ---- the full-screen picture -----------------------------------------------------------------

Rect DisplayAccess::picture_rect(const DirectDraw& dd, int32_t tw, int32_t th) {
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

void DisplayAccess::present_front(DirectDraw& dd) {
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
  show(target, front->pixels_, front->width_, front->height_, front->pitch_, front->format_,
       {0, 0, front->width_, front->height_}, {p.left, p.top, p.right - p.left, p.bottom - p.top});
  SDL_UpdateWindowSurface(sw);
}

Surface* DisplayAccess::changed_front(DirectDraw& dd) {
  Surface* front = dd.primary_;
  if (front == nullptr || front->kind_ != Surface::kFlipPrimary || front->lost_) return nullptr;
  return front->changes_ != front->shownChanges_ ? front : nullptr;
}

void present_changed_display() {
  DirectDraw* dd = layer().fullScreen;
  if (dd != nullptr && DisplayAccess::changed_front(*dd) != nullptr)
    DisplayAccess::present_front(*dd);
}

bool DisplayAccess::desktop_picture(Rect& picture, int32_t& mw, int32_t& mh) {
  DirectDraw* dd = layer().fullScreen;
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

Point screen_from_desktop(Point desktop) {
  Rect p;
  int32_t mw = 0, mh = 0;
  if (!DisplayAccess::desktop_picture(p, mw, mh) || p.right <= p.left || p.bottom <= p.top)
    return desktop;
  const int64_t x = int64_t{desktop.x - p.left} * mw / (p.right - p.left);
  const int64_t y = int64_t{desktop.y - p.top} * mh / (p.bottom - p.top);
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

Point desktop_from_screen(Point screen) {
  Rect p;
  int32_t mw = 0, mh = 0;
  if (!DisplayAccess::desktop_picture(p, mw, mh) || mw <= 0 || mh <= 0) return screen;
  const int64_t x = p.left + int64_t{screen.x} * (p.right - p.left) / mw;
  const int64_t y = p.top + int64_t{screen.y} * (p.bottom - p.top) / mh;
  return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

namespace {
const DisplayHooks kDisplayHooks{present_changed_display, screen_from_desktop, desktop_from_screen};
}  // namespace

}  // namespace os
