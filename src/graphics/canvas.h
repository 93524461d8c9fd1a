#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "graphics/pixel_format.h"
#include "base/ref.h"
#include "graphics/rect.h"
#include "os/ddraw/interface.h"

class GraphicsDevice;
class Font;

// One drawing surface with everything drawing needs: size, pixel format and its generated
// routines, viewport, origin, handle, colours, font, a counted lock, a modification counter,
// a backup copy for the loss of the display, and an optional 1-bit-per-pixel collision mask.
// Colours enter and leave as ARGB; inside they are native values of the surface's format.
// Program thread only, except `modCount`, which another thread may read at any time.
// The counter is read across threads as one whole 32-bit value, without a lock.
static_assert(sizeof(std::atomic<int32_t>) == 4 && alignof(std::atomic<int32_t>) == 4 &&
              std::atomic<int32_t>::is_always_lock_free);

class Canvas {
 public:
  // Takes over one reference on `surface`; the font is the owner's default font (none without
  // an owner).
  Canvas(GraphicsDevice* owner, os::Surface* surface, uint32_t flags);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // ---- surface and counters
  int32_t width() const { return surfaceRect.right; }
  int32_t height() const { return surfaceRect.bottom; }
  int32_t depth() const { return format.depth; }
  int32_t modCount() const { return modCounter.load(std::memory_order_relaxed); }
  void setModCount(int32_t n) { modCounter.store(n, std::memory_order_relaxed); }
  // Counts a change made behind the canvas's back and refreshes the mask over r.
  void damage(const Rect& r);
  // A system-memory copy of a video-memory surface, and its return.
  void backup();
  void restore();

  // ---- state
  void setFont(Font* f) { font = f; }
  void setColor(uint32_t argb);
  void setClsColor(uint32_t argb);
  void setMask(uint32_t argb);
  uint32_t getColor() const { return format.toArgb(colorNative); }
  uint32_t getMask() const { return format.toArgb(maskNative); }
  void setOrigin(int32_t x, int32_t y) { originX = x, originY = y; }
  void getOrigin(int32_t& x, int32_t& y) const { x = originX, y = originY; }
  void setHandle(int32_t x, int32_t y) { handleX = x, handleY = y; }
  void getHandle(int32_t& x, int32_t& y) const { x = handleX, y = handleY; }
  void setViewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void getViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;

  // ---- drawing: positions relative to the origin, clipped to the viewport
  void cls();
  void plot(int32_t x, int32_t y);
  void rect(int32_t x, int32_t y, int32_t w, int32_t h, bool solid);
  // The w x h block at (sx, sy) of src to (x, y), skipping src's mask colour unless solid.
  void blit(int32_t x, int32_t y, Canvas& src, int32_t sx, int32_t sy, int32_t w, int32_t h,
            bool solid);
  // Both ends included, point by point in the draw colour; clipped before drawing.
  void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // The ellipse inscribed in the w x h box at (x, y), as horizontal spans.
  void oval(int32_t x, int32_t y, int32_t w, int32_t h, bool solid);
  // The text's top-left corner at (x, y) in the canvas font; only the characters that can reach
  // the viewport are drawn. Nothing without a font.
  void text(int32_t x, int32_t y, std::string_view s);

  // ---- locking and pixels
  void lock();
  void unlock();  // an unlock without a lock does nothing
  // The address of pixel (x, y) of the locked surface; null outside the surface or before the
  // first successful lock, so the Fast operations never touch memory off the surface.
  uint8_t* pixelAddress(int32_t x, int32_t y) const;
  void writePixelFast(int32_t x, int32_t y, uint32_t argb);
  uint32_t readPixelFast(int32_t x, int32_t y) const;
  void writePixel(int32_t x, int32_t y, uint32_t argb);
  uint32_t readPixel(int32_t x, int32_t y);
  void copyPixelFast(int32_t dx, int32_t dy, const Canvas& src, int32_t sx, int32_t sy);
  void copyPixel(int32_t dx, int32_t dy, Canvas& src, int32_t sx, int32_t sy);

  // ---- collision masks
  // Rebuilds the mask bits of r (surface coordinates), widened to whole words.
  void updateMask(const Rect& r);
  bool collide(int32_t x1, int32_t y1, Canvas& other, int32_t x2, int32_t y2, bool boxOnly);
  bool rectCollide(int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh,
                   bool boxOnly);

  // ---- fields
  uint32_t flags;
  GraphicsDevice* owner;
  Ref<os::Surface> surface;
  std::atomic<int32_t> modCounter{0};
  Ref<os::Surface> backupSurface;
  int32_t pitch = 0;
  int32_t lockCount = 0;
  int32_t countAtLock = 0;
  uint8_t* lockedPixels = nullptr;
  int32_t maskWordsPerRow = 0;
  std::vector<uint32_t> collisionMask;  // empty until the first pixel-exact test
  Rect surfaceRect{0, 0, 0, 0};
  PixelFormat format;
  Font* font = nullptr;
  Rect viewport{0, 0, 0, 0};
  int32_t originX = 0, originY = 0;
  int32_t handleX = 0, handleY = 0;
  uint32_t maskNative = 0;
  uint32_t colorNative = 0;
  uint32_t colorArgb = 0xFFFFFFFF;
  uint32_t clsNative = 0;

 private:
  void bump() { modCounter.store(modCount() + 1, std::memory_order_relaxed); }
  void fill(const Rect& r, uint32_t native);
  template <typename T, typename R>
  bool rectIn(T x, T y, T w, T h, bool solid, Rect& clipped);
  void refreshMask(const Rect& r) {
    if (!collisionMask.empty()) updateMask(r);
  }
  void ensureMask();

  bool surfaceLocked_ = false;  // this canvas's outermost lock reached the surface
};
