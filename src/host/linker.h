#pragma once
#include "host/runtime.h"

// Links the program module carried in the executable against the runtime's symbols; ends the
// process when it cannot.
void link_embedded_module();
// The linked program's entry: the first byte of its code block.
ProgramEntry embedded_program_entry();
