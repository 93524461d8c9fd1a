#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/handle_set.h"
#include "base/ref.h"

namespace {

// A reference-counted object as the platform layers make them: one reference at birth.
struct Counted {
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  uint32_t addRef() { return ++refs; }
  uint32_t release() {
    const uint32_t left = --refs;
    if (left == 0) {
      ++*destroyed;
      delete this;
    }
    return left;
  }
  uint32_t refs = 1;
  int* destroyed;
};

TEST(Ref, EachHolderOwnsOneReferenceAndTheLastOneFreesTheObject) {
  int destroyed = 0;
  auto* object = new Counted(&destroyed);
  {
    const Ref<Counted> first(object);  // adopts the birth reference
    EXPECT_EQ(object->refs, 1u);
    {
      const Ref<Counted> second = first;
      EXPECT_EQ(object->refs, 2u);
      EXPECT_EQ(second.get(), object);
    }
    EXPECT_EQ(object->refs, 1u);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Ref, OutDropsTheHeldReferenceAndDetachHandsItOver) {
  int destroyed = 0;
  Ref<Counted> ref(new Counted(&destroyed));
  Counted** slot = ref.out();
  EXPECT_EQ(destroyed, 1) << "the old object went before the maker writes";
  EXPECT_EQ(*slot, nullptr);
  *slot = new Counted(&destroyed);
  Counted* made = ref.detach();
  EXPECT_EQ(ref.get(), nullptr);
  EXPECT_EQ(made->refs, 1u);
  ref.reset();  // holds nothing: releases nothing
  EXPECT_EQ(made->release(), 0u);
  EXPECT_EQ(destroyed, 2);
}

// An object whose destructor looks its own set up, as a font frees its canvases through the
// device while the device is being torn down.
struct Member;
using Members = HandleSet<Member>;
struct Member {
  Member(Members* set, std::vector<size_t>* seen) : set(set), seen(seen) {}
  ~Member() { seen->push_back(set->size()); }
  Members* set;
  std::vector<size_t>* seen;
};

TEST(HandleSet, HandlesAreTheAddressesAndClearEmptiesTheSetBeforeAnyDestructor) {
  Members set;
  std::vector<size_t> seen;
  Member* a = set.add(std::make_unique<Member>(&set, &seen));
  Member* b = set.add(std::make_unique<Member>(&set, &seen));
  EXPECT_EQ(set.find(a), a);
  EXPECT_TRUE(set.contains(b));
  int made_up = 0;
  EXPECT_EQ(set.find(&made_up), nullptr);

  EXPECT_NE(set.take(a), nullptr);
  EXPECT_EQ(seen, (std::vector<size_t>{1}));
  EXPECT_FALSE(set.contains(a));
  EXPECT_EQ(set.take(a), nullptr) << "a second free finds nothing";

  set.add(std::make_unique<Member>(&set, &seen));
  set.clear();
  EXPECT_EQ(seen, (std::vector<size_t>{1, 0, 0}));
  EXPECT_TRUE(set.empty());
}

}  // namespace
