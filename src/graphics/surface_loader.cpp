#include "graphics/surface_loader.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "graphics/graphics_device.h"
#include "graphics/pixel_format.h"
#include "base/fpu.h"
#include "os/decoders/decoders.h"

namespace {

// The first and last source index that a scaled walk of `count` steps over `span` from `start`
// visits; both must lie in [0, limit).
bool walk_fits(int32_t start, int32_t span, int32_t count, int32_t limit) {
  const int64_t first = start;
  const int64_t last = start + int64_t{count - 1} * span / count;
  return first >= 0 && first < limit && last >= 0 && last < limit;
}

// Loaded images are opaque; their transparency is the canvas's mask colour. In a layout whose
// other three bytes are the decoded ones (blue, green, red), the fourth byte that the write
// routine stores of an opaque pixel: 0 where it holds no alpha, else 0xFF (the routine stores all
// of the ARGB value there). -1 for any other layout.
int32_t direct_fourth(const os::DDPixelFormat& f) {
  if (f.rgbBitCount != 32 || f.rBitMask != 0xFF0000 || f.gBitMask != 0xFF00 || f.bBitMask != 0xFF)
    return -1;
  return f.rgbAlphaBitMask == 0 ? 0 : 0xFF;
}

// An image on its way into a new surface, which stays locked while the decoder writes it: in
// place where the surface's layout is the decoded one, else through `staging`.
struct Load {
  Load(GraphicsDevice& device_, uint32_t flags_)
      : device(device_),
        flags(flags_),
        fourth(direct_fourth(device_.directDraw->displayFormat())) {}
  GraphicsDevice& device;
  uint32_t flags;
  int32_t fourth;  // asked of the decoder: direct_fourth of the display's layout
  Ref<os::Surface> surface;
  os::DDSurfaceDesc locked{};
  std::unique_ptr<uint32_t[]> staging;  // the decoded rows, top row first
  int32_t width = 0, height = 0;

  ~Load() {
    if (locked.surface != nullptr) (void)surface->unlock(nullptr);  // locked by place
  }
};

uint32_t* place(void* context, int32_t width, int32_t height, ptrdiff_t* stride) {
  Load& load = *static_cast<Load*>(context);
  load.surface = Ref<os::Surface>(surface_create(width, height, load.flags, load.device));
  if (load.surface == nullptr) return nullptr;
  if (load.surface->lock(nullptr, &load.locked, os::DDLOCK_WAIT) != os::DD_OK) {
    load.locked.surface = nullptr;
    return nullptr;
  }
  load.width = width;
  load.height = height;
  if (load.fourth >= 0 && direct_fourth(load.locked.pixelFormat) == load.fourth) {
    *stride = load.locked.pitch / 4;
    return static_cast<uint32_t*>(load.locked.surface);
  }
  load.staging.reset(new (std::nothrow)
                         uint32_t[static_cast<size_t>(width) * static_cast<size_t>(height)]);
  *stride = width;
  return load.staging.get();
}

// Each decoded pixel, made opaque, as the layout's write routine stores it: the value fromArgb
// gives, which is the routine's for every layout but those written in place.
void convert_rows(const Load& load) {
  PixelFormat format;
  if (!format.setFormat(load.locked.pixelFormat)) return;
  const uint32_t* from = load.staging.get();
  auto* to = static_cast<uint8_t*>(load.locked.surface);
  const int32_t w = load.width;
  for (int32_t y = 0; y < load.height; ++y, from += w, to += load.locked.pitch) {
    switch (format.bytesPerPixel) {
      case 4:
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t v = format.fromArgb(from[x] | 0xFF000000u);
          std::memcpy(to + 4 * x, &v, 4);
        }
        break;
      case 3:
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t v = format.fromArgb(from[x] | 0xFF000000u);
          to[3 * x] = static_cast<uint8_t>(v);
          to[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          to[3 * x + 2] = static_cast<uint8_t>(v >> 16);
        }
        break;
      case 2:
        for (int32_t x = 0; x < w; ++x) {
          const auto v = static_cast<uint16_t>(format.fromArgb(from[x] | 0xFF000000u));
          std::memcpy(to + 2 * x, &v, 2);
        }
        break;
      default:
        for (int32_t x = 0; x < w; ++x)
          to[x] = static_cast<uint8_t>(format.fromArgb(from[x] | 0xFF000000u));
    }
  }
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
  Load load(device, flags);
  bool decoded;
  {
    // The decoders compute in floating point; the program's 24-bit setting would cost them.
    fpu::DoublePrecision precision;
    decoded = os::decode_image(name, os::ImageTarget{place, &load, load.fourth});
  }
  if (!decoded || load.locked.surface == nullptr) return nullptr;
  if (load.staging) convert_rows(load);
  (void)load.surface->unlock(nullptr);  // locked by place
  load.locked.surface = nullptr;
  return load.surface.detach();
}
