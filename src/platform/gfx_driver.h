#pragma once
#include <string>

// One display driver with its modes; filled by the driver enumeration.
struct GfxDriver {
  std::string name;
};
