// PlatformRuntime: the display modes, flip, the window refresh and its timer, pointer and drivers.
#include "platform/display_modes.h"

#include <string>

#include "os/ddraw/interface.h"
#include "os/process/interface.h"
#include "platform/device_calls.h"
#include "platform/platform_runtime.h"

namespace {

constexpr uint32_t kScaledWindowStyle = os::WS_VISIBLE | os::WS_OVERLAPPEDWINDOW;  // 0x10CF0000
constexpr uint32_t kWindowStyle =
    os::WS_VISIBLE | os::WS_CAPTION | os::WS_SYSMENU | os::WS_MINIMIZEBOX;  // 0x10CA0000
constexpr uint32_t kFullScreenStyle = os::WS_POPUP | os::WS_VISIBLE;        // 0x90000000
// Applied after each style change so the new frame takes effect while position, size and stacking
// order stay as they are.
constexpr uint32_t kFrameChanged =
    os::SWP_NOSIZE | os::SWP_NOMOVE | os::SWP_NOZORDER | os::SWP_FRAMECHANGED;

// Keeps each listed mode of 16, 24 or 32 bits per pixel, in listing order, and returns 1 for every
// mode so the listing runs to its end.
int32_t enum_gfx_mode_proc(const os::DDSurfaceDesc* mode, void* context) {
  const uint32_t bits = mode->pixelFormat.rgbBitCount;
  if (bits == 16 || bits == 24 || bits == 32)
    static_cast<GfxDriver*>(context)->modes.push_back(*mode);
  return 1;
}

// Called once per driver found. The driver joins the list before its modes are listed, and d stays
// valid because the vector moves only the unique_ptr, not the GfxDriver. A driver whose DirectDraw
// object cannot be made cancels the whole listing, so no later driver is listed; dd is released on
// return.
int32_t enum_gfx_driver_proc(const os::GUID* guid, const char* description, const char*,
                             void* context, void*) {
  Ref<os::DirectDraw> dd;
  if (os::DirectDrawCreateEx(guid, dd.out()) != os::DD_OK) return os::DDENUMRET_CANCEL;
  auto driver = std::make_unique<GfxDriver>();
  // A null GUID stays null, so the later DirectDrawCreateEx for this driver gets the same null the
  // listing gave.
  if (guid != nullptr) driver->guid = std::make_unique<os::GUID>(*guid);
  driver->description = description != nullptr ? description : "";
  GfxDriver* d = driver.get();
  static_cast<std::vector<std::unique_ptr<GfxDriver>>*>(context)->push_back(std::move(driver));
  (void)dd->enumDisplayModes(0, nullptr, d,
                             enum_gfx_mode_proc);  // a driver without modes lists none
  return os::DDENUMRET_OK;
}

// What an open made so far; a failed open releases it in reverse order of making.
struct MadeSoFar {
  Ref<os::DirectDraw> dd;
  Ref<os::Surface> primary;
  Ref<os::Clipper> clipper;
  Ref<os::Surface> surface;
};

}  // namespace

// Releases the window path's primary surface and clipper and zeroes the timer id and both shown
// counts.
void reset_display_state() {
  platformState.primarySurface.reset();
  platformState.windowClipper.reset();
  platformState.refreshTimerId = 0;
  platformState.lastShownCount = 0;
  platformState.lastShownBackCount = 0;
}

// ---- opening and closing ---------------------------------------------------------------------

GraphicsDevice* PlatformRuntime::openGraphics(int32_t width, int32_t height, int32_t depth,
                                              int32_t driver, int32_t flags) {
  // One device at a time: a second open, or one before the graphics table is set, gives nullptr
  // and changes nothing.
  if (graphics_ || !device_calls().graphics) return nullptr;
  // Marks the switch as under way for its whole length; every path below reaches the reset at the
  // end.
  platformState.inTransition = 1;
  const bool windowed = (flags & kGfxWindowed) != 0;
  // Windows always take the first driver; an index past the list (or an empty list) opens nothing.
  const uint32_t index = windowed ? 0 : static_cast<uint32_t>(driver);
  // The cast makes a negative driver huge, so -1 becomes 4294967295 and fails the bound like any
  // index past the list.
  currentDriver_ = index < drivers_.size() ? drivers_[index].get() : nullptr;
  if (currentDriver_ && windowed) {
    // The refresh timer is already running: the device is published whole, before the mode.
    graphics_.store(openWindowedGraphics(width, height, (flags & kGfx3D) != 0),
                    std::memory_order_release);
    if (graphics_) {
      const bool scaled = (flags & kGfxScaled) != 0;
      platformState.displayMode.store(scaled ? kScaledWindow : kWindowed,
                                      std::memory_order_release);
      if (pointerVisible_ == 0) os::set_no_cursor(true);
      // A scaled window keeps the client size the window had (the graphics size when it had none).
      const os::Rect had = os::client_rect(window_);
      const int32_t cw = scaled && had.right > 0 ? had.right : width;
      const int32_t ch = scaled && had.bottom > 0 ? had.bottom : height;
      // The style is set before the frame is measured, since the frame sizes below depend on it.
      os::set_window_style(window_, scaled ? kScaledWindowStyle : kWindowStyle);
      os::set_window_pos(window_, 0, 0, 0, 0, kFrameChanged);
      const os::Rect wr = os::window_rect(window_);
      const os::Rect cr = os::client_rect(window_);
      // Frame sizes are the outer size less the client size, so the window can be grown to leave
      // exactly cw by ch for the client; an outer width of 656 around a 640 client gives
      // frameWidth 16.
      const int32_t frameWidth = (wr.right - wr.left) - cr.right;
      const int32_t frameHeight = (wr.bottom - wr.top) - cr.bottom;
      // Centres the client area: a 640 by 480 client on a 1920 by 1080 screen gives x 640 and y
      // 300.
      const int32_t x = (os::get_system_metrics(os::SM_CXSCREEN) - cw) / 2;
      const int32_t y = (os::get_system_metrics(os::SM_CYSCREEN) - ch) / 2;
      const os::Point origin = os::client_to_screen(window_, {0, 0});
      // origin less the window's left and top is the left border and title-bar height, so
      // subtracting them puts the client, not the frame, at x and y.
      const int32_t left = x - (origin.x - wr.left);
      int32_t top = y - (origin.y - wr.top);
      // Clamped so a client taller than the screen never pushes the title bar above the top edge;
      // left is not clamped.
      if (top < 0) top = 0;
      os::move_window(window_, left, top, cw + frameWidth, ch + frameHeight, true);
    }
  } else if (currentDriver_) {
    // Saved before the window turns into a full-screen popup, so a failed open here or a later
    // close can put it back.
    saveWindowState();
    os::set_window_style(window_, kFullScreenStyle);
    os::set_window_pos(window_, 0, 0, 0, 0, kFrameChanged);
    // A plain store: the full-screen path starts no refresh timer.
    graphics_ = openExclusiveGraphics(width, height, depth, (flags & kGfx3D) != 0);
    if (graphics_) {
      platformState.displayMode = kFullScreen;
      acquireInput();
    } else {
      restoreWindowState();
    }
  }
  // A failed open, including one with no driver at the index, leaves no current driver.
  if (!graphics_) currentDriver_ = nullptr;
  platformState.inTransition = 0;
  return graphics_.load();
}

// Opens a window-level DirectDraw, the desktop primary clipped to the window, and one offscreen
// surface at the graphics size that serves as both buffers. Each early return lets made release
// what exists; the clipper, primary and shown counts reach platformState only once the refresh
// timer has started.
GraphicsDevice* PlatformRuntime::openWindowedGraphics(int32_t width, int32_t height, bool threeD) {
  MadeSoFar made;
  if (os::DirectDrawCreateEx(currentDriver_->guid.get(), made.dd.out()) != os::DD_OK)
    return nullptr;
  if (made.dd->setCooperativeLevel(window_, os::DDSCL_NORMAL) != os::DD_OK) return nullptr;
  os::DDSurfaceDesc primary{};
  primary.flags = os::DDSD_CAPS;
  primary.caps = os::DDSCAPS_PRIMARYSURFACE;
  if (made.dd->createSurface(primary, made.primary.out()) != os::DD_OK) return nullptr;
  if (made.dd->createClipper(0, made.clipper.out()) != os::DD_OK) return nullptr;
  if (made.primary->setClipper(made.clipper) != os::DD_OK) return nullptr;
  // The clipper follows the window, so blits to the desktop primary stay inside the window's
  // visible area.
  if (made.clipper->setHWnd(0, window_) != os::DD_OK) return nullptr;
  os::DDSurfaceDesc offscreen{};
  offscreen.flags = os::DDSD_CAPS | os::DDSD_HEIGHT | os::DDSD_WIDTH;
  offscreen.width = static_cast<uint32_t>(width);
  offscreen.height = static_cast<uint32_t>(height);
  offscreen.caps = os::DDSCAPS_OFFSCREENPLAIN | (threeD ? os::DDSCAPS_3DDEVICE : 0u);
  if (made.dd->createSurface(offscreen, made.surface.out()) != os::DD_OK) return nullptr;
  platformState.refreshTimerId = os::time_set_event(100, refresh_timer_proc, nullptr);
  if (platformState.refreshTimerId == 0) return nullptr;
  // Zeroed so any later front or back count other than 0 refreshes the window.
  platformState.lastShownCount = 0;
  platformState.lastShownBackCount = 0;
  platformState.windowClipper = std::move(made.clipper);
  platformState.primarySurface = std::move(made.primary);
  Ref<os::Surface> second = made.surface;  // one reference for each buffer
  // detach hands each reference to the device, which takes them over, so made releases nothing on
  // this path.
  return device_calls().graphics->make(this, made.dd.detach(), made.surface.detach(),
                                       second.detach());
}

// Takes the display exclusively, sets the mode and makes a flipping primary with one back buffer;
// a failure after the mode was set restores the desktop mode first.
GraphicsDevice* PlatformRuntime::openExclusiveGraphics(int32_t width, int32_t height, int32_t depth,
                                                       bool threeD) {
  MadeSoFar made;
  if (os::DirectDrawCreateEx(currentDriver_->guid.get(), made.dd.out()) != os::DD_OK)
    return nullptr;
  const uint32_t level = os::DDSCL_FULLSCREEN | os::DDSCL_ALLOWREBOOT | os::DDSCL_EXCLUSIVE;
  if (made.dd->setCooperativeLevel(window_, level) != os::DD_OK) return nullptr;
  if (!setDisplayMode(width, height, depth, threeD, made.dd)) return nullptr;
  os::DDSurfaceDesc chain{};
  chain.flags = os::DDSD_CAPS | os::DDSD_BACKBUFFERCOUNT;
  chain.backBufferCount = 1;
  chain.caps = os::DDSCAPS_PRIMARYSURFACE | os::DDSCAPS_FLIP | os::DDSCAPS_COMPLEX |
               (threeD ? os::DDSCAPS_3DDEVICE : 0u);
  if (made.dd->createSurface(chain, made.primary.out()) != os::DD_OK) {
    (void)made.dd->restoreDisplayMode();  // never fails
    return nullptr;
  }
  os::Surface* back = nullptr;
  // The reference getAttachedSurface gives on the back buffer is the one the device takes over.
  if (made.primary->getAttachedSurface(os::DDSCAPS_BACKBUFFER, &back) != os::DD_OK) {
    // The chain is released before the mode is restored.
    made.primary.reset();
    (void)made.dd->restoreDisplayMode();  // never fails
    return nullptr;
  }
  return device_calls().graphics->make(this, made.dd.detach(), made.primary.detach(), back);
}

// An explicit depth is tried alone. With depth 0 (refused for 3D) it tries 16, 24 and 32 bits,
// scoring each by four blit capabilities; a full score is kept at once, otherwise the best-scoring
// depth is set again.
bool PlatformRuntime::setDisplayMode(int32_t width, int32_t height, int32_t depth, bool threeD,
                                     os::DirectDraw* dd) {
  const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  if (depth != 0) return dd->setDisplayMode(w, h, static_cast<uint32_t>(depth), 0, 0) == os::DD_OK;
  if (threeD) return false;
  int32_t bestDepth = 0;
  int32_t bestScore = 0;
  for (int32_t d : {16, 24, 32}) {
    if (dd->setDisplayMode(w, h, static_cast<uint32_t>(d), 0, 0) != os::DD_OK) continue;
    os::DDCaps caps{};
    (void)dd->getCaps(&caps);  // zeroed caps score 0
    const int32_t score = ((caps.caps & os::DDCAPS_BLT) != 0) +
                          ((caps.caps & os::DDCAPS_BLTCOLORFILL) != 0) +
                          ((caps.ckeyCaps & os::DDCKEYCAPS_SRCBLT) != 0) +
                          ((caps.caps2 & os::DDCAPS2_WIDESURFACES) != 0);
    // A full score returns with that mode still set, and later depths are not tried.
    if (score == 4) return true;
    // Strictly greater, so a tie keeps the shallower depth: 16 scoring 3 and 32 scoring 3 gives
    // 16.
    if (score > bestScore) {
      bestScore = score;
      bestDepth = d;
    }
    (void)dd->restoreDisplayMode();  // never fails
  }
  // No depth could be set, or every one that was set scored 0.
  if (bestDepth == 0) return false;
  return dd->setDisplayMode(w, h, static_cast<uint32_t>(bestDepth), 0, 0) == os::DD_OK;
}

// Tears down in reverse of opening: input released, the refresh timer killed before the device
// goes since the timer reads it, then the window surfaces, then the device.
void PlatformRuntime::closeGraphics(GraphicsDevice* device) {
  if (device == nullptr || device != graphics_) return;
  platformState.inTransition = 1;
  unacquireInput();
  if (platformState.refreshTimerId != 0) {
    (void)os::time_kill_event(
        platformState.refreshTimerId);  // waits for a call in progress; ours, running
    platformState.refreshTimerId = 0;
  }
  platformState.windowClipper.reset();
  platformState.primarySurface.reset();
  // exchange leaves graphics_ at nullptr by the time the device is freed.
  device_calls().graphics->free(graphics_.exchange(nullptr));
  // Only a full-screen open saved and restyled the window; a windowed open leaves it where it was
  // moved.
  if (platformState.displayMode == kFullScreen) restoreWindowState();
  platformState.displayMode = kNoDisplay;
  platformState.inTransition = 0;
}

void PlatformRuntime::saveWindowState() {
  savedRect_ = os::window_rect(window_);
  savedStyle_ = os::window_style(window_);
}

// Turns the saved rectangle's corners back into a position and size.
void PlatformRuntime::restoreWindowState() {
  os::set_window_style(window_, savedStyle_);
  os::set_window_pos(window_, savedRect_.left, savedRect_.top, savedRect_.right - savedRect_.left,
                     savedRect_.bottom - savedRect_.top, os::SWP_NOZORDER | os::SWP_FRAMECHANGED);
}

// ---- presenting ------------------------------------------------------------------------------

void PlatformRuntime::flip(bool vwait) {
  GraphicsDevice* const graphics = graphics_;
  if (!graphics) return;
  if (platformState.displayMode == kFullScreen) {
    if (vwait) {
      // Waits while a vertical blank is in progress (or until the status call fails), so the
      // synced flip below meets the next blank rather than the tail of this one.
      int32_t inBlank = 0;
      while (device_calls().graphics->directDraw(graphics)->getVerticalBlankStatus(&inBlank) ==
                 os::DD_OK &&
             inBlank) {
      }
    }
    // Without vwait, DDFLIP_NOVSYNC flips at once instead of at the next blank; DDFLIP_WAIT
    // retries while the surface is busy either way.
    const uint32_t flags = vwait ? os::DDFLIP_WAIT : os::DDFLIP_WAIT | os::DDFLIP_NOVSYNC;
    const os::HRESULT hr = device_calls().graphics->frontSurface(graphics)->flip(nullptr, flags);
    if (hr != os::DD_OK) {
      // Only the low 15 bits of the result are logged.
      const std::string text =
          "Flip Failed! Return code:" + std::to_string(static_cast<int32_t>(hr & 0x7FFF));
      debugLog(text.c_str());
    }
    return;
  }
  // Any other mode, such as no display, shows nothing.
  if (platformState.displayMode != kScaledWindow && platformState.displayMode != kWindowed) return;
  if (vwait) device_calls().graphics->vwait(graphics);
  // Either buffer may have been drawn on since the window last showed the surface they share.
  const int32_t front = device_calls().graphics->frontCount(graphics);
  const int32_t back = device_calls().graphics->backCount(graphics);
  // Unchanged counts mean nothing was drawn since the last copy, so it is skipped; storing them
  // also keeps the timer from invalidating for the same front count.
  if (front == platformState.lastShownCount && back == platformState.lastShownBackCount) return;
  platformState.lastShownCount = front;
  platformState.lastShownBackCount = back;
  refreshWindow();
}

// Copies the offscreen surface to the window's screen area through the clipped primary. Windowed,
// 640 by 480 graphics in a 600 by 400 client copy 600 by 400 one to one; scaled, all 640 by 480
// stretch over the client.
void PlatformRuntime::refreshWindow() {
  GraphicsDevice* const graphics = graphics_;
  const int32_t displayMode = platformState.displayMode;
  if ((displayMode != kScaledWindow && displayMode != kWindowed) || !graphics ||
      !platformState.primarySurface)
    return;
  const os::Rect client = os::client_rect(window_);
  int32_t w = device_calls().graphics->width(graphics),
          h = device_calls().graphics->height(graphics);
  if (displayMode == kWindowed) {
    // Unscaled: the client area's part of the surface, never more than the surface holds.
    if (client.right < w) w = client.right;
    if (client.bottom < h) h = client.bottom;
  }
  // A minimized or empty client, or a device with no size, copies nothing.
  if (w <= 0 || h <= 0 || client.right <= 0 || client.bottom <= 0) return;
  const os::Point origin = os::client_to_screen(window_, {0, 0});
  const os::Rect source{0, 0, w, h};
  const os::Rect dest =
      displayMode == kScaledWindow
          ? os::Rect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom}
          : os::Rect{origin.x, origin.y, origin.x + w, origin.y + h};
  // A failed or busy copy is shown by the next refresh.
  (void)platformState.primarySurface->blt(&dest, device_calls().graphics->frontSurface(graphics),
                                          &source, 0, nullptr);
}

// Runs on the timer's thread and only marks the window for repainting when the front count has
// changed since last shown.
void refresh_timer_proc(void*) {
  // The mode is stored after the device it opens, so a mode seen here has its device; the timer
  // is killed before the device is deleted.
  if (platformState.displayMode.load(std::memory_order_acquire) == kNoDisplay) return;
  PlatformRuntime* p = PlatformRuntime::current;
  GraphicsDevice* g = p ? p->graphics_.load(std::memory_order_acquire) : nullptr;
  if (g == nullptr) return;
  const int32_t count = device_calls().graphics->frontCount(g);
  if (count == platformState.lastShownCount) return;
  platformState.lastShownCount = count;
  os::invalidate_rect(p->window_);
}

// The system pointer to a graphics position.
void PlatformRuntime::movePointer(int32_t x, int32_t y) {
  GraphicsDevice* const graphics = graphics_;
  switch (platformState.displayMode) {
    // Graphics positions scale to the client: 320 by 240 graphics in a 640 by 480 client send x
    // 100 to 200.
    case kScaledWindow: {
      const int32_t w = graphics ? device_calls().graphics->width(graphics) : 0,
                    h = graphics ? device_calls().graphics->height(graphics) : 0;
      // A device with no size would divide by zero, so the pointer stays put.
      if (w <= 0 || h <= 0) return;
      const os::Rect c = os::client_rect(window_);
      os::warp_pointer(window_, {c.right * x / w, c.bottom * y / h});
      return;
    }
    case kWindowed: os::warp_pointer(window_, {x, y}); return;
    // With the DirectInput setting on, the system pointer is not moved.
    case kFullScreen:
      // The full-screen window covers the screen from 0,0: client and screen points agree.
      if (directInput_ == 0) os::warp_pointer(window_, {x, y});
      return;
    default: return;
  }
}

// ---- drivers and modes -----------------------------------------------------------------------

void PlatformRuntime::enumGfxDrivers() {
  // Cleared first so a second listing replaces rather than extends the drivers; secondary and
  // non-display devices are listed only when allDrivers_ is set.
  clearGfxDrivers();
  const uint32_t flags =
      allDrivers_ ? os::DDENUM_ATTACHEDSECONDARYDEVICES | os::DDENUM_NONDISPLAYDEVICES : 0u;
  (void)os::DirectDrawEnumerateEx(enum_gfx_driver_proc, &drivers_, flags);  // none: no drivers
}

void PlatformRuntime::clearGfxDrivers() { drivers_.clear(); }

// The first call switches to listing every device and lists again, so its count and indices can
// differ from an earlier listing; later calls only count.
int32_t PlatformRuntime::countGfxDrivers() {
  if (allDrivers_ == 0) {
    allDrivers_ = 1;
    enumGfxDrivers();
  }
  return static_cast<int32_t>(drivers_.size());
}

// Indices outside the lists give an empty name and no modes.
std::string PlatformRuntime::gfxDriverName(int32_t driver, int32_t* flags) const {
  // No driver flags are reported; flags, when given, is always 0.
  if (flags) *flags = 0;
  const auto i = static_cast<uint32_t>(driver);
  return i < drivers_.size() ? drivers_[i]->description : std::string();
}

int32_t PlatformRuntime::countGfxModes(int32_t driver) const {
  const auto i = static_cast<uint32_t>(driver);
  return i < drivers_.size() ? static_cast<int32_t>(drivers_[i]->modes.size()) : 0;
}

// Every output is zeroed first, so a negative or out-of-range driver or mode leaves zeros; width,
// height and depth must be given, flags may be null and is never set above 0.
void PlatformRuntime::gfxModeInfo(int32_t driver, int32_t mode, int32_t* width, int32_t* height,
                                  int32_t* depth, int32_t* flags) const {
  *width = *height = *depth = 0;
  if (flags) *flags = 0;
  const auto i = static_cast<uint32_t>(driver), m = static_cast<uint32_t>(mode);
  if (i >= drivers_.size() || m >= drivers_[i]->modes.size()) return;
  const os::DDSurfaceDesc& d = drivers_[i]->modes[m];
  *width = static_cast<int32_t>(d.width);
  *height = static_cast<int32_t>(d.height);
  *depth = static_cast<int32_t>(d.pixelFormat.rgbBitCount);
}
