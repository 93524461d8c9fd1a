#pragma once
#include <cstdint>

#include "os/ddraw/direct_draw.h"
#include "os/ddraw/ddraw_types.h"
#include "os/window/window.h"

// A surface of software DirectDraw: memory in a real pixel format. It has a size, a pitch, a
// pixel format, a counted lock, a colour fill, 1:1 and stretched copies with an optional source
// colour key, and a place: video memory (counted against the DirectDraw object's budget) or
// system memory. Reference counted; the last release frees it. Program thread only.
namespace os {

class Clipper;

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

  // ---- primary surfaces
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
  [[nodiscard]] HRESULT presentInWindow(const Rect* dst, Surface* src, const Rect* srcRect);

  uint32_t refs_ = 1;

 public:
  // The surface's state, which the layer's files share: the DirectDraw object makes surfaces
  // and flip chains and loses them with their mode (direct_draw.cpp), the display side shows a
  // chain's front buffer (ddraw_display.cpp). The other subsystems use the members above.
  enum Kind : uint8_t { kPlain, kWindowPrimary, kFlipPrimary, kBackBuffer };
  // Made by DirectDraw::createSurface alone, freed by the last release alone.
  Surface() = default;
  ~Surface();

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
