// The math commands and the random generator, called by a linked program as compiled code
// calls them, and the exact singles they leave in ST0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "command_run.h"
#include "core/math_commands.h"
#include "core/random_generator.h"
#include "base/entry.h"
#include "base/modules.h"
#include "program_precision.h"

using namespace math_commands;
using ::testing::Each;

namespace {

// Quiet NaN and infinity as singles, for the rows that expect a result outside the ordinary range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One call: the command, its two float arguments and the expected single; one-argument commands
// ignore y, since math_calls.c passes them only x.
struct Row {
  int32_t command;
  float x;
  float y;
  float expected;
  float tolerance = 0;  // 0: exactly, the sign of a zero included
};

void check_rows(const std::vector<Row>& rows) {
  std::vector<CommandCase> cases;
  // Each row becomes a case with no text, zero int arguments and x, y as its float arguments.
  for (const Row& r : rows) cases.push_back({r.command, {}, {0, 0}, {r.x, r.y}});
  const CommandRun run = run_cases("core_math_calls", cases);
  ASSERT_EQ(run.outcomes.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const float got = run.outcomes[i].real;
    SCOPED_TRACE("row " + std::to_string(i) + ": command " + std::to_string(r.command) + " of " +
                 std::to_string(r.x) + ", " + std::to_string(r.y));
    // NaN never equals itself, so a NaN row only checks that the result is NaN.
    if (std::isnan(r.expected)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else if (r.tolerance == 0) {
      EXPECT_EQ(got, r.expected);
      // EXPECT_EQ treats 0 and -0 as equal; the sign bit check makes a row such as Ceil(-0.5) =
      // -0.0 fail on a positive zero.
      EXPECT_EQ(std::signbit(got), std::signbit(r.expected)) << got;
    } else {
      EXPECT_NEAR(got, r.expected, r.tolerance);
    }
  }
  // A run that ended normally reports only the stop and the end message.
  EXPECT_THAT(run.debuggerCalls, ::testing::ElementsAre("stop", "info: Program has ended"));
}

TEST(MathCommands, TrigonometryInDegrees) {
  // Angles are degrees both ways: Sin(90) is exactly 1 and ASin(0.5) is 30 within 1e-5. Inverses
  // outside [-1, 1] give NaN, and ATan of a huge or infinite argument reaches ±90.
  check_rows({
      {cmdSin, 0, 0, 0},
      {cmdSin, 90, 0, 1},
      {cmdSin, -90, 0, -1},
      {cmdSin, 180, 0, 0, 1e-6f},
      {cmdSin, 30, 0, 0.5f, 1e-7f},
      {cmdCos, 0, 0, 1},
      {cmdCos, 180, 0, -1},
      {cmdCos, 60, 0, 0.5f, 1e-7f},
      {cmdTan, 45, 0, 1, 1e-7f},
      {cmdTan, -45, 0, -1, 1e-7f},
      {cmdTan, 0, 0, 0},
      {cmdASin, 1, 0, 90},
      {cmdASin, -1, 0, -90},
      {cmdASin, 0.5f, 0, 30, 1e-5f},
      {cmdASin, 1.5f, 0, kNaN},
      {cmdACos, 0, 0, 90},
      {cmdACos, 1, 0, 0},
      {cmdACos, -1, 0, 180},
      {cmdACos, -2, 0, kNaN},
      {cmdATan, 1, 0, 45},
      {cmdATan, -kInf, 0, -90},
      {cmdATan, 1e30f, 0, 90},
  });
}

// The first argument is the vertical component: (1, 0) gives 90 and (0, -1) gives 180. A negative
// zero first argument with a negative second gives -180 rather than 180, so the sign of zero must
// reach the computation.
TEST(MathCommands, ATan2InEveryQuadrant) {
  check_rows({
      {cmdATan2, 1, 0, 90},
      {cmdATan2, 0, -1, 180},
      {cmdATan2, -1, 0, -90},
      {cmdATan2, 0, 1, 0},
      {cmdATan2, 1, 1, 45},
      {cmdATan2, 1, -1, 135},
      {cmdATan2, -1, -1, -135},
      {cmdATan2, -1, 1, -45},
      {cmdATan2, -0.0f, -1, -180},
  });
}

// Floor(3e9) must come back unchanged although it lies beyond the int range, and Ceil(-0.5) must
// be a negative zero. Overflowing or underflowing Exp and Log of zero give infinities or zero, not
// errors.
TEST(MathCommands, RootsRoundingExponentialsAndLogarithms) {
  // clang-format off
  check_rows({
      {cmdSqr, 4, 0, 2},
      {cmdSqr, 2, 0, 1.41421354f},
      {cmdSqr, 0, 0, 0},
      {cmdSqr, -1, 0, kNaN},
      {cmdFloor, 2.7f, 0, 2},
      {cmdFloor, -0.5f, 0, -1},
      {cmdFloor, -2, 0, -2},
      {cmdFloor, -2.5f, 0, -3},
      {cmdFloor, 3e9f, 0, 3e9f},
      {cmdCeil, 2.1f, 0, 3},
      {cmdCeil, -2.7f, 0, -2},
      {cmdCeil, -0.5f, 0, -0.0f},
      {cmdExp, 0, 0, 1},
      {cmdExp, 1, 0, 2.71828175f},
      {cmdExp, 100, 0, kInf},
      {cmdExp, -200, 0, 0},
      {cmdLog, 1, 0, 0},
      {cmdLog, 2.71828175f, 0, 1, 1e-7f},
      {cmdLog, 0, 0, -kInf},
      {cmdLog, -1, 0, kNaN},
      {cmdLog10, 1000, 0, 3},
      {cmdLog10, 0.01f, 0, -2, 1e-6f},
      {cmdLog10, 0, 0, -kInf},
      {cmdLog10, -1, 0, kNaN},
  });
  // clang-format on
}

// Sin(180) in the table is only near 0; likewise Cos(90) must be a tiny nonzero value, which shows
// near-zero results are not forced to zero at the program's 24-bit setting.
TEST(MathCommands, CosineOfAQuarterTurnIsCloseToZeroButNotZero) {
  ProgramPrecision program;
  const float c = Entry<&Cos>::call(90);
  EXPECT_NE(c, 0.0f);
  EXPECT_LT(std::fabs(c), 1e-6f);
}

// Calls a one-float entry as compiled code does and returns ST0 in full, before any store
// could round it.
__attribute__((noinline)) long double raw_result(float (*entry)(float), float x) {
  long double r;
  // Space is reserved, the float's bits are stored as the first stack argument, the entry is
  // called and the stack restored. The "=t" output takes ST0 as it stands, so no store to float
  // can hide extra bits; eax, ecx and edx are listed because the callee may change them.
  asm volatile(
      "subl $12, %%esp\n\t"
      "movl %2, (%%esp)\n\t"
      "call *%1\n\t"
      "addl $12, %%esp"
      : "=t"(r)
      : "r"(entry), "r"(x)
      : "eax", "ecx", "edx", "memory");
  return r;
}

TEST(MathCommands, ResultsAreSinglesInST0AtTheProgramsPrecision) {
  // Past the single's range the unit at 24 bits still holds a wider exponent: such results
  // must come back as the single infinity or denormal.
  const struct {
    float (*entry)(float);
    float x;
  } cases[] = {
      {&Entry<&Exp>::call, 100},    {&Entry<&Exp>::call, -100},    {&Entry<&Exp>::call, 0.1f},
      {&Entry<&Sin>::call, 33},     {&Entry<&Cos>::call, 1e30f},   {&Entry<&Tan>::call, 90},
      {&Entry<&ASin>::call, 0.3f},  {&Entry<&ACos>::call, 0.3f},   {&Entry<&ATan>::call, 7},
      {&Entry<&Sqr>::call, 3},      {&Entry<&Floor>::call, -1.5f}, {&Entry<&Ceil>::call, 1.5f},
      {&Entry<&Log>::call, 1e-40f}, {&Entry<&Log10>::call, 7},
  };
  ProgramPrecision program;
  for (const auto& c : cases) {
    const long double r = raw_result(c.entry, c.x);
    const float single = static_cast<float>(r);
    // A long double equal to its own conversion to float holds nothing beyond a single; a result
    // carrying extra bits fails the round trip.
    EXPECT_TRUE(static_cast<long double>(single) == r || std::isnan(r)) << "argument " << c.x;
  }
  EXPECT_EQ(static_cast<float>(raw_result(&Entry<&Exp>::call, 100)), kInf);
  EXPECT_EQ(fpu::control_word(), fpu::kProgramWord) << "the program's setting is kept";
}

// Random cases: a command, its float or int arguments, the result and the state after it.
struct Draw {
  // x and y feed Rnd; n and m feed Rand, and n is SeedRnd's seed; state is the generator's state
  // read after the call.
  int32_t command;
  float x = 0, y = 0;
  int32_t n = 0, m = 0;
  std::string result = {};  // an int result in decimal, or the exact float
  int32_t state = 0;
};

void check_draws(const std::vector<Draw>& draws) {
  std::vector<CommandCase> cases;
  for (const Draw& d : draws) cases.push_back({d.command, {}, {d.n, d.m}, {d.x, d.y}});
  const CommandRun run = run_cases("core_math_calls", cases);
  ASSERT_EQ(run.outcomes.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const Outcome& o = run.outcomes[i];
    SCOPED_TRACE("draw " + std::to_string(i));
    // Rnd results are compared through std::to_string, which gives six decimals, so the rows build
    // their expectations with the same f; other commands report their int as decimal text.
    EXPECT_EQ(draws[i].command == cmdRnd ? std::to_string(o.real) : o.text, draws[i].result);
    EXPECT_EQ(o.randomState, draws[i].state);
  }
}

// SeedRnd keeps the seed's low 16 bits and turns a zero into 1: 65536 and 65537 both give 1, -1
// gives 65535. From state 1 the next states are 48271, then 48271² mod 2147483647 = 182605794;
// equal bounds return the bound.
TEST(RandomGenerator, StatesOfARunWithoutAndWithSeeds) {
  const auto f = [](float v) { return std::to_string(v); };
  // The first Rnd takes 4660 to 4660 × 48271 = 224942860, whose low 16 bits are 23308, and 2 ×
  // 23308 + 1 = 46617. The third call's state 650989866 has low half 20778, so the draw is
  // 41557/131072 and Rnd(5, 1) returns 5 + draw × (1 − 5) = 3.731781005859375.
  check_draws({
      // From the start state 4660; 46617 / 131072 = 0.35565948486328125.
      {.command = cmdRnd, .x = 0, .y = 1, .result = f(0.35565948486328125f), .state = 224942860},
      {.command = cmdRand, .n = 1, .m = 6, .result = "5", .state = 539475828},
      {.command = cmdRnd, .x = 5, .y = 1, .result = f(3.731781005859375f), .state = 650989866},
      {.command = cmdRand, .n = 6, .m = 1, .result = "3", .state = 1951098782},
      {.command = cmdSeedRnd, .n = 65536, .result = "0", .state = 1},
      {.command = cmdRand, .n = 5, .m = 5, .result = "5", .state = 48271},
      {.command = cmdRnd, .x = 2, .y = 2, .result = f(2), .state = 182605794},
      {.command = cmdSeedRnd, .n = 0, .result = "0", .state = 1},
      {.command = cmdSeedRnd, .n = 65537, .result = "0", .state = 1},
      {.command = cmdSeedRnd, .n = -1, .result = "0", .state = 65535},
      {.command = cmdSeedRnd, .n = 0x12345678, .result = "0", .state = 0x5678},
  });
}

TEST(RandomGenerator, FirstRandFromTheStartStateIsThree) {
  // From the start state Rand(1, 6) draws 3; in the run above the same call follows a Rnd and
  // draws 5.
  check_draws({{.command = cmdRand, .n = 1, .m = 6, .result = "3", .state = 224942860}});
}

// The generator against the plain modular product, which needs 64 bits.
TEST(RandomGenerator, FollowsTheModularProductForLongRuns) {
  for (const int32_t seed : {1, 4660, 65535}) {
    math_commands::SeedRnd(seed);
    int64_t expected = seed;
    for (int i = 0; i < 20000; ++i) {
      // The state can reach 2147483646, and multiplying by 48271 overflows 32 bits, hence int64_t.
      expected = expected * 48271 % 2147483647;
      const float r = math_random_step();
      ASSERT_EQ(math_random_state(), expected) << "seed " << seed << " draw " << i;
      // Only the state's low 16 bits make the draw: 2 × low + 1 over 131072 runs from 1/131072 to
      // 131071/131072, so a draw is never 0 or 1.
      ASSERT_EQ(r, static_cast<float>(2 * (expected & 0xFFFF) + 1) / 131072.0f);
    }
  }
}

TEST(RandomGenerator, DrawsStayInsideTheirBounds) {
  ProgramPrecision program;
  math_commands::SeedRnd(77);
  const struct {
    int32_t from, to;
  } ranges[] = {{3, 1},
                {6, 1},
                {0, 1},
                {-5, 5},
                {INT_MIN, INT_MAX},
                {-2000000000, 2000000000},
                {0, INT_MAX},
                {INT_MAX - 1, INT_MAX}};
  for (const auto& range : ranges) {
    // Bounds may come in either order, and the check uses the lower and upper one.
    const int32_t lo = std::min(range.from, range.to), hi = std::max(range.from, range.to);
    bool sawLo = false, sawHi = false;
    for (int i = 0; i < 2000; ++i) {
      const int32_t v = Entry<&math_commands::Rand>::call(range.from, range.to);
      ASSERT_GE(v, lo) << range.from << ".." << range.to;
      ASSERT_LE(v, hi) << range.from << ".." << range.to;
      sawLo |= v == lo;
      sawHi |= v == hi;
    }
    // The span is taken in 64 bits because INT_MAX − INT_MIN overflows int32; only spans under 10
    // must show both ends within 2000 draws.
    if (static_cast<int64_t>(hi) - lo < 10) {
      EXPECT_TRUE(sawLo && sawHi) << range.from;
    }
  }
  for (int i = 0; i < 2000; ++i) {
    // Rnd(5, 1) stays strictly between its bounds, and Rnd(1, 0), the one-argument form with to
    // defaulting to 0, strictly inside (0, 1).
    const float reversed = Entry<&math_commands::Rnd>::call(5, 1);
    ASSERT_GT(reversed, 1.0f);
    ASSERT_LT(reversed, 5.0f);
    const float oneArgument = Entry<&math_commands::Rnd>::call(1, 0);
    ASSERT_GT(oneArgument, 0.0f);
    ASSERT_LT(oneArgument, 1.0f);
  }
}

// Reseeding with 9 repeats the state sequence, so Rand(3, 1) must give Rand(1, 3)'s values draw
// for draw.
TEST(RandomGenerator, ReversedBoundsDrawTheSameAsOrderedOnes) {
  std::vector<int32_t> ordered, reversed;
  math_commands::SeedRnd(9);
  for (int i = 0; i < 50; ++i) ordered.push_back(math_commands::Rand(1, 3));
  math_commands::SeedRnd(9);
  for (int i = 0; i < 50; ++i) reversed.push_back(math_commands::Rand(3, 1));
  EXPECT_EQ(ordered, reversed);
}

TEST(MathModule, StartsTheGeneratorAndRegistersTheSixteenCommandsInOrder) {
  math_commands::SeedRnd(5);
  // math_create puts the state back to 4660 whatever was seeded before.
  EXPECT_TRUE(math_create());
  EXPECT_EQ(math_random_state(), 4660);
  EXPECT_TRUE(math_destroy());

  // Static so the captureless lambda handed to Registrar can reach it.
  static std::vector<std::string> names;
  names.clear();
  math_link(Registrar([](const char* name, uint32_t address) {
    EXPECT_NE(address, 0u);
    names.push_back(name);
  }));
  EXPECT_EQ(names, (std::vector<std::string>{
                       "#Sin#degrees", "#Cos#degrees", "#Tan#degrees", "#ASin#float", "#ACos#float",
                       "#ATan#float", "#ATan2#floata#floatb", "#Sqr#float", "#Floor#float",
                       "#Ceil#float", "#Exp#float", "#Log#float", "#Log10#float", "#Rnd#from#to=0",
                       "%Rand%from%to=1", "SeedRnd%seed"}));
}

}  // namespace
