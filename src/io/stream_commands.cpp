#include "host/modules.h"

// The stream module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool stream_create() { return true; }
bool stream_destroy() { return true; }
void stream_link(const Registrar&) {}
