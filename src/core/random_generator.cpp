#include "core/random_generator.h"

#include "core/conversions.h"

namespace {

constexpr int32_t kStartState = 4660;
int32_t state = kStartState;

}  // namespace

int32_t math_random_state() { return state; }

void math_random_reset() { state = kStartState; }

float math_random_step() {
  // Schrage's method: 2147483647 = 44488 x 48271 + 3399, so no product leaves 32 bits.
  const int32_t hi = state / 44488;
  const int32_t lo = state % 44488;
  state = 48271 * lo - 3399 * hi;
  if (state < 0) state += 2147483647;
  return static_cast<float>(2 * (state & 0xFFFF) + 1) * (1.0f / 131072.0f);
}

namespace math_commands {

float Rnd(float from, float to) {
  const float r = math_random_step();
  const float span = to_single(to - from);
  const float scaled = to_single(r * span);
  return to_single(from + scaled);
}

int32_t Rand(int32_t from, int32_t to) {
  const int32_t lo = from < to ? from : to;
  const int32_t hi = from < to ? to : from;
  const float r = math_random_step();
  // The range counted without wrapping, so that ranges wider than an int still give a value
  // between lo and hi; every narrower range counts as the int hi - lo + 1 would.
  const uint64_t n =
      static_cast<uint64_t>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)) + 1;
  // r has 17 significant bits and n at most 33: the product is exact in a double and is
  // rounded once, to a single.
  const float scaled = to_single(static_cast<double>(r) * static_cast<double>(n));
  const auto offset = static_cast<uint32_t>(static_cast<int64_t>(scaled));
  return static_cast<int32_t>(static_cast<uint32_t>(lo) + offset);
}

void SeedRnd(int32_t seed) {
  state = seed & 0xFFFF;
  if (state == 0) state = 1;
}

}  // namespace math_commands
