#pragma once
#include "os/com/hresult.h"
#include <cstdint>

#include "os/window/window.h"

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
  DDERR_INVALIDMODE = 0x88760078,
  DDERR_SURFACEBUSY = 0x887601AE,
  DDERR_SURFACELOST = 0x887601C2,
  DDERR_NOEXCLUSIVEMODE = 0x887601E1,
  DDERR_VERTICALBLANKINPROGRESS = 0x88760219,
  DDERR_NOTFLIPPABLE = 0x88760246,
  DDERR_NOCOOPERATIVELEVELSET = 0x887600D4,
  DDERR_NOTFOUND = 0x887600FF,
  DDERR_PRIMARYSURFACEALREADYEXISTS = 0x88760234,
  DDERR_INVALIDDIRECTDRAWGUID = 0x88760231,
};

// Pixel format flags.
enum : uint32_t { DDPF_ALPHAPIXELS = 0x1, DDPF_RGB = 0x40 };

// Surface description flags.
enum : uint32_t {
  DDSD_CAPS = 0x1,
  DDSD_HEIGHT = 0x2,
  DDSD_WIDTH = 0x4,
  DDSD_PITCH = 0x8,
  DDSD_BACKBUFFERCOUNT = 0x20,
  DDSD_LPSURFACE = 0x800,
  DDSD_PIXELFORMAT = 0x1000,
};

// Surface capabilities.
enum : uint32_t {
  DDSCAPS_BACKBUFFER = 0x4,
  DDSCAPS_COMPLEX = 0x8,
  DDSCAPS_FLIP = 0x10,
  DDSCAPS_OFFSCREENPLAIN = 0x40,
  DDSCAPS_PRIMARYSURFACE = 0x200,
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

// Flip flags.
enum : uint32_t { DDFLIP_WAIT = 0x1, DDFLIP_NOVSYNC = 0x8 };

// WaitForVerticalBlank flags.
enum : uint32_t { DDWAITVB_BLOCKBEGIN = 0x1, DDWAITVB_BLOCKEND = 0x4 };

// Cooperative levels.
enum : uint32_t {
  DDSCL_FULLSCREEN = 0x1,
  DDSCL_ALLOWREBOOT = 0x2,
  DDSCL_NORMAL = 0x8,
  DDSCL_EXCLUSIVE = 0x10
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
  uint32_t backBufferCount;  // with DDSD_BACKBUFFERCOUNT: the back buffers of a flip chain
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
class Clipper;

class DirectDraw {
 public:
  static constexpr uint32_t kDefaultVideoMemory = 64u << 20;

  // A new object with one reference, on the primary display; its surfaces take the display
  // format by default (32-bit X8R8G8B8 until set). DirectDrawCreateEx (os/ddraw/ddraw_display.h)
  // makes one for a chosen display, in that display's desktop format.
  static DirectDraw* create(uint32_t videoMemory = kDefaultVideoMemory);
  uint32_t addRef() { return ++refs_; }
  uint32_t release();

  // Off-screen plain surfaces. The size (DDSD_WIDTH, DDSD_HEIGHT) is required; without
  // DDSD_PIXELFORMAT the display format is used. DDSCAPS_SYSTEMMEMORY places the surface in
  // system memory; DDSCAPS_VIDEOMEMORY in video memory or not at all; neither tries video
  // memory first and falls back to system memory. With DDSD_LPSURFACE (and DDSD_PITCH and an
  // explicit DDSD_PIXELFORMAT) the surface wraps the caller's memory in place, in system
  // memory; the caller keeps that memory alive until the surface is released.
  // DDSCAPS_PRIMARYSURFACE makes the one primary surface of the object (os/ddraw/ddraw_display.cpp).
  [[nodiscard]] HRESULT createSurface(const DDSurfaceDesc& desc, Surface** out);
  // The capabilities of the display at its current depth, and the video-memory budget.
  [[nodiscard]] HRESULT getCaps(DDCaps* caps) const;
  // A flip chain lost by a change of display mode comes back once the mode is set again.
  [[nodiscard]] HRESULT restoreAllSurfaces();

  const DDPixelFormat& displayFormat() const { return displayFormat_; }
  // Refuses a format that `valid_pixel_format` refuses.
  [[nodiscard]] bool setDisplayFormat(const DDPixelFormat& format);

  // ---- the display side (os/ddraw/ddraw_display.cpp)
  // DDSCL_NORMAL: a window on the desktop; DDSCL_FULLSCREEN with DDSCL_EXCLUSIVE: the window
  // covers the display, whose mode the object may then set.
  [[nodiscard]] HRESULT setCooperativeLevel(HWND window, uint32_t flags);
  // Only a mode that the display lists, and only at the exclusive level. Refresh rate and
  // flags must be 0.
  [[nodiscard]] HRESULT setDisplayMode(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                       uint32_t refreshRate, uint32_t flags);
  // Back to the desktop; a flip chain of the mode is lost. Nothing to do without a mode.
  [[nodiscard]] HRESULT restoreDisplayMode();
  using EnumModesCallback = int32_t (*)(const DDSurfaceDesc* mode, void* context);
  // Every mode of the display, as size and pixel format, until the callback returns 0.
  [[nodiscard]] HRESULT enumDisplayModes(uint32_t flags, const DDSurfaceDesc* filter, void* context,
                                         EnumModesCallback callback);
  [[nodiscard]] HRESULT createClipper(uint32_t flags, Clipper** out);
  // The virtual raster: 60 frames a second on the monotonic clock, with a vertical blank after
  // the display's last line. DDWAITVB_BLOCKBEGIN returns when the next blank begins.
  [[nodiscard]] HRESULT waitForVerticalBlank(uint32_t flags, void* event = nullptr);
  [[nodiscard]] HRESULT getVerticalBlankStatus(int32_t* inVerticalBlank) const;
  // DDERR_VERTICALBLANKINPROGRESS, and *line untouched, during the blank.
  [[nodiscard]] HRESULT getScanLine(uint32_t* line) const;

 private:
  friend class Surface;
  friend struct DisplayAccess;
  explicit DirectDraw(uint32_t videoMemory);
  ~DirectDraw();
  [[nodiscard]] HRESULT createPrimary(const DDSurfaceDesc& desc, Surface** out);
  // A plain surface; with `pixelsApart` its pixels never share its record's block (a flip chain
  // exchanges its buffers' pixels, which must then outlive either record).
  [[nodiscard]] HRESULT makeSurface(const DDSurfaceDesc& desc, Surface** out, bool pixelsApart);

  uint32_t refs_ = 1;
  uint32_t vidMemTotal_;
  uint32_t vidMemUsed_ = 0;
  DDPixelFormat displayFormat_;
  int32_t display_ = 0;   // index of the display the object drives
  HWND window_ = 0;       // the window of the cooperative level
  uint32_t level_ = 0;    // the cooperative level's flags
  bool modeSet_ = false;  // a display mode of its own is set
  int32_t modeWidth_ = 0, modeHeight_ = 0, modeDepth_ = 0;
  DDPixelFormat desktopFormat_;
  int32_t desktopHeight_ = 480;  // lines of the raster without a mode of its own
  Surface* primary_ = nullptr;   // not a reference: the primary clears it when it goes
};

// Keeps a primary surface's blits inside a window's client area.
class Clipper {
 public:
  uint32_t addRef() { return ++refs_; }
  uint32_t release();
  [[nodiscard]] HRESULT setHWnd(uint32_t flags, HWND window);
  HWND window() const { return window_; }

 private:
  friend class DirectDraw;
  Clipper() = default;
  ~Clipper() = default;
  uint32_t refs_ = 1;
  HWND window_ = 0;
};

class Surface {
 public:
  uint32_t addRef() { return ++refs_; }
  uint32_t release();

  [[nodiscard]] HRESULT getSurfaceDesc(DDSurfaceDesc* desc) const;
  // Counted: a surface may be locked by several users at once (two canvases over one surface).
  // `rect` null locks the whole surface; desc receives the size, pitch, format and the address
  // of the rectangle's first pixel.
  [[nodiscard]] HRESULT lock(const Rect* rect, DDSurfaceDesc* desc, uint32_t flags);
  [[nodiscard]] HRESULT unlock(const Rect* rect);
  // DDBLT_COLORFILL fills dst with fx->fillColor; otherwise copies srcRect of src (null: whole
  // surfaces) to dst, 1:1 when the sizes match and nearest-neighbour stretched when not, keyed
  // by fx->srcColorKey with DDBLT_KEYSRCOVERRIDE. Rectangles must be non-empty and lie on their
  // surfaces (else DDERR_INVALIDRECT, nothing drawn); source and destination must share one
  // format. A copy within one surface reads the whole source before it writes. Memory surfaces
  // never move, so a locked surface may be drawn on as well.
  // On a windowed primary the destination is in screen coordinates: the source is shown,
  // stretched to it, in the client area of the clipper's window, in any source format.
  [[nodiscard]] HRESULT blt(const Rect* dst, Surface* src, const Rect* srcRect, uint32_t flags,
                            const DDBltFx* fx);
  // The DirectDraw object that made the surface; no reference is added.
  DirectDraw* directDraw() const { return owner_; }

  // ---- primary surfaces (os/ddraw/ddraw_display.cpp)
  [[nodiscard]] HRESULT setClipper(Clipper* clipper);
  // The back buffer of a flip chain (DDSCAPS_BACKBUFFER), with a reference added.
  [[nodiscard]] HRESULT getAttachedSurface(uint32_t caps, Surface** out);
  // Exchanges the pixels of the chain's front and back buffer and shows the new front; with
  // vertical sync (no DDFLIP_NOVSYNC) at the next vertical blank. Refused while either
  // buffer is locked (DDERR_SURFACEBUSY) or after the display mode was lost.
  [[nodiscard]] HRESULT flip(Surface* target, uint32_t flags);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  int32_t lockDepth() const { return lockDepth_; }
  const DDPixelFormat& pixelFormat() const { return format_; }

 private:
  friend class DirectDraw;
  friend struct DisplayAccess;
  enum Kind : uint8_t { kPlain, kWindowPrimary, kFlipPrimary, kBackBuffer };
  Surface() = default;
  ~Surface();
  [[nodiscard]] HRESULT presentInWindow(const Rect* dst, Surface* src, const Rect* srcRect);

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
  bool inBlock_ = false;  // the pixels follow the record in one allocation
  // Every pixel still zero as made, none handed out for writing: a fill with zero has nothing to
  // do (a window's buffer is cleared as it opens, often before anything is drawn on it; a
  // full-screen clear of 640 x 480 is a pass over 1.2 MB).
  bool untouched_ = false;
  uint32_t videoBytes_ = 0;  // taken from the owner's budget
  int32_t lockDepth_ = 0;
  Kind kind_ = kPlain;
  bool lost_ = false;            // a flip chain whose display mode was restored
  uint32_t changes_ = 0;         // drawing on the surface, counted for the full-screen display
  uint32_t shownChanges_ = 0;    // `changes_` when the front buffer was last shown
  Surface* attached_ = nullptr;  // a flip chain's back buffer, one reference
  Clipper* clipper_ = nullptr;   // one reference
};

}  // namespace os
