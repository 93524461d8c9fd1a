#pragma once
#include <cstdint>

// a * b / c, the product exact and the quotient truncated toward zero, for |c| < 2^62 and a
// quotient that fits 64 bits (a line clip's: |a| <= |c|). The product goes past 64 bits only
// for end points far outside the 32-bit range; that case takes the long way.
inline int64_t mul_div(int64_t a, int64_t b, int64_t c) {
  int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product / c;
  const bool negative = ((a < 0) != (b < 0)) != (c < 0);
  const auto magnitude = [](int64_t v) {
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  };
  const uint64_t ua = magnitude(a), ub = magnitude(b), uc = magnitude(c);
  // The 128-bit product hi:lo from 32-bit halves.
  const uint64_t a0 = ua & 0xFFFFFFFF, a1 = ua >> 32, b0 = ub & 0xFFFFFFFF, b1 = ub >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  const uint64_t lo = (p00 & 0xFFFFFFFF) | (middle << 32);
  const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  // Long division, one bit at a time; the remainder stays below uc < 2^62.
  uint64_t q = 0, r = 0;
  for (int i = 127; i >= 0; --i) {
    r = (r << 1) | ((i >= 64 ? hi >> (i - 64) : lo >> i) & 1);
    q <<= 1;
    if (r >= uc) r -= uc, q |= 1;
  }
  return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}
