#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The runtime's text and number conversions. Their output is part of the language: a program
// shows exactly these bytes. Byte text throughout; nothing depends on the locale.

// Optional sign and decimal digits after leading white space, wrapping modulo 2^32; 0 when
// there are no digits.
int32_t string_to_int(std::string_view text);
// The longest decimal prefix, "d" and "D" accepted as exponent letters; 0.0 when there is none.
// The nearest double, computed at double precision whatever the x87 setting.
double string_to_float(std::string_view text);
std::string int_to_string(int32_t value);
// Six significant digits, fixed form for decimal exponents -2 to 8, else "d.ddddde+xxx";
// "NaN", "Infinity", "-Infinity".
std::string float_to_string(float value);

// A double rounded to the nearest single. The rounding happens through memory: on the x87 a
// plain cast may leave the wider value in the register that a float result is returned in.
inline float to_single(double value) {
  float f = static_cast<float>(value);
  asm volatile("" : "+m"(f));
  return f;
}

// The runtime's one float-to-int rule: truncation toward zero, the low 32 bits of the 64-bit
// result outside the int range, 0 for NaN and magnitudes of 2^63 and more.
int32_t float_to_int(float value);

// The name made absolute against the current directory, "." and ".." resolved, "\" and "/"
// both separators, a drive prefix dropped; "" when no full path can be formed (empty name,
// longer than 259 bytes).
std::string full_path(std::string_view name);
// The text after the last separator of the full path; "" when it ends in a separator.
std::string file_part(std::string_view name);
