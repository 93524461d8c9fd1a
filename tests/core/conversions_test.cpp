/*
 * Checks the runtime's conversions between numbers, text and paths. Float-to-text and
 * text-to-number cases run inside a ProgramPrecision scope. Text-to-double results are compared
 * bit for bit. The path cases run in a fresh temporary working directory.
 */
#include "core/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "program_precision.h"

namespace {

// Comparing bit patterns tells signed zeros apart and catches results that are one rounding off.
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Six significant digits after rounding, with exact halves going up (1234565 gives 1234570.0). The
// exponent form has a signed three-digit exponent and is used when the rounded value is at least
// 10^8 or below 10^-3. So 99999995 prints 1.e+008, while 0.0009999999 rounds to 0.001 and stays
// fixed. NaN loses its sign.
TEST(FloatToString, WorkedTable) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "0.0"},
      {1.0f, "1.0"},
      {1.5f, "1.5"},
      {-0.5f, "-0.5"},
      {100.0f, "100.0"},
      {0.1f, "0.1"},
      {3.14159265f, "3.14159"},
      {2.0f / 3.0f, "0.666667"},
      {12345.6f, "12345.6"},
      {123456.0f, "123456.0"},
      {1234567.0f, "1234570.0"},
      {1234565.0f, "1234570.0"},
      {999999.5f, "1000000.0"},
      {99999.953125f, "100000.0"},
      {12345678.0f, "12345700.0"},
      {16777216.0f, "16777200.0"},
      {100000000.0f, "1.e+008"},
      {123456789.0f, "1.23457e+008"},
      {1.0e9f, "1.e+009"},
      {-2.5e10f, "-2.5e+010"},
      {std::numeric_limits<float>::max(), "3.40282e+038"},
      {0.001f, "0.001"},
      {0.0012345678f, "0.00123457"},
      {0.00099999f, "9.9999e-004"},
      {0.000123f, "1.23e-004"},
      {0.0001f, "1.e-004"},
      {1.5e-5f, "1.5e-005"},
      {std::numeric_limits<float>::denorm_min(), "1.4013e-045"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "Infinity"},
      {-std::numeric_limits<float>::infinity(), "-Infinity"},
      // Around the switch to the exponent form, decided on the rounded digits.
      {99999995.0f, "1.e+008"},
      {99999928.0f, "99999900.0"},
      {0.009999999f, "0.01"},
      {0.0009999999f, "0.001"},
      {0.00999999f, "0.00999999"},
      {-1234.5f, "-1234.5"},
  };
  ProgramPrecision program;
  for (const auto& c : cases) EXPECT_EQ(float_to_string(c.value), c.text) << c.text;
}

// Leading whitespace and one sign are skipped, digits are read up to the first other character,
// and no digits gives 0. Overflow wraps modulo 2^32: 2147483648 gives INT32_MIN and 4294967297
// gives 1.
TEST(StringToInt, Table) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {" \t+7", 7},
      {"-", 0},
      {"12.9", 12},
      {"0x10", 0},
      {"  -42abc", -42},
      {"abc", 0},
      {"", 0},
      {"\n\v\f\r9", 9},
      {"- 5", 0},
      {"+-5", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MIN},
      {"-2147483649", 2147483647},
      {"4294967297", 1},
      {"00000000000000000000000000042", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(string_to_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(StringToFloat, Table) {
  // A double returned at the program's setting comes back through an x87 load, which such a
  // unit rounds: exact results cannot be seen there.
  if (x87_loads_round()) GTEST_SKIP() << "this x87 (an emulator's) rounds loads to 24 bits";
  const double inf = std::numeric_limits<double>::infinity();
  // Exponents may be written e, E, d or D. An incomplete exponent or a second sign ends the number
  // with what was read so far, and inf, nan and hex text give 0.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.5d2", 150.0},
      {"1.5D-1", 0.15},
      {"2.5E3", 2500.0},
      {"  -.5", -0.5},
      {"+3.", 3.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1d-x", 1.0},
      {"1+5", 1.0},
      {"1.2.3", 1.2},
      {"inf", 0.0},
      {"-infinity", 0.0},
      {"nan", 0.0},
      {"0x10", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"", 0.0},
      {"e5", 0.0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e99999999999999999999", inf},
      {"1e-400", 0.0},
      {"0e99999999999999999999", 0.0},
      {"0.1", 0.1},
      {"16777217", 16777217.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"0.000000000000000000000000000001e30", 1.0},
  };
  ProgramPrecision program;
  // Exact bits require 1e-400 to be +0 and values a float cannot hold, such as 0.1 and 16777217,
  // to be the correctly rounded double.
  for (const auto& c : cases)
    EXPECT_EQ(bits_of(string_to_float(c.text)), bits_of(c.value)) << '"' << c.text << '"';
}

// string_to_float returns a double, so values beyond float range survive until to_single narrows
// them, overflowing to infinity rather than failing.
TEST(StringToFloat, KeepsDoubleRangeAndNarrowsToInfinity) {
  ProgramPrecision program;
  EXPECT_GT(string_to_float("1e-310"), 0.0);  // a double denormal, not 0
  EXPECT_EQ(string_to_float("1.7976931348623157e308"), std::numeric_limits<double>::max());
  EXPECT_EQ(to_single(string_to_float("1e39")), std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_single(string_to_float("1e400")), std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_single(string_to_float("3.4028235e38")), std::numeric_limits<float>::max());
}

// Round-trips each value through text, including INT32_MIN, whose magnitude has no positive int32.
TEST(IntToString, RangeEnds) {
  EXPECT_EQ(int_to_string(0), "0");
  EXPECT_EQ(int_to_string(-1), "-1");
  EXPECT_EQ(int_to_string(INT32_MAX), "2147483647");
  EXPECT_EQ(int_to_string(INT32_MIN), "-2147483648");
  for (const int32_t n : {0, 7, -7, 1000000, INT32_MAX, INT32_MIN})
    EXPECT_EQ(string_to_int(int_to_string(n)), n);
}

// Truncates toward zero and keeps the low 32 bits: 3.0e9 - 2^32 = -1294967296 and 10^10 - 2 x 2^32
// = 1410065408. 2^62 and 2^63 have all low bits zero, and infinity and NaN give 0.
TEST(FloatToInt, TruncatesAndKeepsLow32Bits) {
  const struct {
    float value;
    int32_t result;
  } cases[] = {
      {-2.7f, -2},
      {2.7f, 2},
      {3.0e9f, -1294967296},
      {-3.0e9f, 1294967296},
      {1.0e10f, 1410065408},
      {0x1p62f, 0},
      {0x1p63f, 0},
      {-0x1p63f, 0},
      {std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  ProgramPrecision program;
  for (const auto& c : cases) EXPECT_EQ(float_to_int(c.value), c.result) << c.value;
}

class PathTest : public ::testing::Test {
 protected:
  // Works in a fresh directory under the temp path so relative names resolve against a known cwd_;
  // TearDown restores the old directory before removing this one.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / "korvo-path-test";
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    // cwd_ is read back after the change, so it matches what full_path sees even if the temp path
    // runs through links.
    cwd_ = std::filesystem::current_path().string();
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path saved_, dir_;
  std::string cwd_;
};

TEST_F(PathTest, FullPathAndFilePart) {
  const std::string parent = std::filesystem::path(cwd_).parent_path().string();
  const struct {
    // Backslashes become slashes, . and .. collapse, a drive letter is dropped, and repeated
    // slashes merge. .. at the root stays at /. A name ending in a separator has an empty file
    // part, and a 300-character name gives empty results.
    std::string name, full, file;
  } cases[] = {
      {"font.ttf", cwd_ + "/font.ttf", "font.ttf"},
      {"a\\.\\b\\..\\Font.TTF", cwd_ + "/a/Font.TTF", "Font.TTF"},
      {"../x.fon", parent + "/x.fon", "x.fon"},
      {"C:\\Windows\\Fonts\\arial.ttf", "/Windows/Fonts/arial.ttf", "arial.ttf"},
      {"/a//b/", "/a/b/", ""},
      {"/..", "/", ""},
      {"fonts\\", cwd_ + "/fonts/", ""},
      {"", "", ""},
      {std::string(300, 'x'), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(full_path(c.name), c.full) << c.name;
    EXPECT_EQ(file_part(c.name), c.file) << c.name;
  }
}

}  // namespace
