#include "core/arrays.h"

#include <cstring>

#include "core/kv_str.h"
#include "core/tracked_blocks.h"
#include "host/kv_ex.h"

namespace {

// A zeroed tracked block of `count` slots.
int32_t* zeroed_slots(int32_t count) {
  const size_t bytes = static_cast<size_t>(count) * 4;
  void* block = basic_alloc_block(bytes);
  std::memset(block, 0, bytes);
  return static_cast<int32_t*>(block);
}

// Element blocks and every running count stay below 2 GB, so that no element offset wraps a
// 32-bit index.
constexpr int64_t kMaxElements = INT32_MAX / 4;

}  // namespace

void release_elements(int32_t* slots, int32_t count, int32_t tag) {
  if (tag == kTagString) {
    for (int32_t i = 0; i < count; ++i)
      if (slots[i]) delete slot_pointer<kvStr>(slots[i]);
  } else if (tag == kTagObject) {
    for (int32_t i = 0; i < count; ++i)
      if (slots[i]) _kvObjRelease(slot_pointer<kvObj>(slots[i]));
  }
}

void _kvDimArray(kvArray* a) {
  int32_t* size = a->sizes();
  // The whole size is checked before anything changes: a count that overflows would give a
  // block smaller than the index checks allow for.
  int64_t total = 1;
  for (int32_t k = 0; k < a->dims; ++k) {
    const int64_t count = static_cast<int64_t>(size[k]) + 1;
    if (count < 0 || count > kMaxElements) raise_runtime_error("Illegal array size");
    total *= count;
    if (total > kMaxElements) raise_runtime_error("Illegal array size");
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
