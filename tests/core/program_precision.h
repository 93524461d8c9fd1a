#pragma once
#include "base/fpu.h"

// The x87 setting a running program has (24-bit precision): what the runtime's conversions
// and helpers meet when compiled code calls them.
class ProgramPrecision : public fpu::ControlWordScope {
 public:
  ProgramPrecision() : ControlWordScope(fpu::kProgramWord) {}
};

// True where loading a double onto the x87 stack rounds it to the precision setting, as
// qemu-i386's emulation does (a real unit loads exactly). There a double result returned at the
// program's 24-bit setting cannot come back with more than 24 bits.
inline bool x87_loads_round() {
  static const bool rounds = [] {
    volatile double exact = 123456789012345678901234567890.0;
    double loaded;
    const uint16_t program = fpu::kProgramWord, saved = fpu::control_word();
    asm volatile("fldcw %1\n\tfldl %2\n\tfstpl %0\n\tfldcw %3"
                 : "=m"(loaded)
                 : "m"(program), "m"(exact), "m"(saved));
    return loaded != exact;
  }();
  return rounds;
}
