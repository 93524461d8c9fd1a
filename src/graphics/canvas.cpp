/*
 * Implements a canvas's construction, the backup and restore of a video-memory surface, its state
 * setters, clipped drawing through Blt fills and copies, and counted locking with per-pixel
 * access. Colours are turned into native values once, in the setters, so drawing only passes
 * native values on. Each drawing call moves by the origin, clips to the viewport, blts, then bumps
 * the modification counter and refreshes the collision mask over what it touched. The Fast pixel
 * calls need a lock already held, while writePixel, readPixel and copyPixel take and release one
 * themselves.
 */
#include "graphics/canvas.h"

#include <cstring>

#include "graphics/graphics_device.h"

namespace {

constexpr uint32_t kLockFlags = os::DDLOCK_WAIT | os::DDLOCK_WRITEONLY | os::DDLOCK_NOSYSLOCK;

// Fills and copies do not look at the Blt's result: a failed one leaves the pixels as they were,
// and the drawing counts as done all the same.
void drawn_either_way(os::HRESULT) {}

}  // namespace

Canvas::Canvas(GraphicsDevice* owner_, os::Surface* surface_, uint32_t flags_)
    : flags(flags_),
      owner(owner_),
      surface(surface_),
      surfaceRect{0, 0, surface_->width(), surface_->height()},
      format(surface_->pixelFormat()) {
  // One mask bit per pixel, rounded up to whole 32-bit words: a width of 100 gives 4 words per
  // row.
  maskWordsPerRow = (width() + 31) / 32;
  // Starting state: the mask colour is native ARGB 0, the draw colour opaque white and the cls
  // colour opaque black.
  maskNative = format.fromArgb(0);
  colorArgb = 0xFFFFFFFF;
  colorNative = format.fromArgb(0xFFFFFFFF);
  clsNative = format.fromArgb(0xFF000000);
  font = owner != nullptr ? owner->defaultFont() : nullptr;
  viewport = surfaceRect;  // a surface is never empty
}

Canvas::~Canvas() {
  collisionMask.clear();
  // Releases only a surface lock that this canvas itself took and still holds.
  if (lockCount != 0 && surfaceLocked_) (void)surface->unlock(nullptr);  // locked by us
  backupSurface.reset();
  surface.reset();
}

void Canvas::damage(const Rect& r) {
  bump();
  Rect onSurface = r;
  // Only the part of r that lies on the surface is refreshed; an r wholly off the surface just
  // moves the counter.
  if (rect_intersect(surfaceRect, onSurface)) refreshMask(onSurface);
}

void Canvas::backup() {
  backupSurface.reset();
  os::DDSurfaceDesc desc{};
  // Nothing is copied when the description cannot be read or the surface is already in system
  // memory; backupSurface then stays empty and restore does nothing.
  if (surface->getSurfaceDesc(&desc) != os::DD_OK || (desc.caps & os::DDSCAPS_SYSTEMMEMORY) != 0)
    return;  // system memory is never lost
  os::DDSurfaceDesc copy{};
  copy.flags = os::DDSD_CAPS | os::DDSD_HEIGHT | os::DDSD_WIDTH | os::DDSD_PIXELFORMAT;
  copy.width = desc.width;
  copy.height = desc.height;
  copy.pixelFormat = desc.pixelFormat;
  // Same size and pixel format as the original, so the blt back is a plain copy.
  copy.caps = os::DDSCAPS_OFFSCREENPLAIN | os::DDSCAPS_SYSTEMMEMORY;
  if (surface->directDraw()->createSurface(copy, backupSurface.out()) != os::DD_OK) return;
  drawn_either_way(backupSurface->blt(nullptr, surface, nullptr, os::DDBLT_WAIT, nullptr));
}

void Canvas::restore() {
  if (backupSurface == nullptr) return;
  drawn_either_way(surface->blt(nullptr, backupSurface, nullptr, os::DDBLT_WAIT, nullptr));
  // The copy serves one restore only; another loss needs a new backup.
  backupSurface.reset();
}

// ---- state --------------------------------------------------------------------------------

void Canvas::setColor(uint32_t argb) {
  // Alpha is forced opaque: setColor(0x123456) stores 0xFF123456.
  colorArgb = argb | 0xFF000000;
  colorNative = format.fromArgb(colorArgb);
}

void Canvas::setClsColor(uint32_t argb) { clsNative = format.fromArgb(argb | 0xFF000000); }

// Unlike the colours, the mask keeps the alpha it is given.
void Canvas::setMask(uint32_t argb) { maskNative = format.fromArgb(argb); }

void Canvas::setViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Right and bottom in 64 bits, so x = INT32_MAX - 10 with w = 100 does not wrap; a viewport
  // wholly off the surface becomes empty, and every clip against it then draws nothing.
  RectL r{x, y, int64_t{x} + w, int64_t{y} + h};
  viewport = rect_intersect(surfaceRect, r) ? narrow(r) : Rect{0, 0, 0, 0};
}

void Canvas::getViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const {
  x = viewport.left;
  y = viewport.top;
  w = viewport.right - viewport.left;
  h = viewport.bottom - viewport.top;
}

// ---- drawing ------------------------------------------------------------------------------

void Canvas::fill(const Rect& r, uint32_t native) {
  os::DDBltFx fx{};
  fx.fillColor = native;
  drawn_either_way(surface->blt(&r, nullptr, nullptr, os::DDBLT_COLORFILL | os::DDBLT_WAIT, &fx));
}

void Canvas::cls() {
  // Ignores the origin: the whole viewport is cleared.
  fill(viewport, clsNative);
  bump();
  refreshMask(viewport);
}

void Canvas::plot(int32_t x, int32_t y) {
  // In 64 bits, so an origin pushing x past INT32_MAX lands off the viewport instead of wrapping
  // onto it.
  const int64_t px = int64_t{x} + originX;
  const int64_t py = int64_t{y} + originY;
  if (px < viewport.left || px >= viewport.right || py < viewport.top || py >= viewport.bottom)
    return;
  const Rect r = narrow(RectL{px, py, px + 1, py + 1});
  fill(r, colorNative);
  bump();
  refreshMask(r);
}

// The box and outline of `Canvas::rect` in the width of T: int32_t where every position fits,
// int64_t otherwise.
template <typename T, typename R>
bool Canvas::rectIn(T x, T y, T w, T h, bool solid, Rect& clipped) {
  const T L = x + originX, T0 = y + originY, Rt = L + w, B = T0 + h;
  R box{L, T0, Rt, B};
  if (!rect_intersect(viewport, box)) return false;
  if (solid) {
    fill(narrow(box), colorNative);
  } else {
    // Top, left, right and bottom edges, one pixel thick, each clipped on its own; for x = 10, y =
    // 10, w = 5, h = 3: row 10 from 10 to 14, columns 10 and 14, row 12.
    const R edges[4] = {
        {L, T0, Rt, T0 + 1}, {L, T0, L + 1, B}, {Rt - 1, T0, Rt, B}, {L, B - 1, Rt, B}};
    for (R e : edges) {
      if (rect_intersect(viewport, e)) fill(narrow(e), colorNative);
    }
  }
  // The mask is refreshed over the whole clipped box, even for an outline.
  clipped = narrow(box);
  return true;
}

void Canvas::rect(int32_t x, int32_t y, int32_t w, int32_t h, bool solid) {
  Rect box;
  const bool drawn = all_small(x, y, w, h, originX, originY)
                         ? rectIn<int32_t, Rect>(x, y, w, h, solid, box)
                         : rectIn<int64_t, RectL>(x, y, w, h, solid, box);
  if (!drawn) return;
  bump();
  refreshMask(box);
}

void Canvas::blit(int32_t x, int32_t y, Canvas& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                  bool solid) {
  Rect dr, sr;
  if (all_small(x, y, sx, sy, w, h, originX, originY, src.handleX, src.handleY, viewport.right,
                viewport.bottom, src.surfaceRect.right, src.surfaceRect.bottom)) {
    // The source's handle is subtracted, so the handle point of the source lands at (x, y).
    const int32_t dx = x + originX - src.handleX, dy = y + originY - src.handleY;
    dr = Rect{dx, dy, dx + w, dy + h};
    sr = Rect{sx, sy, sx + w, sy + h};
    // Clipped first to this viewport, then to the source's whole surface; a clip that leaves
    // nothing ends the blit.
    if (!rect_clip_pair(viewport, dr, sr) || !rect_clip_pair(src.surfaceRect, sr, dr)) return;
  } else {
    // Far positions: the sums in 64 bits, so that none wraps round onto the surface.
    const int64_t dx = int64_t{x} + originX - src.handleX;
    const int64_t dy = int64_t{y} + originY - src.handleY;
    RectL d{dx, dy, dx + w, dy + h};
    RectL s{sx, sy, int64_t{sx} + w, int64_t{sy} + h};
    if (!rect_clip_pair(viewport, d, s) || !rect_clip_pair(src.surfaceRect, s, d)) return;
    dr = narrow(d);
    sr = narrow(s);
  }
  if (solid) {
    drawn_either_way(surface->blt(&dr, src.surface, &sr, os::DDBLT_WAIT, nullptr));
  } else {
    os::DDBltFx fx{};
    // The mask colour is both ends of the key range, so only that exact native value is skipped.
    fx.srcColorKey = os::DDColorKey{src.maskNative, src.maskNative};
    drawn_either_way(
        surface->blt(&dr, src.surface, &sr, os::DDBLT_WAIT | os::DDBLT_KEYSRCOVERRIDE, &fx));
  }
  bump();
  refreshMask(dr);
}

// ---- locking and pixels -------------------------------------------------------------------

void Canvas::lock() {
  // Only the outermost lock reaches the surface. A failed surface lock still counts, so the
  // matching unlock balances it while surfaceLocked_ stays false.
  if (lockCount++ != 0) return;
  os::DDSurfaceDesc desc{};
  if (surface->lock(nullptr, &desc, kLockFlags) != os::DD_OK) return;
  pitch = desc.pitch;
  lockedPixels = static_cast<uint8_t*>(desc.surface);
  // Remembered so that unlock can tell whether anything was drawn while the lock was held.
  countAtLock = modCount();
  surfaceLocked_ = true;
}

void Canvas::unlock() {
  if (lockCount == 0) return;
  if (lockCount == 1) {
    // Fast writes bump the counter but leave the mask alone, so the outermost unlock rebuilds the
    // mask of the whole surface once anything changed.
    if (modCount() != countAtLock && !collisionMask.empty()) updateMask(surfaceRect);
    if (surfaceLocked_) (void)surface->unlock(nullptr);  // locked by us
    surfaceLocked_ = false;
  }
  --lockCount;
}

uint8_t* Canvas::pixelAddress(int32_t x, int32_t y) const {
  // The unsigned casts reject negatives in the same compare: x = -1 becomes 4294967295.
  if (lockedPixels == nullptr || static_cast<uint32_t>(x) >= static_cast<uint32_t>(width()) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(height()))
    return nullptr;
  return lockedPixels + x * format.bytesPerPixel + y * pitch;
}

void Canvas::writePixelFast(int32_t x, int32_t y, uint32_t argb) {
  if (uint8_t* p = pixelAddress(x, y)) format.write(p, argb);
  // The counter moves even when the pixel is off the surface and nothing was written.
  bump();
}

uint32_t Canvas::readPixelFast(int32_t x, int32_t y) const {
  const uint8_t* p = pixelAddress(x, y);
  // Off the surface the answer is the mask colour, as ARGB.
  return p != nullptr ? format.read(p) : format.toArgb(maskNative);
}

void Canvas::writePixel(int32_t x, int32_t y, uint32_t argb) {
  const int64_t px = int64_t{x} + originX;
  const int64_t py = int64_t{y} + originY;
  if (px < viewport.left || px >= viewport.right || py < viewport.top || py >= viewport.bottom)
    return;
  lock();
  writePixelFast(static_cast<int32_t>(px), static_cast<int32_t>(py), argb);
  unlock();
}

uint32_t Canvas::readPixel(int32_t x, int32_t y) {
  const int64_t px = int64_t{x} + originX;
  const int64_t py = int64_t{y} + originY;
  if (px < viewport.left || px >= viewport.right || py < viewport.top || py >= viewport.bottom)
    return format.toArgb(maskNative);
  lock();
  const uint32_t argb = readPixelFast(static_cast<int32_t>(px), static_cast<int32_t>(py));
  unlock();
  return argb;
}

void Canvas::copyPixelFast(int32_t dx, int32_t dy, const Canvas& src, int32_t sx, int32_t sy) {
  const int32_t bytes = format.bytesPerPixel;
  // Only 2-, 3- and 4-byte pixels are copied.
  if (bytes < 2 || bytes > 4) return;
  uint8_t* to = pixelAddress(dx, dy);
  const uint8_t* from = src.pixelAddress(sx, sy);
  // The raw bytes must come from within the source row, whatever the source's own depth.
  if (to == nullptr || from == nullptr ||
      int64_t{sx} * src.format.bytesPerPixel + bytes >
          int64_t{src.width()} * src.format.bytesPerPixel)
    return;
  // Copies this canvas's pixel size in raw bytes, with no conversion between the two formats.
  std::memmove(to, from, static_cast<size_t>(bytes));
}

void Canvas::copyPixel(int32_t dx, int32_t dy, Canvas& src, int32_t sx, int32_t sy) {
  // Each position uses its own canvas's origin and is checked against its own viewport.
  const int64_t px = int64_t{dx} + originX, py = int64_t{dy} + originY;
  const int64_t qx = int64_t{sx} + src.originX, qy = int64_t{sy} + src.originY;
  const Rect& v = viewport;
  const Rect& w = src.viewport;
  if (px < v.left || px >= v.right || py < v.top || py >= v.bottom) return;
  if (qx < w.left || qx >= w.right || qy < w.top || qy >= w.bottom) return;
  lock();
  // When src is this canvas, the second lock just nests under the first.
  src.lock();
  copyPixelFast(static_cast<int32_t>(px), static_cast<int32_t>(py), src, static_cast<int32_t>(qx),
                static_cast<int32_t>(qy));
  // Released in the reverse order of the locks.
  src.unlock();
  unlock();
}
