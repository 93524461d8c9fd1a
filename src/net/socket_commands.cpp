#include "host/modules.h"

// The sockets module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool sockets_create() { return true; }
bool sockets_destroy() { return true; }
void sockets_link(const Registrar&) {}
