// A native build has the sanitizers and the engine's own -timeout to report faults and hangs, so
// one run of the entry needs no watch of its own.
#include "fuzz_support.h"

namespace fuzz {

Run::Run() = default;
Run::~Run() = default;

}  // namespace fuzz
