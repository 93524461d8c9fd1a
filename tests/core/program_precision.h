#pragma once
#include "host/fpu.h"

// The x87 setting a running program has (24-bit precision): what the runtime's conversions
// and helpers meet when compiled code calls them.
class ProgramPrecision {
 public:
  ProgramPrecision() : saved_(fpu::control_word()) { fpu::set_control_word(fpu::kProgramWord); }
  ~ProgramPrecision() { fpu::set_control_word(saved_); }
  ProgramPrecision(const ProgramPrecision&) = delete;
  ProgramPrecision& operator=(const ProgramPrecision&) = delete;

 private:
  uint16_t saved_;
};
