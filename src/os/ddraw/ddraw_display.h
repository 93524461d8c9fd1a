#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/com/guid.h"
#include "os/ddraw/ddraw_types.h"
#include "os/ddraw/direct_draw.h"
#include "os/window/window.h"

// The display side of software DirectDraw: the drivers (SDL's displays), their modes, the
// objects' creation for a driver, the screen's size, and the settings a test gives the layer
// in place of a real display. Surfaces, clippers, cooperative levels, modes, flips and the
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

// ---- what the layer offers in place of SDL's displays (tests)

struct DisplayMode {
  int32_t width, height, depth;
};
struct DisplaySpec {
  std::string name;
  int32_t width, height;        // the desktop
  DDPixelFormat desktopFormat;  // the windowed surfaces' format
  std::vector<DisplayMode> modes;
};
// The displays as the layer offers them: SDL's (every listed size at 16, 24 and 32 bits, with
// the usual sizes from 640 x 480 up to the desktop's when SDL lists few), or the ones given.
std::vector<DisplaySpec> display_specs();
void use_displays(std::optional<std::vector<DisplaySpec>> displays);
// The capabilities GetCaps reports while the display runs at `depth` (every capability by
// default); `reset_display_caps` puts the default back for all depths.
void set_depth_caps(int32_t depth, uint32_t caps, uint32_t caps2, uint32_t ckeyCaps);
void reset_display_caps();

}  // namespace os
