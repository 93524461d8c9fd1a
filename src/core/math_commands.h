#pragma once
#include <cstdint>

// The math commands: angles in degrees, every result a single. Domain errors give NaN or an
// infinity, never a runtime error. Rnd, Rand and SeedRnd are in random_generator.h.
namespace math_commands {
float Sin(float degrees);
float Cos(float degrees);
float Tan(float degrees);
float ASin(float x);
float ACos(float x);
float ATan(float x);
float ATan2(float y, float x);
float Sqr(float x);
float Floor(float x);
float Ceil(float x);
float Exp(float x);
float Log(float x);
float Log10(float x);
}  // namespace math_commands
