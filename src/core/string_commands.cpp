#include "host/modules.h"

// The string module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool string_create() { return true; }
bool string_destroy() { return true; }
void string_link(const Registrar&) {}
