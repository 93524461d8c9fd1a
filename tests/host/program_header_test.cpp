// The program header: what a C program declares is what the linker binds, in the runtime's
// own record layouts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/arrays.h"
#include "core/data_statements.h"
#include "core/objects.h"
#include "host/linker.h"
#include "host/runtime.h"

// The header as a C program sees it, apart from the runtime's own C++ names.
namespace program {
#include <korvo.h>
}

namespace {

// True when the C header's record and the runtime's C++ record have the same size; used alongside
// offsetof checks of each member.
template <typename C, typename Cpp>
constexpr bool same_size = sizeof(C) == sizeof(Cpp);

}  // namespace

TEST(ProgramHeader, RecordsAreLaidOutAsTheRuntimeReadsThem) {
  // static_assert makes a layout mismatch stop compilation instead of failing at run time. In the
  // C view, fields must start the record, and every other member must sit at the runtime record's
  // offset.
  static_assert(same_size<program::kvObj, kvObj> && offsetof(program::kvObj, fields) == 0 &&
                offsetof(program::kvObj, next) == offsetof(kvObj, next) &&
                offsetof(program::kvObj, prev) == offsetof(kvObj, prev) &&
                offsetof(program::kvObj, type) == offsetof(kvObj, type) &&
                offsetof(program::kvObj, refs) == offsetof(kvObj, refs));
  static_assert(same_size<program::kvObjType, kvObjType> &&
                offsetof(program::kvObjType, used) == offsetof(kvObjType, used) &&
                offsetof(program::kvObjType, free) == offsetof(kvObjType, free) &&
                offsetof(program::kvObjType, fieldCount) == offsetof(kvObjType, fieldCount));
  static_assert(same_size<program::kvArray, kvArray> &&
                offsetof(program::kvArray, tag) == offsetof(kvArray, tag) &&
                offsetof(program::kvArray, dims) == offsetof(kvArray, dims));
  static_assert(same_size<program::kvVecType, kvVecType> &&
                offsetof(program::kvVecType, count) == offsetof(kvVecType, count) &&
                offsetof(program::kvVecType, elementType) == offsetof(kvVecType, elementType));
  static_assert(same_size<program::kvData, kvData> &&
                offsetof(program::kvData, value) == offsetof(kvData, value));
  static_assert(same_size<program::kvType, kvType>);
  // The tag constants are values, not types, so they are compared at run time.
  EXPECT_EQ(program::kvTagObject, kTagObject);
  EXPECT_EQ(program::kvTagVector, kTagVector);
  EXPECT_EQ(program::kvTagText, kTagText);
}

TEST(ProgramHeader, DeclaresEveryNameTheLinkerBindsAndNoOther) {
  // KORVO_PROGRAM_HEADER names the header file on disk; the test reads its text as a whole.
  std::ifstream in(KORVO_PROGRAM_HEADER);
  ASSERT_TRUE(in) << KORVO_PROGRAM_HEADER;
  std::stringstream text;
  text << in.rdbuf();
  const std::string header = text.str();
  std::set<std::string> declared;
  // Matches a line starting with "extern", then the shortest run without ';' or '(' up to a word
  // that begins with '_' and is followed by ';' or '('. For example "extern kvStr*
  // __kvStrLoad(kvStr**);" yields "__kvStrLoad". The leading newline means a declaration on the
  // file's first line is not matched.
  const std::regex declaration(R"(\nextern [^;(]*?\b(_\w+)\s*[;(])");
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
    declared.insert((*it)[1]);

  std::set<std::string> bound;
  for (const auto& [name, address] : runtime_symbols(*runtimeGetRuntime())) bound.insert(name);
  // Comparing whole sets fails on a missing declaration and on an extra one alike.
  EXPECT_EQ(declared, bound);
  EXPECT_EQ(bound.size(), 338u);
  // The signature's names and defaults travel with the declaration.
  EXPECT_THAT(header,
              ::testing::HasSubstr(
                  "extern void _fapptitle(kvStr* title, kvStr* close_prompt /* = \"\" */);"));
  EXPECT_THAT(header, ::testing::HasSubstr("extern float _frnd(float from, float to /* = 0 */);"));
  EXPECT_THAT(header, ::testing::HasSubstr("extern kvStr* __kvStrLoad(kvStr**);"));
}
