#include "host/modules.h"

// The math module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool math_create() { return true; }
bool math_destroy() { return true; }
void math_link(const Registrar&) {}
