#pragma once
#include <memory>
#include <string>
#include <vector>

#include "os/ddraw/interface.h"

// One display driver as the enumeration delivered it, with its modes of 16, 24 and 32 bits in
// enumeration order (width, height and the RGB bit count are read from them).
struct GfxDriver {
  std::unique_ptr<os::GUID> guid;  // null for the primary display driver
  std::string description;
  std::vector<os::DDSurfaceDesc> modes;
};
