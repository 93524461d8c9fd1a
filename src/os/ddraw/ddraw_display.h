#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "os/com/guid.h"
#include "os/ddraw/ddraw_types.h"
#include "os/ddraw/direct_draw.h"
#include "os/window/window.h"

// The display side of software DirectDraw: the drivers (SDL's displays), their modes, the
// objects' creation for a driver and the screen's size. Surfaces, clippers, cooperative levels, modes, flips and the
// raster are members of DirectDraw (direct_draw.h), Surface (ddraw_surface.h) and Clipper
// (clipper.h). Program thread only.
namespace os {

enum : uint32_t {
  DDENUM_ATTACHEDSECONDARYDEVICES = 0x1,
  DDENUM_DETACHEDSECONDARYDEVICES = 0x2,
  DDENUM_NONDISPLAYDEVICES = 0x4,
};
enum : int32_t { DDENUMRET_CANCEL = 0, DDENUMRET_OK = 1 };

// Called once per driver: the primary display driver first, without a GUID; with
// DDENUM_ATTACHEDSECONDARYDEVICES then every display, each with its GUID. 0 ends the list.
using DDEnumCallbackEx = int32_t (*)(const GUID* guid, const char* description, const char* name,
                                     void* context, void* monitor);
[[nodiscard]] HRESULT DirectDrawEnumerateEx(DDEnumCallbackEx callback, void* context,
                                            uint32_t flags);
// A DirectDraw object for the driver (null: the primary display), in its desktop format.
// DDERR_INVALIDDIRECTDRAWGUID for a GUID of no display.
[[nodiscard]] HRESULT DirectDrawCreateEx(const GUID* guid, DirectDraw** out);

enum : int32_t { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
// The screen's size: the primary display's desktop, or the display mode that full screen set.
int32_t get_system_metrics(int32_t index);

// ---- the displays

struct DisplayMode {
  int32_t width, height, depth;
};
struct DisplaySpec {
  std::string name;
  int32_t width, height;        // the desktop
  DDPixelFormat desktopFormat;  // the windowed surfaces' format
  std::vector<DisplayMode> modes;
  std::vector<DisplayCaps> depthCaps;  // GetCaps at a depth not listed: every capability
};
// The displays as SDL lists them: every listed size at 16, 24 and 32 bits, with the usual sizes
// from 640 x 480 up to the desktop's when SDL lists few, each depth with every capability; none
// without SDL's video, and once the display is lost.
std::vector<DisplaySpec> sdl_displays();
// The displays the layer offers: SDL's (os/ddraw/display_list.cpp).
std::vector<DisplaySpec> display_specs();

}  // namespace os
