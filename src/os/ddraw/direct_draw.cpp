#include "os/ddraw/direct_draw.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "os/ddraw/clipper.h"
#include "os/ddraw/ddraw_display.h"
#include "os/ddraw/ddraw_surface.h"
#include "os/ddraw/display_state.h"
#include "os/ddraw/surface_memory.h"
#include "os/window/sdl_events.h"

namespace os {
namespace {

// The largest pixel block a surface may span; keeps every offset inside a signed 32-bit range.
constexpr int64_t kMaxSurfaceBytes = 0x7FFFFFFF;
constexpr int64_t kPitchAlign = 16;
// Rows from this long on get a pitch of an odd number of cache lines: with an even number, a
// column of pixels falls on a fraction of the cache's sets (a 2560-byte pitch, 640 pixels of 32
// bits, puts it on 8 of 64) and a vertical line misses the cache on every pixel.
constexpr int64_t kSpreadPitch = 1024;

// What GetCaps reports at a depth that the display's capabilities do not list.
constexpr DisplayCaps kEveryCap{0, DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL,
                                DDCAPS2_WIDESURFACES, DDCKEYCAPS_SRCBLT};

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

DirectDraw::DirectDraw(uint32_t videoMemory)
    : vidMemTotal_(videoMemory),
      displayFormat_(pixel_format_xrgb8888()),
      desktopFormat_(pixel_format_xrgb8888()) {}

// The display goes back to the desktop with the last reference of the object that set its mode.
DirectDraw::~DirectDraw() { (void)restoreDisplayMode(); }  // never fails

DirectDraw* DirectDraw::create(uint32_t videoMemory) { return new DirectDraw(videoMemory); }

uint32_t DirectDraw::release() {
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

bool DirectDraw::setDisplayFormat(const DDPixelFormat& format) {
  if (!valid_pixel_format(format)) return false;
  displayFormat_ = format;
  return true;
}

HRESULT DirectDraw::createSurface(const DDSurfaceDesc& desc, Surface** out) {
  if (out == nullptr) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if ((desc.flags & DDSD_CAPS) != 0 && (desc.caps & DDSCAPS_PRIMARYSURFACE) != 0)
    return createPrimary(desc, out);
  return makeSurface(desc, out, false);
}

HRESULT DirectDraw::makeSurface(const DDSurfaceDesc& desc, Surface** out, bool pixelsApart) {
  constexpr uint32_t kSize = DDSD_WIDTH | DDSD_HEIGHT;
  if ((desc.flags & DDSD_CAPS) == 0 || (desc.flags & kSize) != kSize) return DDERR_INVALIDPARAMS;
  const uint32_t place = desc.caps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY);
  const uint32_t known = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY |
                         DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE;
  if ((desc.caps & ~known) != 0) return DDERR_UNSUPPORTED;
  if (place == (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY)) return DDERR_INVALIDCAPS;

  const bool wrap = (desc.flags & DDSD_LPSURFACE) != 0;
  if (wrap && ((desc.flags & (DDSD_PITCH | DDSD_PIXELFORMAT)) != (DDSD_PITCH | DDSD_PIXELFORMAT) ||
               desc.surface == nullptr || place == DDSCAPS_VIDEOMEMORY))
    return DDERR_INVALIDPARAMS;

  // The display format was checked as it was set.
  const bool ownFormat = (desc.flags & DDSD_PIXELFORMAT) != 0;
  const DDPixelFormat format = ownFormat ? desc.pixelFormat : displayFormat_;
  if (ownFormat && !valid_pixel_format(format)) return DDERR_INVALIDPIXELFORMAT;

  // Sizes in 64 bits: nothing below may wrap.
  const int64_t width = desc.width;
  const int64_t height = desc.height;
  const int64_t bpp = format.rgbBitCount / 8;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    return DDERR_INVALIDPARAMS;
  const int64_t rowBytes = width * bpp;
  int64_t pitch;
  int64_t span;  // bytes from the first pixel to the end of the last one
  // Each factor is bounded before the product is taken, so that the product cannot wrap
  // either: two sides near 2^31 multiply past 64 bits.
  if (rowBytes > kMaxSurfaceBytes) return wrap ? DDERR_INVALIDPARAMS : DDERR_OUTOFMEMORY;
  if (wrap) {
    pitch = desc.pitch;
    if (pitch < rowBytes) return DDERR_INVALIDPARAMS;
    if (pitch > 0 && height - 1 > kMaxSurfaceBytes / pitch) return DDERR_INVALIDPARAMS;
    span = pitch * (height - 1) + rowBytes;
    const uint64_t start = reinterpret_cast<uintptr_t>(desc.surface);
    if (span > kMaxSurfaceBytes || start + static_cast<uint64_t>(span) - 1 > UINTPTR_MAX)
      return DDERR_INVALIDPARAMS;
  } else {
    pitch = (rowBytes + kPitchAlign - 1) / kPitchAlign * kPitchAlign;
    if (pitch >= kSpreadPitch && pitch % (2 * kRowAlign) == 0) pitch += kRowAlign;
    // Both factors are bounded, so the product fits; no 64-bit division on the way.
    span = pitch * height;
    if (span > kMaxSurfaceBytes) return DDERR_OUTOFMEMORY;
  }

  bool video = false;
  if (!wrap && place != DDSCAPS_SYSTEMMEMORY) {
    video = static_cast<uint64_t>(span) <= vidMemTotal_ - vidMemUsed_;
    if (!video && place == DDSCAPS_VIDEOMEMORY) return DDERR_OUTOFVIDEOMEMORY;
  }

  const size_t bytes = static_cast<size_t>((span + kRowAlign - 1) / kRowAlign * kRowAlign);
  Surface* s;
  if (wrap) {
    s = new Surface();
    s->pixels_ = static_cast<uint8_t*>(desc.surface);
  } else if (bytes < kFreshPagesMin && !pixelsApart) {
    // A sprite's record and its pixels in one block: one allocation to make and free, not two.
    void* block = std::malloc(sizeof(Surface) + kRowAlign + bytes);
    if (block == nullptr) return DDERR_OUTOFMEMORY;
    s = new (block) Surface;  // the members' own initialisers, without zeroing the record first
    const uintptr_t after = reinterpret_cast<uintptr_t>(block) + sizeof(Surface);
    s->pixels_ = reinterpret_cast<uint8_t*>((after + kRowAlign - 1) / kRowAlign * kRowAlign);
    std::memset(s->pixels_, 0, bytes);
    s->inBlock_ = true;
  } else {
    s = new Surface();
    s->pixels_ = allocate_pixels(bytes);
    if (s->pixels_ == nullptr) {
      delete s;
      return DDERR_OUTOFMEMORY;
    }
  }
  if (!wrap) {
    s->ownsPixels_ = true;
    s->untouched_ = true;
  }
  s->owner_ = this;
  addRef();
  s->width_ = static_cast<int32_t>(width);
  s->height_ = static_cast<int32_t>(height);
  s->pitch_ = static_cast<int32_t>(pitch);
  s->bytesPerPixel_ = static_cast<int32_t>(bpp);
  s->format_ = format;
  s->caps_ = (desc.caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE)) |
             (video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM : DDSCAPS_SYSTEMMEMORY);
  if (video) {
    s->videoBytes_ = static_cast<uint32_t>(span);
    vidMemUsed_ += s->videoBytes_;
  }
  *out = s;
  return DD_OK;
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
  if (display_layer().fullScreen != nullptr && display_layer().fullScreen != this)
    (void)display_layer().fullScreen->restoreDisplayMode();  // never fails
  if (primary_ != nullptr && modeSet_)
    primary_->lost_ = true;  // the chain was made for the old mode
  modeSet_ = true;
  modeWidth_ = static_cast<int32_t>(width);
  modeHeight_ = static_cast<int32_t>(height);
  modeDepth_ = static_cast<int32_t>(bpp);
  displayFormat_ = format_of_depth(modeDepth_);
  display_layer().fullScreen = this;
  set_window_fullscreen(window_, true, modeWidth_, modeHeight_);
  return DD_OK;
}

HRESULT DirectDraw::restoreDisplayMode() {
  if (!modeSet_) return DD_OK;
  modeSet_ = false;
  displayFormat_ = desktopFormat_;
  if (display_layer().fullScreen == this) display_layer().fullScreen = nullptr;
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
  DisplayCaps c = kEveryCap;
  for (const DisplayCaps& d : depthCaps_)
    if (d.depth == depth) {
      c = d;
      break;
    }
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
  *out = Clipper::create();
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

}  // namespace os
