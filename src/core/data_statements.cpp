#include "core/data_statements.h"

#include <cstring>

#include "core/conversions.h"
#include "core/kv_str.h"
#include "core/objects.h"
#include "base/kv_ex.h"

namespace {

// The read cursor: the next item to read. A program restores it before its first read.
kvData* readCursor = nullptr;

// The current item, after which the cursor moves on; an end or an unknown item leaves the
// cursor where it is.
const kvData& take_item() {
  const kvData& item = *readCursor;
  switch (item.tag) {
    case kTagInt:
    case kTagFloat:
    case kTagText: ++readCursor; return item;
    case 0: raise_runtime_error("Out of data");
    default: raise_runtime_error("Bad data type");
  }
}

float float_bits(int32_t v) {
  float x;
  std::memcpy(&x, &v, sizeof x);
  return x;
}

}  // namespace

void _kvRestore(kvData* item) { readCursor = item; }

int32_t _kvReadInt() {
  const kvData& item = take_item();
  switch (item.tag) {
    case kTagInt: return item.value;
    case kTagFloat: return float_to_int(float_bits(item.value));
    default: return string_to_int(from_handle<const char>(item.value));
  }
}

float _kvReadFloat() {
  const kvData& item = take_item();
  switch (item.tag) {
    case kTagInt: return to_single(item.value);
    case kTagFloat: return float_bits(item.value);
    default: return to_single(string_to_float(from_handle<const char>(item.value)));
  }
}

kvStr* _kvReadStr() {
  const kvData& item = take_item();
  switch (item.tag) {
    case kTagInt: return new kvStr(int_to_string(item.value));
    case kTagFloat: return new kvStr(float_to_string(float_bits(item.value)));
    default: return new kvStr(from_handle<const char>(item.value));
  }
}
