#include "host/modules.h"

// The input module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool input_create() { return true; }
bool input_destroy() { return true; }
void input_link(const Registrar&) {}
