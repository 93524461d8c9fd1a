#include "host/modules.h"

// The basic module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool basic_create() { return true; }
bool basic_destroy() { return true; }
void basic_link(const Registrar&) {}
