#include "host/modules.h"

// The graphics module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool graphics_create() { return true; }
bool graphics_destroy() { return true; }
void graphics_link(const Registrar&) {}
