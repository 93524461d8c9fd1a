#pragma once
#include <cstdint>

// The x87 control word. While a program runs the unit works at 24-bit precision.
namespace fpu {
inline constexpr uint16_t kAllMasked = 0x003F;
inline constexpr uint16_t kSingle = 0x0000;
inline constexpr uint16_t kDouble = 0x0200;
inline constexpr uint16_t kExtended = 0x0300;
inline constexpr uint16_t kProgramWord = 0x0040 | kAllMasked | kSingle;  // 0x007F
inline constexpr uint16_t kLibraryWord = 0x0040 | kAllMasked | kDouble;  // 0x027F
inline constexpr uint16_t kThreadDefault = 0x037F;

inline uint16_t control_word() {
  uint16_t w;
  asm volatile("fnstcw %0" : "=m"(w));
  return w;
}
inline void set_control_word(uint16_t w) { asm volatile("fldcw %0" : : "m"(w)); }

// Holds one control word inside its scope and puts the caller's back at its end.
class ControlWordScope {
 public:
  explicit ControlWordScope(uint16_t w) : saved_(control_word()) { set_control_word(w); }
  ~ControlWordScope() { set_control_word(saved_); }
  ControlWordScope(const ControlWordScope&) = delete;
  ControlWordScope& operator=(const ControlWordScope&) = delete;

 private:
  uint16_t saved_;
};

// Computes at double precision inside its scope, whatever the program's setting.
class DoublePrecision {
 public:
  DoublePrecision() : saved_(control_word()) { set_control_word((saved_ & ~0x0300) | kDouble); }
  ~DoublePrecision() { set_control_word(saved_); }
  DoublePrecision(const DoublePrecision&) = delete;
  DoublePrecision& operator=(const DoublePrecision&) = delete;

 private:
  uint16_t saved_;
};
}  // namespace fpu
