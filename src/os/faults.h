#pragma once
#include <cstdint>

// Processor faults on one thread, reported with the platform's exception codes.
namespace os {

enum : uint32_t {
  EXCEPTION_ACCESS_VIOLATION = 0xC0000005,
  EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
  EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,
  EXCEPTION_INT_OVERFLOW = 0xC0000095,
  EXCEPTION_STACK_OVERFLOW = 0xC00000FD,
};

// Called on an alternate stack inside the signal handler; must not return (it jumps away).
using FaultJump = void (*)(uint32_t code);

// Routes faults of the calling thread to `jump` (null: faults kill the process as usual) and
// returns the previous route. The first route of a thread gives it an alternate signal stack,
// so that a stack overflow can be reported.
FaultJump route_faults(FaultJump jump);

}  // namespace os
