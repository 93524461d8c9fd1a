#include "core/math_commands.h"

#include <cmath>

#include "core/conversions.h"
#include "core/random_generator.h"
#include "base/fpu.h"
#include "base/modules.h"

namespace {

// The singles nearest to pi / 180 and 180 / pi.
constexpr float kRadiansPerDegree = static_cast<float>(3.14159265358979323846 / 180.0);
constexpr float kDegreesPerRadian = static_cast<float>(180.0 / 3.14159265358979323846);

// The C library's result at double precision: at the program's 24-bit setting its results
// are only single-accurate.
template <typename F>
double precisely(F f) {
  fpu::DoublePrecision precise;
  double r = f();
  asm volatile("" : "+m"(r));  // computed before the setting is restored
  return r;
}

// The argument in radians, rounded to a single before the function sees it.
inline double radians(float degrees) { return to_single(degrees * kRadiansPerDegree); }
inline float in_degrees(double radians) { return to_single(radians * kDegreesPerRadian); }

}  // namespace

namespace math_commands {

float Sin(float degrees) {
  const double x = radians(degrees);
  return to_single(precisely([x] { return std::sin(x); }));
}
float Cos(float degrees) {
  const double x = radians(degrees);
  return to_single(precisely([x] { return std::cos(x); }));
}
float Tan(float degrees) {
  const double x = radians(degrees);
  return to_single(precisely([x] { return std::tan(x); }));
}

// Arc sine and cosine keep the double result for the product; the arc tangents are singles
// before it, as the unit's own arc tangent gives them at the program's precision.
float ASin(float x) {
  return in_degrees(precisely([x] { return std::asin(static_cast<double>(x)); }));
}
float ACos(float x) {
  return in_degrees(precisely([x] { return std::acos(static_cast<double>(x)); }));
}
float ATan(float x) {
  return in_degrees(to_single(precisely([x] { return std::atan(static_cast<double>(x)); })));
}
float ATan2(float y, float x) {
  return in_degrees(to_single(
      precisely([y, x] { return std::atan2(static_cast<double>(y), static_cast<double>(x)); })));
}

float Sqr(float x) { return to_single(std::sqrt(static_cast<double>(x))); }
float Floor(float x) {
  return to_single(precisely([x] { return std::floor(static_cast<double>(x)); }));
}
float Ceil(float x) {
  return to_single(precisely([x] { return std::ceil(static_cast<double>(x)); }));
}
float Exp(float x) {
  return to_single(precisely([x] { return std::exp(static_cast<double>(x)); }));
}
float Log(float x) {
  return to_single(precisely([x] { return std::log(static_cast<double>(x)); }));
}
float Log10(float x) {
  return to_single(precisely([x] { return std::log10(static_cast<double>(x)); }));
}

}  // namespace math_commands

bool math_create() {
  math_random_reset();
  return true;
}

bool math_destroy() { return true; }

void math_link(const Registrar& r) {
  using namespace math_commands;
  r.command<&Sin>("#Sin#degrees");
  r.command<&Cos>("#Cos#degrees");
  r.command<&Tan>("#Tan#degrees");
  r.command<&ASin>("#ASin#float");
  r.command<&ACos>("#ACos#float");
  r.command<&ATan>("#ATan#float");
  r.command<&ATan2>("#ATan2#floata#floatb");
  r.command<&Sqr>("#Sqr#float");
  r.command<&Floor>("#Floor#float");
  r.command<&Ceil>("#Ceil#float");
  r.command<&Exp>("#Exp#float");
  r.command<&Log>("#Log#float");
  r.command<&Log10>("#Log10#float");
  r.command<&Rnd>("#Rnd#from#to=0");
  r.command<&Rand>("%Rand%from%to=1");
  r.command<&SeedRnd>("SeedRnd%seed");
}
