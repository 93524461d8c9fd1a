#pragma once
#include <cstdint>

#include "graphics/graphics_device.h"
#include "os/ddraw/ddraw_surface.h"

// The graphics device of a window of the given size: front and back over one surface, as the
// windowed display modes make it. Null when the surface cannot be made.
inline GraphicsDevice* make_window_device(PlatformRuntime* runtime, int32_t width, int32_t height) {
  os::DirectDraw* dd = os::DirectDraw::create();
  os::DDSurfaceDesc desc{};
  desc.flags = os::DDSD_CAPS | os::DDSD_WIDTH | os::DDSD_HEIGHT;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.caps = os::DDSCAPS_OFFSCREENPLAIN;
  os::Surface* surface = nullptr;
  if (dd->createSurface(desc, &surface) != os::DD_OK) {
    dd->release();
    return nullptr;
  }
  surface->addRef();  // one reference for each buffer
  return new GraphicsDevice(runtime, dd, surface, surface);
}
