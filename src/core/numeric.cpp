#include "core/numeric.h"

#include <cmath>

#include "core/conversions.h"
#include "base/fpu.h"
#include "base/kv_ex.h"

int32_t _kvAbs(int32_t n) {
  // The smallest int is its own absolute value.
  return n < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(n)) : n;
}

int32_t _kvSgn(int32_t n) { return (n > 0) - (n < 0); }

int32_t _kvMod(int32_t a, int32_t b) {
  if (b == 0) raise_runtime_error("Integer divide by zero");
  // The processor faults on the smallest int divided by -1; the remainder is 0.
  if (b == -1) return 0;
  return a % b;
}

float _kvFAbs(float x) { return x >= 0 ? x : -x; }

float _kvFSgn(float x) { return x > 0 ? 1.0f : x == 0 ? 0.0f : -1.0f; }

float _kvFMod(float a, float b) {
  // The exact remainder (a - b x trunc(a / b) with the quotient never rounded); b = 0 is NaN.
  fpu::DoublePrecision precise;
  return to_single(std::fmod(static_cast<double>(a), static_cast<double>(b)));
}

float _kvFPow(float a, float b) {
  fpu::DoublePrecision precise;
  return to_single(std::pow(static_cast<double>(a), static_cast<double>(b)));
}
