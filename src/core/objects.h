#pragma once
#include <cstddef>
#include <cstdint>

#include "base/handle.h"

class kvStr;

// The records compiled code lays out and reads directly: 32-bit words, little-endian.

// A type: its first word is the tag.
enum : int32_t {
  kTagInt = 1,
  kTagFloat = 2,
  kTagString = 3,
  kTagText = 4,  // NUL-terminated text, in Data tables only
  kTagObject = 5,
  kTagVector = 6,
};
struct kvType {
  int32_t tag;
};

struct kvObjType;

// One object; its field slots follow the header. `fields` is 0 once the object is deleted,
// and `type` is 0 only in a list's sentinel.
struct kvObj {
  int32_t* fields;
  kvObj* next;
  kvObj* prev;
  kvObjType* type;
  int32_t refs;

  int32_t* slots() { return reinterpret_cast<int32_t*>(this + 1); }
};

// An object type: tag 5, the used and free sentinels, the field count, then one kvType
// pointer per field.
struct kvObjType {
  int32_t tag;
  kvObj used;
  kvObj free;
  int32_t fieldCount;

  kvType** fieldTypes() { return reinterpret_cast<kvType**>(this + 1); }
};

static_assert(sizeof(kvObj) == 20);
static_assert(offsetof(kvObjType, used) == 4 && offsetof(kvObjType, free) == 24 &&
              offsetof(kvObjType, fieldCount) == 44 && sizeof(kvObjType) == 48);

// Objects created minus objects deleted; objects created minus objects whose last reference
// went.
int32_t active_object_count();
int32_t unreleased_object_count();
// Counters to 0, handles forgotten, as at the start of a run.
void objects_reset();
// Forgets every handle.
void objects_clear_handles();

kvObj* _kvObjNew(kvObjType* t);
void _kvObjDelete(kvObj* o);
void _kvObjDeleteEach(kvObjType* t);
void _kvObjRelease(kvObj* o);
void _kvObjStore(kvObj** var, kvObj* o);
int32_t _kvObjCompare(kvObj* a, kvObj* b);
kvObj* _kvObjNext(kvObj* o);
kvObj* _kvObjPrev(kvObj* o);
kvObj* _kvObjFirst(kvObjType* t);
kvObj* _kvObjLast(kvObjType* t);
void _kvObjInsBefore(kvObj* o, kvObj* other);
void _kvObjInsAfter(kvObj* o, kvObj* other);
int32_t _kvObjEachFirst(kvObj** var, kvObjType* t);
int32_t _kvObjEachNext(kvObj** var);
kvStr* _kvObjToStr(kvObj* o);
int32_t _kvObjToHandle(kvObj* o);
kvObj* _kvObjFromHandle(int32_t h, kvObjType* t);
[[noreturn]] void _kvNullObjEx();
