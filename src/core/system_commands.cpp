#include "host/modules.h"

// The system commands arrive with the system services; until then none is registered.
void system_link(const Registrar&) {}
