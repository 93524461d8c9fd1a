#include <gtest/gtest.h>

#include <algorithm>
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

TEST(HandleSet, ObjectsMadeAndFreedByTheThousandLeaveExactlyTheLiveOnesFound) {
  Members set;
  std::vector<size_t> seen;
  std::vector<Member*> live;
  std::vector<const void*> freed;
  // Waves of adds and takes, as images made and freed between levels: the set grows, and slots
  // of taken objects pile up between its rebuilds.
  for (int wave = 0; wave < 40; ++wave) {
    for (int i = 0; i < 50; ++i) live.push_back(set.add(std::make_unique<Member>(&set, &seen)));
    for (size_t k = 0; k < live.size(); k += 2) {
      ASSERT_NE(set.take(live[k]), nullptr);
      freed.push_back(live[k]);
      live[k] = nullptr;
    }
    std::erase(live, nullptr);
    ASSERT_EQ(set.size(), live.size());
    for (Member* m : live) ASSERT_EQ(set.find(m), m);
  }
  size_t visited = 0;
  set.for_each([&](Member&) { ++visited; });
  EXPECT_EQ(visited, live.size());
  // A freed address that no new object took again is not found.
  for (const void* p : freed)
    if (std::find(live.begin(), live.end(), p) == live.end()) EXPECT_FALSE(set.contains(p));
  EXPECT_EQ(set.find(nullptr), nullptr);
}

}  // namespace
