#pragma once
#include <ostream>

// The runtime's memory-report hook: told when a program is about to run (true) and at shut-down
// (false), and handed a stream when a report is asked for. It keeps no report and writes nothing.
void memory_debug_hook(bool running);
void memory_debug_hook(std::ostream& out);
