#pragma once
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/basic_module.h"
#include "core/kv_str.h"
#include "core/objects.h"
#include "core/tracked_blocks.h"
#include "base/modules.h"

// Each test is one run of the basic module: created before, destroyed after.
class BasicRun : public ::testing::Test {
 protected:
  void SetUp() override { basic_create(); }
  void TearDown() override { basic_destroy(); }
};

// An object type record as a compiler lays it out: the header, then N field types; the
// sentinels linked to themselves as the linker's fix-ups leave them.
template <size_t N>
struct TypeRecord {
  kvObjType type;
  kvType* fields[N ? N : 1];

  explicit TypeRecord(std::array<kvType*, N> fieldTypes) {
    type.tag = kTagObject;
    for (kvObj* s : {&type.used, &type.free}) *s = kvObj{nullptr, s, s, nullptr, -1};
    type.fieldCount = static_cast<int32_t>(N);
    for (size_t i = 0; i < N; ++i) fields[i] = fieldTypes[i];
  }
  TypeRecord(const TypeRecord&) = delete;
  TypeRecord& operator=(const TypeRecord&) = delete;
  kvObjType* operator&() { return &type; }
};
static_assert(offsetof(TypeRecord<2>, fields) == sizeof(kvObjType));

inline std::string take_text(kvStr* s) {
  std::string t = *s;
  _kvStrRelease(s);
  return t;
}
