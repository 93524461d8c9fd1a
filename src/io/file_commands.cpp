#include "host/modules.h"

// The filesystem module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool filesystem_create() { return true; }
bool filesystem_destroy() { return true; }
void filesystem_link(const Registrar&) {}
