#pragma once
#include <cstddef>
#include <cstdint>

#include "core/objects.h"

// A dimensioned array in the program's data. Before dimensioning size word k holds the bound
// of dimension k; after it, the running element counts (the last is the total).
struct kvArray {
  int32_t* data;
  int32_t tag;
  int32_t dims;

  int32_t* sizes() { return reinterpret_cast<int32_t*>(this + 1); }
};
static_assert(sizeof(kvArray) == 12);

// The type of a fixed-size array field: tag 6, element count, element type.
struct kvVecType {
  int32_t tag;
  int32_t count;
  kvType* elementType;
};
static_assert(sizeof(kvVecType) == 12);

// Releases the strings (tag 3) or objects (tag 5) held in `count` slots; other tags hold
// nothing to release.
void release_elements(int32_t* slots, int32_t count, int32_t tag);

void _kvDimArray(kvArray* a);
void _kvUndimArray(kvArray* a);
[[noreturn]] void _kvArrayBoundsEx();
int32_t* _kvVecAlloc(kvVecType* vt);
void _kvVecFree(int32_t* data, kvVecType* vt);
[[noreturn]] void _kvVecBoundsEx();
