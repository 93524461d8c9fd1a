/*
 * Converts between runtime text and numbers, and resolves file names, by byte rules that ignore
 * the locale. Integers parse with wrapping unsigned arithmetic. Float parsing rewrites the
 * accepted prefix for from_chars and picks infinity or zero itself when the range is left. Singles
 * print by expanding their exact binary value into a big decimal, rounding it to six digits and
 * laying those out in fixed or exponent form.
 */
#include "core/conversions.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "base/fpu.h"

namespace {

bool is_space(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_space(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && is_space(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// An exact non-negative integer in base 10^9 limbs, least significant first: wide enough for
// every single's exact value scaled to an integer (up to 2^128, or 2^24 x 5^149).
class Decimal {
 public:
  explicit Decimal(uint32_t v) {
    limbs_[0] = v % kBase;
    limbs_[1] = v / kBase;
    count_ = limbs_[1] ? 2 : 1;
  }
  // Each limb is below 10^9 and each factor is at most 2^31, so limb times factor plus carry stays
  // under 2^64; leftover carry becomes new top limbs.
  void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < count_; ++i) {
      const uint64_t v = static_cast<uint64_t>(limbs_[i]) * factor + carry;
      limbs_[i] = static_cast<uint32_t>(v % kBase);
      carry = v / kBase;
    }
    while (carry) {
      limbs_[count_++] = static_cast<uint32_t>(carry % kBase);
      carry /= kBase;
    }
  }
  // Writes the decimal digits without leading zeros; returns their count.
  int digits(char* out) const {
    int n = 0;
    char tmp[10];
    int t = 0;
    for (uint32_t top = limbs_[count_ - 1]; top; top /= 10)
      tmp[t++] = static_cast<char>('0' + top % 10);
    while (t) out[n++] = tmp[--t];
    // Every lower limb is padded to nine digits, so limbs {5, 12} print as "12000000005".
    for (int i = count_ - 2; i >= 0; --i) {
      uint32_t v = limbs_[i];
      for (int k = 8; k >= 0; --k) {
        out[n + k] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      n += 9;
    }
    return n;
  }

  static constexpr int kMaxDigits = 16 * 9;

 private:
  static constexpr uint32_t kBase = 1000000000;
  uint32_t limbs_[16] = {};
  int count_;
};

// Adds one unit in the last of the first `count` digits; true when the carry runs out of the
// first digit (the digits are then all "0" and the caller shifts the point).
bool round_up(char* d, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (d[i] != '9') {
      ++d[i];
      return false;
    }
    d[i] = '0';
  }
  return true;
}

// The six significant digits of a finite non-zero magnitude m x 2^exp2 and its point
// position e (magnitude about 0.d1..d6 x 10^e): exact digits, rounded half up to 17, then to 6.
void six_digits(uint32_t m, int exp2, char* out, int& e) {
  // A positive exponent multiplies by 2 in steps of at most 2^31; a negative one uses m x 2^-k = m
  // x 5^k x 10^-k, multiplying by 5^k in steps of at most 5^13.
  Decimal n(m);
  int scale = 0;  // the value is n x 10^-scale
  if (exp2 >= 0) {
    for (int left = exp2; left > 0; left -= 31) n.multiply(1u << (left < 31 ? left : 31));
  } else {
    scale = -exp2;
    static constexpr uint32_t kPow5[14] = {1,       5,        25,        125,       625,
                                           3125,    15625,    78125,     390625,    1953125,
                                           9765625, 48828125, 244140625, 1220703125};
    for (int left = scale; left > 0; left -= 13) n.multiply(kPow5[left < 13 ? left : 13]);
  }
  char d[Decimal::kMaxDigits + 1];
  const int count = n.digits(d);
  // For 3.0f, m = 12582912 and exp2 = -22, so n = 3 x 10^22, which has 23 digits, with scale 22;
  // that gives e = 1 (0.3 x 10^1).
  e = count - scale;
  for (int i = count; i < 18; ++i) d[i] = '0';
  // A carry out of the first digit leaves every digit '0', so the leading 1 is set and the point
  // moves; 999999.7 becomes 100000 with e one higher.
  if (d[17] >= '5' && round_up(d, 17)) {
    d[0] = '1';
    ++e;
  }
  if (d[6] >= '5' && round_up(d, 6)) {
    d[0] = '1';
    ++e;
  }
  std::memcpy(out, d, 6);
}

void trim_zeros(std::string& s, size_t keep) {
  size_t end = s.size();
  while (end > keep && s[end - 1] == '0') --end;
  s.resize(end);
}

}  // namespace

// Digits accumulate in uint32_t, so "4294967297" wraps to 1; the minus sign is also applied in
// unsigned before the cast.
int32_t string_to_int(std::string_view t) {
  size_t i = skip_space(t);
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  uint32_t value = 0;
  for (; i < t.size() && is_digit(t[i]); ++i)
    value = value * 10u + static_cast<uint32_t>(t[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

double string_to_float(std::string_view t) {
  size_t i = skip_space(t);
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';

  // The prefix, rewritten in the form from_chars reads; `magnitude` is the decimal exponent of
  // the first non-zero digit, which decides between infinity and zero when the double range
  // is left.
  std::string number;
  bool anyDigit = false;
  int64_t magnitude = 0;
  bool seenNonZero = false;
  // For "0.005" the integer '0' leaves magnitude 0, and each fractional digit up to the 5
  // subtracts one, giving -3; for "123" it is 2.
  for (; i < t.size() && is_digit(t[i]); ++i) {
    number += t[i];
    anyDigit = true;
    if (seenNonZero)
      ++magnitude;
    else if (t[i] != '0')
      seenNonZero = true;
  }
  if (i < t.size() && t[i] == '.') {
    number += '.';
    for (++i; i < t.size() && is_digit(t[i]); ++i) {
      number += t[i];
      anyDigit = true;
      if (!seenNonZero) {
        --magnitude;
        if (t[i] != '0') seenNonZero = true;
      }
    }
  }
  if (!anyDigit) return 0.0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) expNegative = t[j++] == '-';
    if (j < t.size() && is_digit(t[j])) {
      number += expNegative ? "e-" : "e";
      int64_t exponent = 0;
      for (; j < t.size() && is_digit(t[j]); ++j) {
        number += t[j];
        if (exponent < 1000000000) exponent = exponent * 10 + (t[j] - '0');
      }
      magnitude += expNegative ? -exponent : exponent;
    }
  }

  double value = 0.0;
  {
    // from_chars runs under double precision while the guard lives; when the result is out of
    // range, "1e400" (magnitude 400) becomes infinity and "1e-400" becomes 0.
    fpu::DoublePrecision precise;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
    if (r.ec == std::errc::result_out_of_range)
      value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::string int_to_string(int32_t value) {
  char buf[12];
  char* p = buf + sizeof buf;
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

std::string float_to_string(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = bits >> 31;
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  // An all-ones exponent is NaN or infinity; a zero of either sign prints "0.0" without a minus.
  if (exponent == 0xFF) return fraction ? "NaN" : negative ? "-Infinity" : "Infinity";
  if (exponent == 0 && fraction == 0) return "0.0";

  char d[6];
  int e;
  // Subnormals lack the hidden bit and scale by 2^-149; normal values add 0x800000 and scale by
  // 2^(exponent - 150).
  if (exponent == 0)
    six_digits(fraction, -149, d, e);
  else
    six_digits(fraction | 0x800000, static_cast<int>(exponent) - 150, d, e);

  std::string s;
  if (negative) s += '-';
  const size_t start = s.size();
  // The printed exponent is e - 1 because the first digit moves before the point, so 1e10f, with e
  // = 11, gets "e+010".
  if (e < -2 || e > 8) {
    s += d[0];
    s += '.';
    s.append(d + 1, 5);
    trim_zeros(s, start + 2);
    const int x = e - 1;
    const int ax = x < 0 ? -x : x;
    s += 'e';
    s += x >= 0 ? '+' : '-';
    s += static_cast<char>('0' + ax / 100);
    s += static_cast<char>('0' + ax / 10 % 10);
    s += static_cast<char>('0' + ax % 10);
    return s;
  }
  // For 0.0123f, e = -1, so one zero follows "0.", then the six digits; trimming stops one digit
  // after the point, so "2.00000" ends as "2.0".
  if (e <= 0) {
    s += "0.";
    s.append(static_cast<size_t>(-e), '0');
    s.append(d, 6);
  } else if (e <= 5) {
    s.append(d, static_cast<size_t>(e));
    s += '.';
    s.append(d + e, static_cast<size_t>(6 - e));
  } else {
    s.append(d, 6);
    s.append(static_cast<size_t>(e - 6), '0');
    s += ".0";
  }
  trim_zeros(s, s.find('.') + 2);
  return s;
}

int32_t float_to_int(float value) {
  // The negated test also sends NaN to 0; 3e9f truncates to 3000000000, whose low 32 bits read as
  // -1294967296.
  if (!(std::fabs(value) < 0x1p63f)) return 0;
  return static_cast<int32_t>(
      static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

std::string full_path(std::string_view name) {
  constexpr size_t kResultArea = 260;
  if (name.empty()) return {};
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    name.remove_prefix(2);
  const auto separator = [](char c) { return c == '/' || c == '\\'; };

  std::vector<std::string> parts;
  // Runs of separators split parts; "." and empty parts are skipped, and ".." drops the last part
  // but never goes above the root.
  auto add = [&](std::string_view path) {
    size_t i = 0;
    while (i < path.size()) {
      while (i < path.size() && separator(path[i])) ++i;
      size_t j = i;
      while (j < path.size() && !separator(path[j])) ++j;
      const std::string_view part = path.substr(i, j - i);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.emplace_back(part);
      }
      i = j;
    }
  };
  if (name.empty() || !separator(name[0])) {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    if (ec) return {};
    add(cwd);
  }
  add(name);

  std::string result;
  for (const std::string& p : parts) (result += '/') += p;
  // Under current directory "/x", "a/b/../" becomes "/x/a/": the trailing separator is kept, and
  // an empty list gives "/".
  if (result.empty() || (!name.empty() && separator(name.back()))) result += '/';
  if (result.size() >= kResultArea) return {};
  return result;
}

std::string file_part(std::string_view name) {
  const std::string full = full_path(name);
  const size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(slash + 1);
}
