#pragma once
#include "core/objects.h"

// The runtime's own type records, tagged from the start of the process.
extern kvType _kvIntType;
extern kvType _kvFltType;
extern kvType _kvStrType;
extern kvType _kvCStrType;

// RuntimeStats: the live string, active object and unreleased object counts, as log lines.
void runtime_stats();
