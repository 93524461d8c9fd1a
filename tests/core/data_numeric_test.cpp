/*
 * Checks DATA reading and the integer and float helper routines. A kvData table of tagged items
 * ends with a zero tag, and _kvRestore points the read cursor at a table. Each read converts the
 * next item to int, float or string, and throws kvEx at the end or on an unknown tag. The helpers
 * are checked by table, with float results compared bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "basic_run.h"
#include "core/data_statements.h"
#include "core/numeric.h"
#include "base/entry.h"
#include "base/kv_ex.h"
#include "program_precision.h"

namespace {

using DataStatements = BasicRun;

kvData int_item(int32_t v) { return {kTagInt, v}; }
// A float item carries the float's four bytes in its value word.
kvData float_item(float f) {
  kvData d{kTagFloat, 0};
  std::memcpy(&d.value, &f, 4);
  return d;
}
kvData text_item(const char* t) { return {kTagText, to_handle(t)}; }

// Calls a read routine through Entry and returns its kvEx message, or an empty string if it
// returned.
template <auto Read>
std::string read_error() {
  try {
    Entry<Read>::call();
  } catch (const kvEx& e) {
    return e.message;
  }
  return "";
}

TEST_F(DataStatements, ConversionTable) {
  // Each item is read three ways from a freshly restored cursor. Ints truncate floats and wrap
  // 3.0e9 to -1294967296, and the int 16777217 rounds to 16777216 as a float. Text gives its
  // leading number, with d as an exponent marker, while a string read gives text unchanged and
  // floats in their printed form.
  const struct {
    kvData item;
    int32_t asInt;
    float asFloat;
    const char* asStr;
  } cases[] = {
      {int_item(-3), -3, -3.0f, "-3"},
      {int_item(16777217), 16777217, 16777216.0f, "16777217"},
      {float_item(-2.7f), -2, -2.7f, "-2.7"},
      {float_item(0.5f), 0, 0.5f, "0.5"},
      {float_item(3.0e9f), -1294967296, 3.0e9f, "3.e+009"},
      {text_item("12abc"), 12, 12.0f, "12abc"},
      {text_item(" 1.5d2"), 1, 150.0f, " 1.5d2"},
      {text_item(""), 0, 0.0f, ""},
  };
  ProgramPrecision program;
  for (const auto& c : cases) {
    // The 99 that follows shows each read moved the cursor exactly one item; the {0, 0} entry ends
    // the table.
    kvData table[] = {c.item, int_item(99), {0, 0}};
    _kvRestore(table);
    EXPECT_EQ(Entry<&_kvReadInt>::call(), c.asInt) << c.asStr;
    EXPECT_EQ(_kvReadInt(), 99);  // the cursor moved one item on
    _kvRestore(table);
    EXPECT_EQ(Entry<&_kvReadFloat>::call(), c.asFloat) << c.asStr;
    _kvRestore(table);
    // take_text releases the result, so no string outlives the loop, as the final count checks.
    EXPECT_EQ(take_text(Entry<&_kvReadStr>::call()), c.asStr);
    EXPECT_EQ(_kvReadInt(), 99);
  }
  EXPECT_EQ(live_string_count(), 0);
}

// At the end the cursor stays put, so every later read fails until _kvRestore resets it, and a
// failing string read leaves no string behind.
TEST_F(DataStatements, ReadingPastTheEndKeepsFailing) {
  kvData table[] = {int_item(1), {0, 0}};
  _kvRestore(table);
  EXPECT_EQ(_kvReadInt(), 1);
  EXPECT_EQ(read_error<&_kvReadInt>(), "Out of data");
  EXPECT_EQ(read_error<&_kvReadStr>(), "Out of data");
  EXPECT_EQ(read_error<&_kvReadFloat>(), "Out of data");
  EXPECT_EQ(live_string_count(), 0);
  _kvRestore(table);
  EXPECT_EQ(_kvReadInt(), 1);
}

TEST_F(DataStatements, AnUnknownTagStopsTheCursor) {
  // Tag 3 is refused and the cursor does not move past it, so the second read fails too; restoring
  // one item on reads normally.
  kvData table[] = {{3, 0}, int_item(1), {0, 0}};
  _kvRestore(table);
  EXPECT_EQ(read_error<&_kvReadInt>(), "Bad data type");
  EXPECT_EQ(read_error<&_kvReadStr>(), "Bad data type");
  _kvRestore(table + 1);
  EXPECT_EQ(_kvReadInt(), 1);
}

// Abs of INT32_MIN wraps back to itself. Mod keeps the dividend's sign, and INT32_MIN mod -1 gives
// 0. INT32_MIN mod 3 is -2 because 2147483648 = 3 x 715827882 + 2.
TEST(IntegerHelpers, Table) {
  const struct {
    int32_t (*f)(int32_t, int32_t);
    int32_t a, b, result;
  } cases[] = {
      {[](int32_t a, int32_t) { return _kvAbs(a); }, -5, 0, 5},
      {[](int32_t a, int32_t) { return _kvAbs(a); }, INT32_MIN, 0, INT32_MIN},
      {[](int32_t a, int32_t) { return _kvSgn(a); }, -5, 0, -1},
      {[](int32_t a, int32_t) { return _kvSgn(a); }, 0, 0, 0},
      {[](int32_t a, int32_t) { return _kvSgn(a); }, INT32_MAX, 0, 1},
      {&_kvMod, -7, 3, -1},
      {&_kvMod, 7, -3, 1},
      {&_kvMod, 7, 3, 1},
      {&_kvMod, INT32_MIN, -1, 0},
      {&_kvMod, INT32_MIN, 3, -2},
      {&_kvMod, 5, INT32_MIN, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(c.f(c.a, c.b), c.result) << c.a << ", " << c.b;
}

TEST(IntegerHelpers, ModByZeroIsARuntimeError) {
  try {
    Entry<&_kvMod>::call(1, 0);
    FAIL() << "returned";
  } catch (const kvEx& e) {
    EXPECT_STREQ(e.message, "Integer divide by zero");
  }
}

// Equal when bitwise identical, so -0 and +0 differ, or when both values are NaN.
bool same_float(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (a != a && b != b); }

// FSgn gives +0 for -0 and -1 for NaN. FMod keeps the dividend's sign even for quotients far past
// 2^53: 2^60 mod 3 = 1 since every even power of 2 leaves 1. FPow gives 1 for NaN^0 and NaN for a
// negative base with a fractional power. It gives infinity for 0^-1 and for overflow.
TEST(FloatHelpers, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float (*f)(float, float);
    float a, b, result;
  } cases[] = {
      {[](float a, float) { return Entry<&_kvFAbs>::call(a); }, -2.5f, 0, 2.5f},
      {[](float a, float) { return Entry<&_kvFAbs>::call(a); }, -0.0f, 0, -0.0f},
      {[](float a, float) { return Entry<&_kvFSgn>::call(a); }, -0.0f, 0, 0.0f},
      {[](float a, float) { return Entry<&_kvFSgn>::call(a); }, -3.0f, 0, -1.0f},
      {[](float a, float) { return Entry<&_kvFSgn>::call(a); }, 1e-40f, 0, 1.0f},
      {[](float a, float) { return Entry<&_kvFSgn>::call(a); }, nan, 0, -1.0f},
      {&Entry<&_kvFMod>::call, 7.5f, 2.0f, 1.5f},
      {&Entry<&_kvFMod>::call, -7.5f, 2.0f, -1.5f},
      {&Entry<&_kvFMod>::call, 7.5f, -2.0f, 1.5f},
      {&Entry<&_kvFMod>::call, -4.0f, 2.0f, -0.0f},
      {&Entry<&_kvFMod>::call, 1.0f, 0.0f, nan},
      // Quotients far beyond 2^53: the remainder stays exact.
      {&Entry<&_kvFMod>::call, 0x1p60f, 3.0f, 1.0f},
      {&Entry<&_kvFMod>::call, -0x1p60f, 10.0f, -6.0f},
      {&Entry<&_kvFMod>::call, 0x1p100f, 7.0f, 2.0f},
      {&Entry<&_kvFMod>::call, 0x1p100f, 0.75f, 0.25f},
      {&Entry<&_kvFPow>::call, 2.0f, 10.0f, 1024.0f},
      {&Entry<&_kvFPow>::call, -2.0f, 3.0f, -8.0f},
      {&Entry<&_kvFPow>::call, 4.0f, 0.5f, 2.0f},
      {&Entry<&_kvFPow>::call, nan, 0.0f, 1.0f},
      {&Entry<&_kvFPow>::call, -8.0f, 1.0f / 3.0f, nan},
      {&Entry<&_kvFPow>::call, 0.0f, -1.0f, inf},
      {&Entry<&_kvFPow>::call, 10.0f, 39.0f, inf},
      // Single-accurate maths would miss these by some units in the last place.
      {&Entry<&_kvFPow>::call, 2.74f, 0.346f, 1.41729963f},
      {&Entry<&_kvFPow>::call, 2.74f, 4.49799967f, 93.1111908f},
  };
  ProgramPrecision program;
  // The result is computed again only to print it when a case fails.
  for (const auto& c : cases)
    EXPECT_TRUE(same_float(c.f(c.a, c.b), c.result))
        << c.a << ", " << c.b << " -> " << c.f(c.a, c.b);
}

}  // namespace
