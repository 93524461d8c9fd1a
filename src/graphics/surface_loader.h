#pragma once
#include <cstdint>
#include <string_view>

#include "os/ddraw/interface.h"

class GraphicsDevice;

// Creation flags of a canvas's surface; the canvas keeps them and does not act on them.
enum : uint32_t {
  kSurfacePlain = 0,             // where DirectDraw chooses (video memory when it can)
  kSurfaceSystemMemory = 0x2000  // in system memory from the start
};

// Each surface returned carries one reference, which the caller takes over; null is failure.

// A blank off-screen surface in the display's format. A width or height of 0 fails.
os::Surface* surface_create(int32_t width, int32_t height, uint32_t flags, GraphicsDevice& device);
// An image file (BMP, JPEG, PNG, TGA, PCX, IFF and the other formats the decoder reads) in a
// new surface of the display's format, the top row first, every pixel opaque.
os::Surface* surface_load(std::string_view name, uint32_t flags, GraphicsDevice& device);
// A system-memory 32-bit ARGB surface over memory the caller owns and outlives it with.
os::Surface* surface_wrap_bits(int32_t width, int32_t height, int32_t pitch, void* bits,
                               os::DirectDraw* directDraw);
// Copies the sw x sh block at (sx, sy) of src onto the dw x dh block at (dx, dy) of dst through
// both surfaces' pixel routines, converting between their formats and scaling by whole pixels
// (the nearest lower source pixel); a negative sw or sh walks the source backwards from sx or
// sy. Does nothing when either surface cannot be locked or a block reaches off its surface.
void surface_copy_scaled(os::Surface* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                         os::Surface* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh);
