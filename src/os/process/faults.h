#pragma once
#include <cstdint>

// Processor faults and traps on one thread, reported with the platform's exception codes.
namespace os {

enum : uint32_t {
  EXCEPTION_BREAKPOINT = 0x80000003,
  EXCEPTION_SINGLE_STEP = 0x80000004,
  EXCEPTION_ACCESS_VIOLATION = 0xC0000005,
  EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D,
  EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094,
  EXCEPTION_INT_OVERFLOW = 0xC0000095,
  EXCEPTION_PRIV_INSTRUCTION = 0xC0000096,
  EXCEPTION_STACK_OVERFLOW = 0xC00000FD,
};

// Called on an alternate stack inside the signal handler; must not return (it jumps away).
using FaultJump = void (*)(uint32_t code);

// Routes faults and traps of the calling thread to `jump` (null: faults take their course as
// they would without the runtime) and returns the previous route. While some thread is routed
// the runtime's handlers hold, and a routed thread runs them on an alternate stack of its own,
// so that a stack overflow can be reported; when the route of a thread ends its alternate stack
// of before is back, and when the last route ends the signal handlers of before are back.
FaultJump route_faults(FaultJump jump);

// The code of an integer divide fault whose divisor operand the instruction at `ip` names:
// EXCEPTION_INT_OVERFLOW when that divisor is not 0 (the quotient does not fit),
// EXCEPTION_INT_DIVIDE_BY_ZERO otherwise and when the instruction cannot be decoded.
// `regs` holds the general registers in encoding order (EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI).
uint32_t divide_fault_code(const uint8_t* ip, const uint32_t regs[8]);

}  // namespace os
