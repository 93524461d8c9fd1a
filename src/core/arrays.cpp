#include "core/arrays.h"


#include "core/kv_str.h"
#include "core/tracked_blocks.h"
#include "base/kv_ex.h"

namespace {

// A zeroed tracked block of `count` slots.
int32_t* zeroed_slots(int32_t count) {
  return static_cast<int32_t*>(basic_alloc_zeroed_block(static_cast<size_t>(count) * 4));
}

// Element blocks and every running count stay below 2 GB, so that no element offset wraps a
// 32-bit index.
constexpr int64_t kMaxElements = INT32_MAX / 4;

}  // namespace

void release_elements(int32_t* slots, int32_t count, int32_t tag) {
  if (tag == kTagString) {
    for (int32_t i = 0; i < count; ++i)
      if (slots[i]) delete from_handle<kvStr>(slots[i]);
  } else if (tag == kTagObject) {
    for (int32_t i = 0; i < count; ++i)
      if (slots[i]) _kvObjRelease(from_handle<kvObj>(slots[i]));
  }
}

void _kvDimArray(kvArray* a) {
  int32_t* size = a->sizes();
  // The whole size is checked before anything changes: a count that overflows would give a
  // block smaller than the index checks allow for. A negative count is no size at all; a total
  // past 2 GB of slots is more than the heap can give.
  for (int32_t k = 0; k < a->dims; ++k)
    if (int64_t{size[k]} + 1 < 0) raise_runtime_error("Illegal array size");
  int64_t total = 1;
  for (int32_t k = 0; k < a->dims; ++k) {
    total *= int64_t{size[k]} + 1;
    if (total > kMaxElements) raise_runtime_error("Out of memory");
  }
  for (int32_t k = 0; k < a->dims; ++k) size[k] += 1;
  for (int32_t k = 1; k < a->dims; ++k) size[k] *= size[k - 1];
  a->data = zeroed_slots(a->dims > 0 ? size[a->dims - 1] : 0);
}

void _kvUndimArray(kvArray* a) {
  if (!a->data) return;
  if (a->dims > 0) release_elements(a->data, a->sizes()[a->dims - 1], a->tag);
  basic_free_block(a->data);
  a->data = nullptr;
}

void _kvArrayBoundsEx() { raise_runtime_error("Array index out of bounds"); }

int32_t* _kvVecAlloc(kvVecType* vt) { return zeroed_slots(vt->count); }

void _kvVecFree(int32_t* data, kvVecType* vt) {
  if (!data) return;
  release_elements(data, vt->count, vt->elementType->tag);
  basic_free_block(data);
}

void _kvVecBoundsEx() { raise_runtime_error("Korvo array index out of bounds"); }
