/*
 * Empty bodies for both memory-report hooks: each call does nothing.
 */
#include "core/memory_debug.h"

void memory_debug_hook(bool) {}
void memory_debug_hook(std::ostream&) {}
