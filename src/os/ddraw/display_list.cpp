#include "os/ddraw/ddraw_display.h"

namespace os {

// Alone in its file: a test program that gives displays of its own links its own definition in
// place of this one (tests/support/given_displays.cpp), and the linker then leaves this file out.
std::vector<DisplaySpec> display_specs() { return sdl_displays(); }

}  // namespace os
