#pragma once
#include "os/hresult.h"
#include <cstdint>

#include "os/window.h"

// Software DirectDraw: surfaces in memory in a real pixel format, with the platform's flags,
// records and result codes. A surface has a size, a pitch, a pixel format, a counted lock, a
// colour fill, 1:1 and stretched copies with an optional source colour key, and a place:
// video memory (counted against the DirectDraw object's budget) or system memory. Every object
// is reference counted; the last release frees it. Program thread only.
namespace os {


enum : HRESULT {
  DD_OK = 0,
  DDERR_UNSUPPORTED = 0x80004001,
  DDERR_OUTOFMEMORY = 0x8007000E,
  DDERR_INVALIDPARAMS = 0x80070057,
  DDERR_INVALIDCAPS = 0x88760064,
  DDERR_INVALIDPIXELFORMAT = 0x88760091,
  DDERR_INVALIDRECT = 0x88760096,
  DDERR_OUTOFVIDEOMEMORY = 0x8876017C,
  DDERR_NOTLOCKED = 0x88760248,
};

// WaitForVerticalBlank flags.
enum : uint32_t { DDWAITVB_BLOCKBEGIN = 0x1 };

// Pixel format flags.
enum : uint32_t { DDPF_ALPHAPIXELS = 0x1, DDPF_RGB = 0x40 };

// Surface description flags.
enum : uint32_t {
  DDSD_CAPS = 0x1,
  DDSD_HEIGHT = 0x2,
  DDSD_WIDTH = 0x4,
  DDSD_PITCH = 0x8,
  DDSD_LPSURFACE = 0x800,
  DDSD_PIXELFORMAT = 0x1000,
};

// Surface capabilities.
enum : uint32_t {
  DDSCAPS_OFFSCREENPLAIN = 0x40,
  DDSCAPS_SYSTEMMEMORY = 0x800,
  DDSCAPS_3DDEVICE = 0x2000,
  DDSCAPS_VIDEOMEMORY = 0x4000,
  DDSCAPS_LOCALVIDMEM = 0x10000000,
};

// Blt flags.
enum : uint32_t {
  DDBLT_ASYNC = 0x200,
  DDBLT_COLORFILL = 0x400,
  DDBLT_KEYSRCOVERRIDE = 0x10000,
  DDBLT_WAIT = 0x01000000,
  DDBLT_DONOTWAIT = 0x08000000,
};

// Lock flags (all accepted; memory surfaces need none of them).
enum : uint32_t { DDLOCK_WAIT = 0x1, DDLOCK_WRITEONLY = 0x20, DDLOCK_NOSYSLOCK = 0x800 };

// Capability bits that GetCaps reports.
enum : uint32_t {
  DDCAPS_BLT = 0x40,
  DDCAPS_BLTSTRETCH = 0x200,
  DDCAPS_BLTCOLORFILL = 0x04000000,
  DDCKEYCAPS_SRCBLT = 0x200,
  DDCAPS2_WIDESURFACES = 0x1000,
};

struct DDPixelFormat {
  uint32_t flags;
  uint32_t rgbBitCount;
  uint32_t rBitMask;
  uint32_t gBitMask;
  uint32_t bBitMask;
  uint32_t rgbAlphaBitMask;
};

// The layouts the display offers: 32-bit X8R8G8B8 (the default), 16-bit 5:6:5 and 5:5:5, 24-bit.
DDPixelFormat pixel_format_xrgb8888();
DDPixelFormat pixel_format_argb8888();
DDPixelFormat pixel_format_rgb565();
DDPixelFormat pixel_format_xrgb1555();
DDPixelFormat pixel_format_rgb888();

// A layout that the pixel paths handle: 8, 16, 24 or 32 bits; each mask a contiguous run of at
// most 8 bits inside the pixel, no two overlapping; no alpha in a 24-bit layout. A layout
// without any mask (palette-indexed) is valid.
bool valid_pixel_format(const DDPixelFormat& format);

struct DDSurfaceDesc {
  uint32_t flags;
  uint32_t height;
  uint32_t width;
  int32_t pitch;
  void* surface;  // pixel (0, 0): given to wrap caller memory, returned by a lock
  uint32_t caps;
  DDPixelFormat pixelFormat;
};

struct DDColorKey {
  uint32_t low;
  uint32_t high;  // only single-value keys are supported: high must equal low
};

struct DDBltFx {
  uint32_t fillColor;  // raw native value of a colour fill
  DDColorKey srcColorKey;
};

struct DDCaps {
  uint32_t caps;
  uint32_t caps2;
  uint32_t ckeyCaps;
  uint32_t vidMemTotal;
  uint32_t vidMemFree;
};

class Surface;

class DirectDraw {
 public:
  static constexpr uint32_t kDefaultVideoMemory = 64u << 20;

  // A new object with one reference; its surfaces take the display format by default.
  static DirectDraw* create(uint32_t videoMemory = kDefaultVideoMemory);
  uint32_t addRef() { return ++refs_; }
  uint32_t release();

  // Off-screen plain surfaces. The size (DDSD_WIDTH, DDSD_HEIGHT) is required; without
  // DDSD_PIXELFORMAT the display format is used. DDSCAPS_SYSTEMMEMORY places the surface in
  // system memory; DDSCAPS_VIDEOMEMORY in video memory or not at all; neither tries video
  // memory first and falls back to system memory. With DDSD_LPSURFACE (and DDSD_PITCH and an
  // explicit DDSD_PIXELFORMAT) the surface wraps the caller's memory in place, in system
  // memory; the caller keeps that memory alive until the surface is released.
  HRESULT createSurface(const DDSurfaceDesc& desc, Surface** out);
  HRESULT getCaps(DDCaps* caps) const;
  HRESULT restoreAllSurfaces() { return DD_OK; }  // memory surfaces are never lost
  // The display side: memory surfaces have no beam and no mode of their own, so the wait for
  // a vertical blank returns at once, the scan line cannot be read (*line is left as it was)
  // and restoring the display mode has nothing to undo.
  HRESULT waitForVerticalBlank(uint32_t flags) { return DD_OK; }
  HRESULT getScanLine(uint32_t* line) const { return DDERR_UNSUPPORTED; }
  HRESULT restoreDisplayMode() { return DD_OK; }

  const DDPixelFormat& displayFormat() const { return displayFormat_; }
  // Refuses a format that `valid_pixel_format` refuses.
  bool setDisplayFormat(const DDPixelFormat& format);

 private:
  friend class Surface;
  explicit DirectDraw(uint32_t videoMemory);
  ~DirectDraw() = default;

  uint32_t refs_ = 1;
  uint32_t vidMemTotal_;
  uint32_t vidMemUsed_ = 0;
  DDPixelFormat displayFormat_;
};

class Surface {
 public:
  uint32_t addRef() { return ++refs_; }
  uint32_t release();

  HRESULT getSurfaceDesc(DDSurfaceDesc* desc) const;
  // Counted: a surface may be locked by several users at once (two canvases over one surface).
  // `rect` null locks the whole surface; desc receives the size, pitch, format and the address
  // of the rectangle's first pixel.
  HRESULT lock(const Rect* rect, DDSurfaceDesc* desc, uint32_t flags);
  HRESULT unlock(const Rect* rect);
  // DDBLT_COLORFILL fills dst with fx->fillColor; otherwise copies srcRect of src (null: whole
  // surfaces) to dst, 1:1 when the sizes match and nearest-neighbour stretched when not, keyed
  // by fx->srcColorKey with DDBLT_KEYSRCOVERRIDE. Rectangles must be non-empty and lie on their
  // surfaces (else DDERR_INVALIDRECT, nothing drawn); source and destination must share one
  // format. A copy within one surface reads the whole source before it writes. Memory surfaces
  // never move, so a locked surface may be drawn on as well.
  HRESULT blt(const Rect* dst, Surface* src, const Rect* srcRect, uint32_t flags,
              const DDBltFx* fx);
  // The DirectDraw object that made the surface; no reference is added.
  DirectDraw* directDraw() const { return owner_; }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  int32_t lockDepth() const { return lockDepth_; }
  const DDPixelFormat& pixelFormat() const { return format_; }

 private:
  friend class DirectDraw;
  Surface() = default;
  ~Surface();

  uint32_t refs_ = 1;
  DirectDraw* owner_ = nullptr;  // holds a reference, so the budget outlives the surface
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pitch_ = 0;
  int32_t bytesPerPixel_ = 0;
  uint32_t caps_ = 0;
  DDPixelFormat format_{};
  uint8_t* pixels_ = nullptr;
  bool ownsPixels_ = false;
  uint32_t videoBytes_ = 0;  // taken from the owner's budget
  int32_t lockDepth_ = 0;
};

}  // namespace os
