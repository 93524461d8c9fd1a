#pragma once
#include <cstdint>

#include "os/com/hresult.h"

// What the DirectDraw layer's calls take and give: the result codes, the flags, the pixel
// layouts and the records of surfaces, blits and capabilities. Plain data; the objects that use
// them are DirectDraw (direct_draw.h), Surface (ddraw_surface.h) and Clipper (clipper.h).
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

// What GetCaps reports while a display runs at `depth`.
struct DisplayCaps {
  int32_t depth;
  uint32_t caps, caps2, ckeyCaps;
};

}  // namespace os
