#include "host/modules.h"

// The bank module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool bank_create() { return true; }
bool bank_destroy() { return true; }
void bank_link(const Registrar&) {}
