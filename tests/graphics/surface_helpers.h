#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "os/ddraw/ddraw_surface.h"

// Test scaffolding: a DirectDraw object and surfaces of chosen sizes and formats.
namespace testing_gfx {

struct DirectDrawRef {
  explicit DirectDrawRef(uint32_t videoMemory = os::DirectDraw::kDefaultVideoMemory)
      : dd(os::DirectDraw::create(videoMemory)) {}
  ~DirectDrawRef() { dd->release(); }
  os::DirectDraw* operator->() const { return dd; }
  os::DirectDraw* dd;
};

inline os::DDSurfaceDesc surface_desc(int32_t w, int32_t h, const os::DDPixelFormat& format,
                                      uint32_t caps = os::DDSCAPS_OFFSCREENPLAIN) {
  os::DDSurfaceDesc d{};
  d.flags = os::DDSD_CAPS | os::DDSD_WIDTH | os::DDSD_HEIGHT | os::DDSD_PIXELFORMAT;
  d.width = static_cast<uint32_t>(w);
  d.height = static_cast<uint32_t>(h);
  d.caps = caps;
  d.pixelFormat = format;
  return d;
}

// A new surface with one reference (null when creation fails).
inline os::Surface* make_surface(os::DirectDraw* dd, int32_t w, int32_t h,
                                 const os::DDPixelFormat& format,
                                 uint32_t caps = os::DDSCAPS_OFFSCREENPLAIN) {
  os::Surface* s = nullptr;
  (void)dd->createSurface(surface_desc(w, h, format, caps),
                          &s);  // null when refused, which some tests want
  return s;
}

// Direct access to a surface's bytes for checking results; holds a lock and a reference.
struct Pixels {
  explicit Pixels(os::Surface* s) : surface(s) {
    s->addRef();
    os::DDSurfaceDesc d{};
    EXPECT_EQ(s->lock(nullptr, &d, 0), os::DD_OK);
    base = static_cast<uint8_t*>(d.surface);
    pitch = d.pitch;
    bpp = static_cast<int32_t>(d.pixelFormat.rgbBitCount / 8);
  }
  ~Pixels() {
    EXPECT_EQ(surface->unlock(nullptr), os::DD_OK);
    surface->release();
  }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  uint8_t* at(int32_t x, int32_t y) const { return base + y * pitch + x * bpp; }
  uint32_t get(int32_t x, int32_t y) const {
    uint32_t v = 0;
    std::memcpy(&v, at(x, y), static_cast<size_t>(bpp));
    return v;
  }
  void set(int32_t x, int32_t y, uint32_t v) const {
    std::memcpy(at(x, y), &v, static_cast<size_t>(bpp));
  }
  os::Surface* surface;
  uint8_t* base;
  int32_t pitch;
  int32_t bpp;
};

}  // namespace testing_gfx
