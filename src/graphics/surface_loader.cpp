#include "graphics/surface_loader.h"

#include <vector>

#include "graphics/graphics_device.h"
#include "graphics/pixel_format.h"
#include "base/fpu.h"
#include "os/decoders/decoders.h"
#include "os/image/image_decoder.h"

namespace {

// The first and last source index that a scaled walk of `count` steps over `span` from `start`
// visits; both must lie in [0, limit).
bool walk_fits(int32_t start, int32_t span, int32_t count, int32_t limit) {
  const int64_t first = start;
  const int64_t last = start + int64_t{count - 1} * span / count;
  return first >= 0 && first < limit && last >= 0 && last < limit;
}

}  // namespace

os::Surface* surface_create(int32_t width, int32_t height, uint32_t flags, GraphicsDevice& device) {
  os::DDSurfaceDesc desc{};
  desc.flags = os::DDSD_CAPS;
  if (width != 0) {
    desc.flags |= os::DDSD_WIDTH;
    desc.width = static_cast<uint32_t>(width);
  }
  if (height != 0) {
    desc.flags |= os::DDSD_HEIGHT;
    desc.height = static_cast<uint32_t>(height);
  }
  desc.caps = os::DDSCAPS_OFFSCREENPLAIN;
  if ((flags & kSurfaceSystemMemory) != 0) desc.caps |= os::DDSCAPS_SYSTEMMEMORY;
  os::Surface* surface = nullptr;
  if (device.directDraw->createSurface(desc, &surface) == os::DD_OK) return surface;
  if (desc.caps != os::DDSCAPS_OFFSCREENPLAIN) return nullptr;
  desc.caps |= os::DDSCAPS_SYSTEMMEMORY;
  return device.directDraw->createSurface(desc, &surface) == os::DD_OK ? surface : nullptr;
}

os::Surface* surface_wrap_bits(int32_t width, int32_t height, int32_t pitch, void* bits,
                               os::DirectDraw* directDraw) {
  os::DDSurfaceDesc desc{};
  desc.flags = os::DDSD_CAPS | os::DDSD_HEIGHT | os::DDSD_WIDTH | os::DDSD_PITCH |
               os::DDSD_LPSURFACE | os::DDSD_PIXELFORMAT;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.pitch = pitch;
  desc.surface = bits;
  desc.caps = os::DDSCAPS_OFFSCREENPLAIN | os::DDSCAPS_SYSTEMMEMORY;
  desc.pixelFormat = os::pixel_format_argb8888();
  os::Surface* surface = nullptr;
  return directDraw->createSurface(desc, &surface) == os::DD_OK ? surface : nullptr;
}

void surface_copy_scaled(os::Surface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         os::Surface* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (dw <= 0 || dh <= 0) return;
  os::DDSurfaceDesc from{}, to{};
  if (src->lock(nullptr, &from, os::DDLOCK_WAIT) != os::DD_OK) return;
  if (dst->lock(nullptr, &to, os::DDLOCK_WAIT) != os::DD_OK) {
    (void)src->unlock(nullptr);  // locked just above
    return;
  }
  PixelFormat read, write;
  const bool copy = read.setFormat(from.pixelFormat) && write.setFormat(to.pixelFormat) &&
                    dx >= 0 && dy >= 0 && int64_t{dx} + dw <= dst->width() &&
                    int64_t{dy} + dh <= dst->height() && walk_fits(sx, sw, dw, src->width()) &&
                    walk_fits(sy, sh, dh, src->height());
  if (copy) {
    // Index products in 64 bits: a row as wide as 46341 pixels squares past 32 bits.
    const int32_t readBytes = read.bytesPerPixel, writeBytes = write.bytesPerPixel;
    std::vector<int32_t> columns(static_cast<size_t>(dw));
    for (int32_t j = 0; j < dw; ++j)
      columns[j] = static_cast<int32_t>(int64_t{j} * sw / dw) * readBytes;
    const uint8_t* base = static_cast<const uint8_t*>(from.surface) + sx * readBytes +
                          static_cast<ptrdiff_t>(sy) * from.pitch;
    uint8_t* row =
        static_cast<uint8_t*>(to.surface) + dx * writeBytes + static_cast<ptrdiff_t>(dy) * to.pitch;
    for (int32_t i = 0; i < dh; ++i, row += to.pitch) {
      const uint8_t* source = base + static_cast<ptrdiff_t>(int64_t{i} * sh / dh) * from.pitch;
      for (int32_t j = 0; j < dw; ++j)
        write.write(row + j * writeBytes, read.read(source + columns[j]));
    }
  }
  (void)src->unlock(nullptr);  // both locked above
  (void)dst->unlock(nullptr);
}

os::Surface* surface_load(std::string_view name, uint32_t flags, GraphicsDevice& device) {
  os::ImagePtr image;
  {
    // The decoders compute in floating point; the program's 24-bit setting would cost them.
    fpu::DoublePrecision precision;
    image = os::load_image(name);
  }
  if (!image) return nullptr;
  const int32_t w = image->width(), h = image->height(), pitch = image->pitch();
  // Released before the decoded pixels go.
  const Ref<os::Surface> wrap(surface_wrap_bits(w, h, pitch, image->bits(), device.directDraw));
  if (wrap == nullptr) return nullptr;
  // Loaded images are opaque; their transparency is the canvas's mask colour.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = image->bits() + static_cast<ptrdiff_t>(y) * pitch + 3;
    for (int32_t x = 0; x < w; ++x) p[4 * x] = 0xFF;
  }
  os::Surface* surface = surface_create(w, h, flags, device);
  // The bitmap's rows run bottom-up: destination row i takes source row h - 1 - i.
  if (surface != nullptr) surface_copy_scaled(surface, 0, 0, w, h, wrap, 0, h - 1, w, -h);
  return surface;
}
