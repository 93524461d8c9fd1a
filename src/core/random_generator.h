#pragma once
#include <cstdint>

// The runtime's own random generator: a multiplicative congruential generator, modulus
// 2^31 - 1 and multiplier 48271, whose exact sequence is part of the language: the same seed
// gives the same numbers on every run.

// The generator's state; 4660 when the math module starts, 1..2147483646 after any draw.
int32_t math_random_state();
// The state of a fresh run (math_create).
void math_random_reset();
// Advances the state once and returns the drawn fraction, (2 x (state & 0xFFFF) + 1) / 2^17:
// never 0 or 1, exact in a single.
float math_random_step();

namespace math_commands {
float Rnd(float from, float to);
int32_t Rand(int32_t from, int32_t to);
void SeedRnd(int32_t seed);
}  // namespace math_commands
