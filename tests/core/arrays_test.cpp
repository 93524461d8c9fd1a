/*
 * Tests the basic module's array routines on records laid out by hand. Dimensioning fills the size
 * words with running element counts and zeroes the data. Undimensioning releases string and object
 * contents and frees the block. Bounds too large or negative throw kvEx with a message and leave
 * the record untouched, and the two bounds routines throw fixed messages. Each test runs between
 * basic_create and basic_destroy through BasicRun, so block and string counts start from zero.
 */
#include <gtest/gtest.h>

#include <vector>

#include "basic_run.h"
#include "core/arrays.h"
#include "base/entry.h"
#include "base/kv_ex.h"

namespace {

using Arrays = BasicRun;

// An array record as a compiler lays it out, with room for up to three size words.
struct ArrayRecord {
  // The size words follow kvArray directly, as the static_assert checks, so a routine given only
  // the header can reach them past its end.
  kvArray a;
  int32_t size[3];

  ArrayRecord(int32_t tag, std::vector<int32_t> bounds) : a{nullptr, tag, 0}, size{} {
    set_bounds(bounds);
  }
  void set_bounds(const std::vector<int32_t>& bounds) {
    a.dims = static_cast<int32_t>(bounds.size());
    for (size_t k = 0; k < bounds.size(); ++k) size[k] = bounds[k];
  }
  // Overloaded address-of hands routines the embedded kvArray, so &record passes the header and
  // not the whole record.
  kvArray* operator&() { return &a; }
};
static_assert(offsetof(ArrayRecord, size) == sizeof(kvArray));

// Returns the kvEx message, "(orderly end)" for an exception with no message, or an empty string
// when the routine returned normally.
std::string error_of(void (*routine)(kvArray*), kvArray* a) {
  try {
    routine(a);
  } catch (const kvEx& e) {
    return e.message ? e.message : "(orderly end)";
  }
  return "";
}

TEST_F(Arrays, DimensioningMakesRunningCounts) {
  // Bounds 3 and 2 give counts 4 (3 + 1) and 12 (4 x (2 + 1)): each size word holds the product of
  // bound + 1 over this and all earlier dimensions.
  ArrayRecord grid(kTagInt, {3, 2});
  _kvDimArray(&grid);
  EXPECT_EQ(grid.size[0], 4);
  EXPECT_EQ(grid.size[1], 12);
  ASSERT_NE(grid.a.data, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(grid.a.data[i], 0);
  // Element (1, 2) is slot 1 + 2 x 4.
  grid.a.data[1 + 2 * grid.size[0]] = 7;
  EXPECT_EQ(grid.a.data[9], 7);

  // A bound of 0 still makes one element.
  ArrayRecord one(kTagInt, {0});
  _kvDimArray(&one);
  EXPECT_EQ(one.size[0], 1);
  EXPECT_EQ(one.a.data[0], 0);

  // A bound of -1 makes zero elements yet still allocates data, which undimensioning frees and
  // sets to null.
  ArrayRecord none(kTagString, {-1});
  _kvDimArray(&none);
  EXPECT_EQ(none.size[0], 0);
  EXPECT_NE(none.a.data, nullptr);
  _kvUndimArray(&none);
  EXPECT_EQ(none.a.data, nullptr);
}

TEST_F(Arrays, RedimensioningReleasesOldContents) {
  TypeRecord<0> t({});
  ArrayRecord names(kTagString, {4});
  ArrayRecord things(kTagObject, {1});
  _kvDimArray(&names);
  _kvDimArray(&things);
  auto* cells = reinterpret_cast<kvStr**>(names.a.data);
  _kvStrStore(&cells[0], _kvStrConst("a"));
  _kvStrStore(&cells[3], _kvStrConst("b"));
  kvObj* o = _kvObjNew(&t);
  _kvObjStore(reinterpret_cast<kvObj**>(&things.a.data[1]), o);
  _kvObjDelete(o);
  // Blocks are counted once both arrays hold their two strings and one object.
  const size_t blocks = basic_block_count();
  ASSERT_EQ(live_string_count(), 2);
  ASSERT_EQ(unreleased_object_count(), 1);

  // What compiled code does for Dim of an existing array.
  _kvUndimArray(&names);
  names.set_bounds({9});
  _kvDimArray(&names);
  _kvUndimArray(&things);
  EXPECT_EQ(live_string_count(), 0);
  EXPECT_EQ(unreleased_object_count(), 0);
  EXPECT_EQ(things.a.data, nullptr);
  EXPECT_EQ(things.size[0], 2);  // size words stay as they were
  // Net one block fewer: names freed one block and took a new one, and things freed its block.
  EXPECT_EQ(basic_block_count(), blocks - 1);

  // Undimensioning an array that was never dimensioned frees nothing and leaves its size words
  // alone.
  ArrayRecord never(kTagString, {3});
  _kvUndimArray(&never);
  EXPECT_EQ(never.size[0], 3);
}

TEST_F(Arrays, SizesThatCannotBeAllocatedAreRefused) {
  // 65535 + 1 = 65536, and 65536 x 65536 = 2^32, which wraps a 32-bit count to 0; -3 + 1 = -2 in
  // two dimensions gives a positive product of 4, so each bound must be checked on its own.
  const struct {
    std::vector<int32_t> bounds;
    const char* message;
  } cases[] = {
      {{65535, 65535}, "Out of memory"},  // 2^32 elements: the count wraps to 0
      {{65535, 32767}, "Out of memory"},  // 2^31 elements
      {{2147483647}, "Out of memory"},    // the bound + 1 wraps
      {{2147483646}, "Out of memory"},    // 2^31 - 1 elements
      {{2147483631}, "Out of memory"},    // 2^31 - 16 elements
      {{536870911}, "Out of memory"},     // 2^29 elements: more than 2 GB of slots
      {{1023, 1023, 1023}, "Out of memory"},
      {{-2}, "Illegal array size"},      // a negative count
      {{-3, -3}, "Illegal array size"},  // two negative counts whose product is positive
      {{65535, 65535, -2}, "Illegal array size"},
  };
  // Every refusal must leave data null and the size words as they were, and no block may stay
  // allocated afterwards.
  for (const auto& c : cases) {
    ArrayRecord r(kTagInt, c.bounds);
    const ArrayRecord before = r;
    EXPECT_EQ(error_of(&Entry<&_kvDimArray>::call, &r), c.message) << c.bounds[0];
    EXPECT_EQ(r.a.data, nullptr);
    for (size_t k = 0; k < c.bounds.size(); ++k) EXPECT_EQ(r.size[k], before.size[k]);
  }
  EXPECT_EQ(basic_block_count(), 0u);
}

// The largest array below the limit either is there, zeroed, or ends in "Out of memory".
TEST_F(Arrays, TheLargestArrayIsMadeOrRefusedInOrder) {
  // 536870910 + 1 = 2^29 - 1 four-byte slots, just under 2 GB and one below the refused 536870911
  // case.
  ArrayRecord r(kTagInt, {536870910});
  const std::string error = error_of(&Entry<&_kvDimArray>::call, &r);
  if (error.empty()) {
    EXPECT_EQ(r.size[0], 536870911);
    // Reading the last slot shows the whole range exists and is zeroed.
    EXPECT_EQ(r.a.data[536870910], 0);
    _kvUndimArray(&r.a);
  } else {
    EXPECT_EQ(error, "Out of memory");
  }
}

TEST_F(Arrays, VectorsAreZeroedAndReleaseTheirElements) {
  TypeRecord<0> t({});
  // The element type decides what _kvVecFree releases: strings and objects are released, ints are
  // not.
  kvVecType strings{kTagVector, 3, &_kvStrType};
  kvVecType objects{kTagVector, 2, reinterpret_cast<kvType*>(&t.type)};
  kvVecType ints{kTagVector, 2, &_kvIntType};

  int32_t* s = _kvVecAlloc(&strings);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s[i], 0);
  _kvStrStore(reinterpret_cast<kvStr**>(&s[2]), _kvStrConst("x"));
  int32_t* o = _kvVecAlloc(&objects);
  kvObj* held = _kvObjNew(&t);
  _kvObjStore(reinterpret_cast<kvObj**>(&o[0]), held);
  int32_t* n = _kvVecAlloc(&ints);
  n[0] = 12345;
  const size_t blocks = basic_block_count();

  _kvVecFree(s, &strings);
  _kvVecFree(o, &objects);
  _kvVecFree(n, &ints);
  EXPECT_EQ(live_string_count(), 0);
  // Freeing the object vector drops its slot's hold on held, which leaves one reference.
  EXPECT_EQ(held->refs, 1);
  // One block freed per vector, whatever the element type.
  EXPECT_EQ(basic_block_count(), blocks - 3);

  // A vector that was never allocated frees nothing and releases nothing.
  _kvVecFree(nullptr, &strings);
  _kvVecFree(nullptr, &objects);
}

// Both bounds routines must throw; a return counts as a failure.
TEST_F(Arrays, BoundsErrors) {
  const struct {
    void (*routine)();
    const char* message;
  } cases[] = {
      {&Entry<&_kvArrayBoundsEx>::call, "Array index out of bounds"},
      {&Entry<&_kvVecBoundsEx>::call, "Korvo array index out of bounds"},
  };
  for (const auto& c : cases) {
    try {
      c.routine();
      ADD_FAILURE() << "returned";
    } catch (const kvEx& e) {
      EXPECT_STREQ(e.message, c.message);
    }
  }
}

}  // namespace
