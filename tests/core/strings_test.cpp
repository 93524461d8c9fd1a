/*
 * Checks the pool that hands out kvStr cells, then the _kvStr routines that work on those cells.
 * Cells come in blocks of 512 at one fixed stride. Freed cells are reused first-in-first-out, and
 * a new block is opened only when no cell is free. StrArg gives up its cell in one of three ways,
 * and the load, store, concat, compare and conversion routines each consume or create a set number
 * of cells. Every test checks the outcome through basic_block_count and live_string_count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "basic_run.h"
#include "core/kv_str.h"
#include "base/entry.h"
#include "program_precision.h"

namespace {

using StringPool = BasicRun;

TEST_F(StringPool, BlockOf512CellsAndNoRefillWhileCellsAreFree) {
  std::vector<kvStr*> cells;
  for (int i = 0; i < 512; ++i) cells.push_back(new kvStr());
  EXPECT_EQ(basic_block_count(), 1u);
  // Each gap between neighbouring cells must equal the first gap, so cells come out contiguous and
  // in allocation order.
  for (int i = 1; i < 512; ++i)
    EXPECT_EQ(reinterpret_cast<char*>(cells[i]) - reinterpret_cast<char*>(cells[i - 1]),
              reinterpret_cast<char*>(cells[1]) - reinterpret_cast<char*>(cells[0]));

  delete cells[100];
  // Cell 100 is the only free cell in the full block, so this allocation must reuse it and not
  // open a block.
  kvStr* again = new kvStr("x");
  EXPECT_EQ(again, cells[100]);
  EXPECT_EQ(basic_block_count(), 1u);

  kvStr* cell513 = new kvStr();
  EXPECT_EQ(basic_block_count(), 2u);
  // The count is 511 original cells plus again plus cell513, which makes 513.
  EXPECT_EQ(live_string_count(), 513);
  delete cell513;
}

TEST_F(StringPool, FreedCellsComeBackFirstInFirstOut) {
  kvStr* a = new kvStr("a");
  kvStr* b = new kvStr("b");
  delete b;
  delete a;
  // 510 cells of the first block were free before b and a.
  for (int i = 0; i < 510; ++i) new kvStr();
  // The 510 untouched cells go first, and then b comes back before a because b was freed first.
  EXPECT_EQ(new kvStr(), b);
  EXPECT_EQ(new kvStr(), a);
  EXPECT_EQ(basic_block_count(), 1u);
  // The first block now holds 510 + b + a = 512 live cells, so one more allocation opens block
  // two.
  new kvStr();
  EXPECT_EQ(basic_block_count(), 2u);
}

// An arg that is destroyed with neither take nor release frees its cell, take frees it at once and
// returns the text, and release returns the pointer and leaves the cell alive.
TEST_F(StringPool, AStringArgumentGoesBackAtReturnAtTakeOrNotAtAllWhenHandedBack) {
  {
    const StrArg arg(new kvStr("abc"));
    EXPECT_EQ(*arg, "abc");
  }
  EXPECT_EQ(live_string_count(), 0);

  StrArg taken(new kvStr("xyz"));
  EXPECT_EQ(taken.take(), "xyz");
  EXPECT_EQ(live_string_count(), 0) << "released at once";
  // A StrArg holding null takes as the empty string.
  EXPECT_EQ(StrArg(nullptr).take(), "");

  kvStr* cell = new kvStr("edited");
  {
    StrArg arg(cell);
    EXPECT_EQ(arg.release(), cell);
  }
  EXPECT_EQ(live_string_count(), 1) << "the result is the caller's";
  delete cell;
}

TEST_F(StringPool, LoadCopiesAndNeverTouchesTheVariable) {
  kvStr* var = nullptr;
  // Loading an unset variable still yields a fresh cell holding the empty string, which the caller
  // must release.
  kvStr* empty = _kvStrLoad(&var);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(var, nullptr);
  _kvStrRelease(empty);

  _kvStrStore(&var, _kvStrConst("held"));
  kvStr* copy = _kvStrLoad(&var);
  EXPECT_NE(copy, var);
  copy->append("!");
  EXPECT_EQ(*var, "held");
  EXPECT_EQ(take_text(copy), "held!");
  // Only var is live here, because take_text consumed copy.
  EXPECT_EQ(live_string_count(), 1);
  _kvStrRelease(var);
  // Releasing null is accepted and changes no count.
  _kvStrRelease(nullptr);
  EXPECT_EQ(live_string_count(), 0);
}

TEST_F(StringPool, StoreReleasesTheOldValue) {
  kvStr* var = nullptr;
  _kvStrStore(&var, _kvStrConst("one"));
  const int32_t before = live_string_count();
  kvStr* two = _kvStrConst("two");
  _kvStrStore(&var, two);
  EXPECT_EQ(var, two);
  // Storing two adds one cell and releases one, so the count is unchanged.
  EXPECT_EQ(live_string_count(), before);
  _kvStrStore(&var, nullptr);
  EXPECT_EQ(live_string_count(), 0);
}

TEST_F(StringPool, ConcatReusesTheFirstCell) {
  kvStr* a = _kvStrConst("ab");
  // Concat appends into the first cell, returns that same cell, and consumes the second argument,
  // so only a stays live.
  EXPECT_EQ(_kvStrConcat(a, _kvStrConst("")), a);
  // c_str stops at the embedded NUL, so the constant holds only "c".
  EXPECT_EQ(_kvStrConcat(a, _kvStrConst(std::string("c\0d", 3).c_str())), a);
  EXPECT_EQ(*a, "abc");
  EXPECT_EQ(live_string_count(), 1);
  // The string_view keeps both bytes, and concat copies the NUL along with the z.
  kvStr* binary = new kvStr(std::string_view("\0z", 2));
  _kvStrConcat(a, binary);
  EXPECT_EQ(*a, std::string("abc\0z", 5));
  _kvStrRelease(a);
  EXPECT_EQ(live_string_count(), 0);
}

// Bytes compare as unsigned, so 0xE9 sorts after 'z' (0x7A), a proper prefix sorts first, and
// embedded NULs are ordinary bytes.
TEST_F(StringPool, CompareIsUnsignedBytewiseAndReleasesBoth) {
  const struct {
    std::string a, b;
    int32_t result;
  } cases[] = {
      {"", "", 0},
      {"a", "ab", -1},
      {"b", "ab", 1},
      {"ab", "a", 1},
      {"same", "same", 0},
      {"\xE9", "z", 1},
      {"z", "\xE9", -1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
      {std::string("a\0", 2), "a", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_kvStrCompare(new kvStr(c.a), new kvStr(c.b)), c.result) << c.a << " / " << c.b;
    // Compare consumes both arguments, so nothing is left live after each case.
    EXPECT_EQ(live_string_count(), 0);
  }
}

TEST_F(StringPool, ConversionsConsumeOrMakeOneCell) {
  ProgramPrecision program;
  // Leading spaces are skipped, and reading stops at the first non-digit.
  EXPECT_EQ(_kvStrToInt(_kvStrConst("  -42abc")), -42);
  // The letter d is read as an exponent mark, so 1.5d2 is 150.
  EXPECT_EQ(_kvStrToFloat(_kvStrConst("1.5d2")), 150.0f);
  // A value beyond the float range gives infinity.
  EXPECT_EQ(_kvStrToFloat(_kvStrConst("1e400")), std::numeric_limits<float>::infinity());
  // The nearest single to the text, not to its single-precision reading.
  EXPECT_EQ(_kvStrToFloat(_kvStrConst("16777217.0000001")), 16777218.0f);
  EXPECT_EQ(live_string_count(), 0);
  // The most negative int is formatted with no overflow on negation.
  EXPECT_EQ(take_text(_kvStrFromInt(INT32_MIN)), "-2147483648");
  EXPECT_EQ(take_text(_kvStrFromFloat(0.1f)), "0.1");
  EXPECT_EQ(live_string_count(), 0);
}

TEST_F(StringPool, ConstIsIndependentOfTheLiteral) {
  char literal[] = "text";
  // Const copies the text into its own cell, so writing into the cell leaves the array untouched.
  kvStr* s = _kvStrConst(literal);
  (*s)[0] = 'n';
  EXPECT_STREQ(literal, "text");
  EXPECT_EQ(take_text(s), "next");
}

TEST_F(StringPool, WrappedFloatRoutinesLeaveOnlyTheirResult) {
  ProgramPrecision program;
  EXPECT_EQ(Entry<&_kvStrToFloat>::call(_kvStrConst("-.5")), -0.5f);
  EXPECT_EQ(take_text(Entry<&_kvStrFromFloat>::call(12345.6f)), "12345.6");
  uint16_t status;
  // fnstsw stores the x87 status word, whose bits 11–13 hold the stack-top index, and this index
  // is back to 0 only if the wrapped calls left nothing pushed.
  asm volatile("fnstsw %0" : "=m"(status));
  EXPECT_EQ((status >> 11) & 7, 0) << "x87 stack not empty";
}

}  // namespace
