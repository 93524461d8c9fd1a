#include "host/modules.h"

// The multiplay module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool multiplay_create() { return true; }
bool multiplay_destroy() { return true; }
void multiplay_link(const Registrar&) {}
