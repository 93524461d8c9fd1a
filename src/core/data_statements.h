#pragma once
#include <cstdint>

class kvStr;

// One Data item: tag 0 ends the table, 1 int, 2 the bits of a single, 4 the address of a
// NUL-terminated text.
struct kvData {
  int32_t tag;
  int32_t value;
};
static_assert(sizeof(kvData) == 8);

void _kvRestore(kvData* item);
int32_t _kvReadInt();
float _kvReadFloat();
kvStr* _kvReadStr();
