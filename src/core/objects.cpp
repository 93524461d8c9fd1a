/*
 * Keeps reference-counted objects in circular per-type lists: new objects go to the tail of the
 * type's used list, and recycled cells wait on its free list, which is refilled 512 at a time from
 * tracked blocks. _kvObjDelete frees an object's fields and marks it deleted by nulling `fields`.
 * The object stays on the used list, skipped by every walk, until _kvObjRelease drops its last
 * reference and moves it to the free list. Handles map live objects to integers counted from 1 and
 * are erased on delete.
 */
#include "core/objects.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "core/arrays.h"
#include "core/conversions.h"
#include "core/kv_str.h"
#include "core/tracked_blocks.h"
#include "base/kv_ex.h"

namespace {

constexpr int32_t kObjectsPerBlock = 512;

struct ObjectState {
  int32_t active = 0;
  int32_t unreleased = 0;
  // The last handle given out; objects_clear_handles alone does not restart the count.
  int32_t handleCounter = 0;
  std::unordered_map<kvObj*, int32_t> handleOf;
  std::unordered_map<int32_t, kvObj*> objectOf;
  // _kvObjToStr's nesting depth and outermost object; 0 and null between calls.
  int32_t describeDepth = 0;
  kvObj* describeRoot = nullptr;
};
ObjectState objects;

inline void unlink(kvObj* o) {
  o->prev->next = o->next;
  o->next->prev = o->prev;
}
inline void link_before(kvObj* at, kvObj* o) {
  o->next = at;
  o->prev = at->prev;
  at->prev->next = o;
  at->prev = o;
}

__attribute__((noinline)) void refill(kvObjType* t) {
  // Header plus one 4-byte slot per field: with 3 fields, 20 + 12 = 32 bytes per cell and 16384
  // bytes per block.
  const size_t size = sizeof(kvObj) + 4 * static_cast<size_t>(t->fieldCount);
  auto* block = static_cast<unsigned char*>(basic_alloc_block(kObjectsPerBlock * size));
  // Each cell is linked at the free list's tail, so cells are taken in address order; nothing in
  // this file frees the block.
  for (int32_t i = 0; i < kObjectsPerBlock; ++i)
    link_before(&t->free, reinterpret_cast<kvObj*>(block + i * size));
}

// The first live object from `o` on, in either direction; the sentinel (type 0) ends the
// walk. The type word is tested first: a sentinel's fields word is 0 as well.
template <bool Forward>
kvObj* live_from(kvObj* o) {
  while (o->type) {
    if (o->fields) return o;
    o = Forward ? o->next : o->prev;
  }
  return nullptr;
}

// The new object's reference is taken before the old one is released. A deleted current object
// kept linked only by the loop variable can then leave the list, but its successor was already
// read. At the end it returns 0 with *var null.
int32_t step_each(kvObj** var, kvObj* found) {
  if (found) ++found->refs;
  _kvObjRelease(*var);
  *var = found;
  return found ? 1 : 0;
}

void describe(kvObj* o, std::string& out) {
  if (!o || !o->fields) {
    out += "[NULL]";
    return;
  }
  // A field leading back to the outermost object prints [ROOT], so an object holding 3 and itself
  // prints [3,[ROOT]]. Other cycles stop at the depth cap of 8.
  if (o == objects.describeRoot) {
    out += "[ROOT]";
    return;
  }
  if (objects.describeDepth == 8) {
    out += "....";
    return;
  }
  ++objects.describeDepth;
  kvObj* const savedRoot = objects.describeRoot;
  if (!savedRoot) objects.describeRoot = o;
  out += '[';
  kvType** types = o->type->fieldTypes();
  const int32_t* slot = o->slots();
  for (int32_t i = 0; i < o->type->fieldCount; ++i) {
    if (i) out += ',';
    switch (types[i]->tag) {
      case kTagInt: out += int_to_string(slot[i]); break;
      case kTagFloat: {
        float x;
        std::memcpy(&x, &slot[i], sizeof x);
        out += float_to_string(x);
        break;
      }
      case kTagString:
        out += '"';
        if (slot[i]) out += *from_handle<kvStr>(slot[i]);
        out += '"';
        break;
      case kTagObject: describe(from_handle<kvObj>(slot[i]), out); break;
      default: out += "???"; break;
    }
  }
  out += ']';
  --objects.describeDepth;
  objects.describeRoot = savedRoot;
}

}  // namespace

int32_t active_object_count() { return objects.active; }
int32_t unreleased_object_count() { return objects.unreleased; }

void objects_reset() {
  objects.active = 0;
  objects.unreleased = 0;
  objects.handleCounter = 0;
  objects_clear_handles();
}

void objects_clear_handles() {
  objects.handleOf.clear();
  objects.objectOf.clear();
}

kvObj* _kvObjNew(kvObjType* t) {
  if (t->free.next == &t->free) refill(t);
  kvObj* o = t->free.next;
  unlink(o);
  o->type = t;
  o->refs = 1;
  o->fields = o->slots();
  kvType** types = t->fieldTypes();
  for (int32_t i = 0; i < t->fieldCount; ++i)
    o->fields[i] = types[i]->tag == kTagVector
                       ? to_handle(_kvVecAlloc(reinterpret_cast<kvVecType*>(types[i])))
                       : 0;
  ++objects.unreleased;
  ++objects.active;
  link_before(&t->used, o);
  return o;
}

void _kvObjDelete(kvObj* o) {
  if (!o || !o->fields) return;
  kvType** types = o->type->fieldTypes();
  int32_t* slot = o->slots();
  for (int32_t i = 0; i < o->type->fieldCount; ++i) {
    switch (types[i]->tag) {
      case kTagString: delete from_handle<kvStr>(slot[i]); break;
      case kTagObject: _kvObjRelease(from_handle<kvObj>(slot[i])); break;
      case kTagVector:
        _kvVecFree(from_handle<int32_t>(slot[i]), reinterpret_cast<kvVecType*>(types[i]));
        break;
      default: break;
    }
  }
  // The lookup is skipped when no handle is recorded; erasing the handle makes _kvObjFromHandle
  // give null for it afterwards.
  if (!objects.handleOf.empty()) {
    const auto it = objects.handleOf.find(o);
    if (it != objects.handleOf.end()) {
      objects.objectOf.erase(it->second);
      objects.handleOf.erase(it);
    }
  }
  // Nulling `fields` marks the object deleted before its creation reference is dropped. Other
  // holders keep it on the used list until their last release.
  o->fields = nullptr;
  _kvObjRelease(o);
  --objects.active;
}

void _kvObjDeleteEach(kvObjType* t) {
  kvObj* o = t->used.next;
  while (o->type) {
    if (!o->fields) {
      o = o->next;
      continue;
    }
    // Held while it is deleted, so that it stays on the list whatever its fields release
    // (the object after it may leave the list): its next link is read afterwards.
    ++o->refs;
    _kvObjDelete(o);
    kvObj* const next = o->next;
    _kvObjRelease(o);
    o = next;
  }
}

void _kvObjRelease(kvObj* o) {
  // When the count reaches 0 the object moves from whichever list holds it to the free list; its
  // fields are not touched here.
  if (!o || --o->refs != 0) return;
  unlink(o);
  --objects.unreleased;
  link_before(&o->type->free, o);
}

void _kvObjStore(kvObj** var, kvObj* o) {
  // Increment before release, so storing the object a variable already holds never frees it in
  // between.
  if (o) ++o->refs;
  _kvObjRelease(*var);
  *var = o;
}

int32_t _kvObjCompare(kvObj* a, kvObj* b) {
  // Compares the `fields` pointers: null and deleted objects are equal (both 0). The result is 0
  // for the same object and 1 otherwise.
  return (a ? a->fields : nullptr) != (b ? b->fields : nullptr) ? 1 : 0;
}

kvObj* _kvObjNext(kvObj* o) { return live_from<true>(o->next); }
kvObj* _kvObjPrev(kvObj* o) { return live_from<false>(o->prev); }
kvObj* _kvObjFirst(kvObjType* t) { return live_from<true>(t->used.next); }
kvObj* _kvObjLast(kvObjType* t) { return live_from<false>(t->used.prev); }

void _kvObjInsBefore(kvObj* o, kvObj* other) {
  // If the object and `other` are the same, unlinking first would take `other` itself off the
  // list, so the call leaves it in place.
  if (o == other) return;
  unlink(o);
  link_before(other, o);
}

void _kvObjInsAfter(kvObj* o, kvObj* other) {
  if (o == other) return;
  unlink(o);
  link_before(other->next, o);
}

int32_t _kvObjEachFirst(kvObj** var, kvObjType* t) { return step_each(var, _kvObjFirst(t)); }
int32_t _kvObjEachNext(kvObj** var) { return step_each(var, _kvObjNext(*var)); }

kvStr* _kvObjToStr(kvObj* o) {
  std::string text;
  describe(o, text);
  return new kvStr(std::move(text));
}

int32_t _kvObjToHandle(kvObj* o) {
  if (!o || !o->fields) return 0;
  const auto [it, made] = objects.handleOf.try_emplace(o, objects.handleCounter + 1);
  if (made) {
    objects.handleCounter = it->second;
    objects.objectOf.emplace(it->second, o);
  }
  return it->second;
}

kvObj* _kvObjFromHandle(int32_t h, kvObjType* t) {
  const auto it = objects.objectOf.find(h);
  // Unknown handles and handles of another type give null.
  return it == objects.objectOf.end() || it->second->type != t ? nullptr : it->second;
}

void _kvNullObjEx() { raise_runtime_error("Object does not exist"); }
