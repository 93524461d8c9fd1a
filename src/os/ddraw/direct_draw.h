#pragma once
#include <cstdint>
#include <vector>

#include "os/ddraw/ddraw_types.h"
#include "os/window/window.h"

// The DirectDraw object: a display's driver, the video-memory budget of its surfaces, their
// default format, the cooperative level, the display mode and the virtual raster. Reference
// counted; the last release frees it. Program thread only.
namespace os {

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
  // DDSCAPS_PRIMARYSURFACE makes the one primary surface of the object.
  [[nodiscard]] HRESULT createSurface(const DDSurfaceDesc& desc, Surface** out);
  // The capabilities of the display at its current depth, and the video-memory budget.
  [[nodiscard]] HRESULT getCaps(DDCaps* caps) const;
  // A flip chain lost by a change of display mode comes back once the mode is set again.
  [[nodiscard]] HRESULT restoreAllSurfaces();

  const DDPixelFormat& displayFormat() const { return displayFormat_; }
  // Refuses a format that `valid_pixel_format` refuses.
  [[nodiscard]] bool setDisplayFormat(const DDPixelFormat& format);

  // ---- the display side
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
  explicit DirectDraw(uint32_t videoMemory);
  ~DirectDraw();
  [[nodiscard]] HRESULT createPrimary(const DDSurfaceDesc& desc, Surface** out);
  // A plain surface; with `pixelsApart` its pixels never share its record's block (a flip chain
  // exchanges its buffers' pixels, which must then outlive either record).
  [[nodiscard]] HRESULT makeSurface(const DDSurfaceDesc& desc, Surface** out, bool pixelsApart);

  uint32_t refs_ = 1;

 public:
  // The object's state, which the layer's files share: its surfaces give their budget back and
  // show their pictures in its window (ddraw_surface.cpp), the display side binds it to a
  // display and shows its mode's picture (ddraw_display.cpp). The other subsystems use the
  // members above.
  uint32_t vidMemTotal_;
  uint32_t vidMemUsed_ = 0;
  DDPixelFormat displayFormat_;
  int32_t display_ = 0;   // index of the display the object drives
  HWND window_ = 0;       // the window of the cooperative level
  uint32_t level_ = 0;    // the cooperative level's flags
  bool modeSet_ = false;  // a display mode of its own is set
  int32_t modeWidth_ = 0, modeHeight_ = 0, modeDepth_ = 0;
  DDPixelFormat desktopFormat_;
  int32_t desktopHeight_ = 480;         // lines of the raster without a mode of its own
  Surface* primary_ = nullptr;          // not a reference: the primary clears it when it goes
  std::vector<DisplayCaps> depthCaps_;  // the display's, where GetCaps reports less than all
};

}  // namespace os
