/*
 * Keeps the displays a test last gave in a function-local static and serves them as the display
 * layer's list, falling back to SDL's.
 */
#include "support/given_displays.h"

#include <utility>

namespace {

std::optional<std::vector<os::DisplaySpec>>& given() {
  static std::optional<std::vector<os::DisplaySpec>> displays;
  return displays;
}

}  // namespace

void use_displays(std::optional<std::vector<os::DisplaySpec>> displays) {
  given() = std::move(displays);
}

// In place of os/ddraw/display_list.cpp.
std::vector<os::DisplaySpec> os::display_specs() { return given() ? *given() : sdl_displays(); }
