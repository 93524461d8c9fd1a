#pragma once
#include <optional>
#include <vector>

#include "os/ddraw/ddraw_display.h"

// The displays that the display layer offers in a test program linked with the target
// korvo_given_displays (tests/CMakeLists.txt): the ones given last, or SDL's while none are
// given (std::nullopt). The target defines the layer's `os::display_specs`, which the linker
// then takes in place of the runtime's.
void use_displays(std::optional<std::vector<os::DisplaySpec>> displays);
