#include "host/modules.h"

// The audio module's commands arrive with their subsystem; until then it starts, holds nothing and
// registers nothing.
bool audio_create() { return true; }
bool audio_destroy() { return true; }
void audio_link(const Registrar&) {}
