/*
 * Drives the runtime's object commands directly, inside a BasicRun fixture, and checks the counts
 * the fixture reports. Objects of a type lie on a list walked with First/Next and Last/Prev. A
 * deleted object stays in memory as a dead object while a variable still holds it. Freed slots
 * return in the order they were freed, and handles number live objects from 1 in each run. The
 * helpers view type records as plain types and field slots as object or string pointers, so stores
 * go through the reference-counting store commands.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basic_run.h"
#include "core/arrays.h"
#include "base/entry.h"
#include "base/kv_ex.h"

namespace {

using Objects = BasicRun;

// Type records and vector types appear in field lists as plain type pointers.
kvType* as_type(kvObjType* t) { return reinterpret_cast<kvType*>(t); }
kvType* as_type(kvVecType* t) { return reinterpret_cast<kvType*>(t); }

std::vector<kvObj*> forward(kvObjType* t) {
  std::vector<kvObj*> out;
  for (kvObj* o = _kvObjFirst(t); o; o = _kvObjNext(o)) out.push_back(o);
  return out;
}
std::vector<kvObj*> backward(kvObjType* t) {
  std::vector<kvObj*> out;
  for (kvObj* o = _kvObjLast(t); o; o = _kvObjPrev(o)) out.insert(out.begin(), o);
  return out;
}
// Views a field slot as the object or string pointer it holds, so _kvObjStore and _kvStrStore can
// update it and keep reference counts.
kvObj** object_field(kvObj* o, int i) { return reinterpret_cast<kvObj**>(&o->fields[i]); }
kvStr** string_field(kvObj* o, int i) { return reinterpret_cast<kvStr**>(&o->fields[i]); }

// One type with an object field that points at its own type.
struct Linked : TypeRecord<1> {
  // The field list starts with a null so the record exists; then field 0 is pointed at this
  // record's own type.
  Linked() : TypeRecord<1>({nullptr}) { fields[0] = as_type(&type); }
};

TEST_F(Objects, NewObjectStartsEmpty) {
  kvVecType names{kTagVector, 3, &_kvStrType};
  Linked other;
  TypeRecord<5> t({&_kvIntType, &_kvFltType, &_kvStrType, as_type(&other), as_type(&names)});
  kvObj* o = _kvObjNew(&t);
  EXPECT_EQ(o->fields, o->slots());
  EXPECT_EQ(o->type, &t);
  EXPECT_EQ(o->refs, 1);
  // The int, float, string and object fields start as zero; the vector field instead holds a
  // handle to a fresh block of three zeroed elements.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o->fields[i], 0);
  const int32_t* vec = from_handle<int32_t>(o->fields[4]);
  ASSERT_NE(vec, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vec[i], 0);
  EXPECT_EQ(active_object_count(), 1);
  EXPECT_EQ(unreleased_object_count(), 1);
}

TEST_F(Objects, DeleteReleasesFieldsAndLeavesADeadObject) {
  kvVecType names{kTagVector, 2, &_kvStrType};
  Linked other;
  TypeRecord<3> t({&_kvStrType, as_type(&other), as_type(&names)});
  kvObj* held = _kvObjNew(&other);
  kvObj* o = _kvObjNew(&t);
  _kvStrStore(string_field(o, 0), _kvStrConst("name"));
  _kvObjStore(object_field(o, 1), held);
  kvStr** vec = from_handle<kvStr*>(o->fields[2]);
  _kvStrStore(&vec[1], _kvStrConst("element"));
  kvObj* var = nullptr;
  _kvObjStore(&var, o);
  const int32_t handle = _kvObjToHandle(o);
  const size_t blocks = basic_block_count();

  // Deleting releases the string, the held object's extra reference and the vector's block. It
  // also unlinks o from its type's list and leaves it dead: it compares equal to null, has handle
  // 0, and its old handle no longer resolves.
  _kvObjDelete(o);
  EXPECT_EQ(live_string_count(), 0);
  EXPECT_EQ(held->refs, 1);
  EXPECT_EQ(basic_block_count(), blocks - 1);  // the vector's block
  EXPECT_EQ(_kvObjCompare(o, nullptr), 0);
  EXPECT_EQ(_kvObjToHandle(o), 0);
  EXPECT_EQ(_kvObjFromHandle(handle, &t), nullptr);
  EXPECT_TRUE(forward(&t).empty());
  EXPECT_EQ(active_object_count(), 1);
  EXPECT_EQ(unreleased_object_count(), 2);  // var still holds it

  // A second delete of a dead object and a delete of null change nothing.
  _kvObjDelete(o);
  _kvObjDelete(nullptr);
  EXPECT_EQ(active_object_count(), 1);
  // Clearing the last variable that held o lets its memory go.
  _kvObjStore(&var, nullptr);
  EXPECT_EQ(unreleased_object_count(), 1);
  _kvObjDelete(held);
  EXPECT_EQ(active_object_count(), 0);
  EXPECT_EQ(unreleased_object_count(), 0);
}

// After a and b are freed, the next 510 News do not return them. Then a and b come back in the
// order freed, and the following New opens a second block, so the first held 512 objects.
TEST_F(Objects, FreedObjectsComeBackFirstInFirstOut) {
  TypeRecord<1> t({&_kvIntType});
  kvObj* a = _kvObjNew(&t);
  kvObj* b = _kvObjNew(&t);
  _kvObjDelete(a);
  _kvObjDelete(b);
  for (int i = 0; i < 510; ++i) _kvObjNew(&t);
  EXPECT_EQ(_kvObjNew(&t), a);
  EXPECT_EQ(_kvObjNew(&t), b);
  const size_t blocks = basic_block_count();
  _kvObjNew(&t);
  EXPECT_EQ(basic_block_count(), blocks + 1);
}

// A For Each loop as compiled code runs it; `body` sees the loop variable's object.
template <typename Body>
std::vector<kvObj*> for_each(kvObjType* t, Body body) {
  std::vector<kvObj*> seen;
  kvObj* var = nullptr;
  // EachFirst sets var to the first object and returns nonzero if there is one; EachNext moves var
  // on and returns zero at the end, leaving var null.
  for (int32_t more = _kvObjEachFirst(&var, t); more; more = _kvObjEachNext(&var)) {
    seen.push_back(var);
    body(var);
  }
  EXPECT_EQ(var, nullptr);
  return seen;
}

TEST_F(Objects, LoopsThatDeleteTheCurrentOrTheNextObject) {
  TypeRecord<1> t({&_kvIntType});
  std::vector<kvObj*> o;
  for (int i = 0; i < 4; ++i) o.push_back(_kvObjNew(&t));

  // Deleting the current object goes on with the next one.
  EXPECT_EQ(for_each(&t,
                     [&](kvObj* cur) {
                       // The deleted object was recorded before the body ran, so all four count as
                       // seen.
                       if (cur == o[1]) _kvObjDelete(cur);
                     }),
            o);
  EXPECT_EQ(forward(&t), (std::vector<kvObj*>{o[0], o[2], o[3]}));

  // Deleting the next object skips it.
  EXPECT_EQ(for_each(&t,
                     [&](kvObj* cur) {
                       // o[2] is deleted before the loop reaches it, so it is never visited.
                       if (cur == o[0]) _kvObjDelete(o[2]);
                     }),
            (std::vector<kvObj*>{o[0], o[3]}));

  for_each(&t, [](kvObj* cur) { _kvObjDelete(cur); });
  EXPECT_TRUE(for_each(&t, [](kvObj*) {}).empty());
  EXPECT_EQ(active_object_count(), 0);
  EXPECT_EQ(unreleased_object_count(), 0);
}

TEST_F(Objects, DeleteEachSurvivesTheNextObjectBeingFreed) {
  Linked t;
  kvObj* a = _kvObjNew(&t);
  kvObj* b = _kvObjNew(&t);
  kvObj* c = _kvObjNew(&t);
  kvObj* d = _kvObjNew(&t);
  _kvObjStore(object_field(a, 0), b);
  _kvObjDelete(b);  // b stays on the list, held only by a's field
  // A self-reference: the counts below show it does not keep c alive through DeleteEach.
  _kvObjStore(object_field(c, 0), c);

  // Deleting a releases b, the next object on the list, so DeleteEach must carry on past an entry
  // freed under it.
  _kvObjDeleteEach(&t);
  EXPECT_TRUE(forward(&t).empty());
  EXPECT_EQ(d->fields, nullptr);
  EXPECT_EQ(active_object_count(), 0);
  EXPECT_EQ(unreleased_object_count(), 0);
  // The used list is circular; empty, it points back at its own head.
  EXPECT_EQ(t.type.used.next, &t.type.used);
}

TEST_F(Objects, InsertBeforeAndAfter) {
  TypeRecord<0> t({});
  kvObj* o[4];
  for (kvObj*& p : o) p = _kvObjNew(&t);
  enum Move { kBefore, kAfter };
  // clang-format off
  const struct {
    Move move;
    int obj, other;
    std::vector<int> order;
  } cases[] = {
      {kAfter, 0, 1, {1, 0, 2, 3}},   {kBefore, 1, 0, {1, 0, 2, 3}},
      {kAfter, 1, 0, {0, 1, 2, 3}},   {kBefore, 0, 1, {0, 1, 2, 3}},
      {kAfter, 3, 0, {0, 3, 1, 2}},   {kBefore, 0, 3, {1, 2, 0, 3}},
      {kAfter, 0, 3, {1, 2, 3, 0}},   {kBefore, 3, 0, {3, 0, 1, 2}},
      {kAfter, 2, 2, {0, 1, 2, 3}},   {kBefore, 2, 2, {0, 1, 2, 3}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Back to 0 1 2 3 first.
    for (int i = 3; i > 0; --i) _kvObjInsBefore(o[i - 1], o[i]);
    ASSERT_EQ(forward(&t), (std::vector<kvObj*>{o[0], o[1], o[2], o[3]}));
    // Each move places the first object just after or before the second; moving an object relative
    // to itself keeps the order.
    if (c.move == kAfter)
      _kvObjInsAfter(o[c.obj], o[c.other]);
    else
      _kvObjInsBefore(o[c.obj], o[c.other]);
    std::vector<kvObj*> expected;
    for (int i : c.order) expected.push_back(o[i]);
    EXPECT_EQ(forward(&t), expected) << c.move << " " << c.obj << " " << c.other;
    // The backward walk checks that the prev links agree with the next links.
    EXPECT_EQ(backward(&t), expected);
  }
}

TEST_F(Objects, ToStrTable) {
  Linked self;
  TypeRecord<4> mixed({&_kvIntType, &_kvFltType, &_kvStrType, as_type(&self)});
  TypeRecord<0> empty({});
  kvVecType vt{kTagVector, 1, &_kvIntType};
  TypeRecord<2> withVector({&_kvIntType, as_type(&vt)});

  kvObj* m = _kvObjNew(&mixed);
  m->fields[0] = 5;
  const float f = 1.5f;
  std::memcpy(&m->fields[1], &f, 4);
  _kvStrStore(string_field(m, 2), _kvStrConst("hi"));
  kvObj* blank = _kvObjNew(&mixed);
  kvObj* root = _kvObjNew(&self);
  _kvObjStore(object_field(root, 0), root);
  kvObj* pair[2] = {_kvObjNew(&self), _kvObjNew(&self)};
  _kvObjStore(object_field(pair[0], 0), pair[1]);
  _kvObjStore(object_field(pair[1], 0), pair[0]);
  // A chain of ten, and a loop that does not come back to the first object.
  kvObj* chain[10];
  for (kvObj*& c : chain) c = _kvObjNew(&self);
  for (int i = 0; i < 9; ++i) _kvObjStore(object_field(chain[i], 0), chain[i + 1]);
  kvObj* loop[2] = {_kvObjNew(&self), _kvObjNew(&self)};
  _kvObjStore(object_field(loop[0], 0), loop[1]);
  _kvObjStore(object_field(loop[1], 0), loop[1]);
  kvObj* gone = _kvObjNew(&empty);
  _kvObjDelete(gone);

  const struct {
    kvObj* o;
    const char* text;
  } cases[] = {
      {m, "[5,1.5,\"hi\",[NULL]]"},
      {blank, "[0,0.0,\"\",[NULL]]"},
      {root, "[[ROOT]]"},
      {pair[0], "[[[ROOT]]]"},
      {_kvObjNew(&empty), "[]"},
      {_kvObjNew(&withVector), "[0,???]"},
      {chain[0], "[[[[[[[[....]]]]]]]]"},
      {chain[3], "[[[[[[[[NULL]]]]]]]]"},
      {loop[0], "[[[[[[[[....]]]]]]]]"},
      {gone, "[NULL]"},
      {nullptr, "[NULL]"},
  };
  for (const auto& c : cases) EXPECT_EQ(take_text(_kvObjToStr(c.o)), c.text) << c.text;
  EXPECT_EQ(live_string_count(), 1);  // m's field
}

TEST_F(Objects, HandlesNumberLiveObjectsOnce) {
  TypeRecord<0> t({});
  TypeRecord<0> other({});
  kvObj* a = _kvObjNew(&t);
  kvObj* b = _kvObjNew(&t);
  EXPECT_EQ(_kvObjToHandle(nullptr), 0);
  // Handles start at 1, are given on first request and repeat for the same object. Zero, an
  // unissued number or the wrong type gives null.
  EXPECT_EQ(_kvObjToHandle(a), 1);
  EXPECT_EQ(_kvObjToHandle(a), 1);
  EXPECT_EQ(_kvObjToHandle(b), 2);
  EXPECT_EQ(_kvObjFromHandle(1, &t), a);
  EXPECT_EQ(_kvObjFromHandle(2, &other), nullptr);
  EXPECT_EQ(_kvObjFromHandle(0, &t), nullptr);
  EXPECT_EQ(_kvObjFromHandle(3, &t), nullptr);

  _kvObjDelete(a);
  EXPECT_EQ(_kvObjFromHandle(1, &t), nullptr);  // stale
  kvObj* c = _kvObjNew(&t);                     // takes a fresh object: a's was freed last
  // The freed number 1 is not reused: c gets the next number, 3.
  EXPECT_EQ(_kvObjToHandle(c), 3);
  EXPECT_EQ(_kvObjToHandle(b), 2);

  // A new run numbers from 1 again.
  basic_destroy();
  basic_create();
  TypeRecord<0> next({});
  EXPECT_EQ(_kvObjToHandle(_kvObjNew(&next)), 1);
}

TEST_F(Objects, CompareUsesTheFieldsPointer) {
  TypeRecord<0> t({});
  kvObj* a = _kvObjNew(&t);
  kvObj* b = _kvObjNew(&t);
  kvObj* keepA = nullptr;
  kvObj* keepB = nullptr;
  // These extra references keep a and b's memory, so they can still be compared after the deletes.
  _kvObjStore(&keepA, a);
  _kvObjStore(&keepB, b);
  EXPECT_EQ(_kvObjCompare(a, a), 0);
  // Compare gives 0 for the same fields pointer and 1 otherwise. A dead object's fields pointer is
  // null, so the deleted a and b equal each other and null.
  EXPECT_EQ(_kvObjCompare(a, b), 1);
  EXPECT_EQ(_kvObjCompare(a, nullptr), 1);
  EXPECT_EQ(_kvObjCompare(nullptr, nullptr), 0);
  _kvObjDelete(a);
  _kvObjDelete(b);
  EXPECT_EQ(_kvObjCompare(a, b), 0);
  EXPECT_EQ(_kvObjCompare(nullptr, a), 0);
  _kvObjRelease(keepA);
  _kvObjRelease(keepB);
  EXPECT_EQ(unreleased_object_count(), 0);
}

TEST_F(Objects, NullObjectIsARuntimeError) {
  try {
    Entry<&_kvNullObjEx>::call();
    FAIL() << "returned";
  } catch (const kvEx& e) {
    EXPECT_STREQ(e.message, "Object does not exist");
  }
}

}  // namespace
