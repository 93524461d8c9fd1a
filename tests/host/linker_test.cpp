// The linker on modules made by the module writer, in process, through the test host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/basic_module.h"
#include "host/linker.h"
#include "host/module_format.h"
#include "host/runtime.h"
#include "support/test_host.h"

using module_format::Module;
using module_format::write_module;
using ::testing::ElementsAre;

namespace {

// 0xC3 is the x86 one-byte ret, so a block of it returns as soon as it is entered.
constexpr uint8_t kRet = 0xC3;
// 0xE8 is the call opcode, followed by a 32-bit displacement counted from the end of the five-byte
// instruction.
constexpr uint8_t kCall = 0xE8;

// Reads the 32-bit field the linker wrote at offset. memcpy allows any alignment but does no
// bounds check, so offset + 4 must lie within the linked code.
uint32_t field_at(const LinkResult& r, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, r.code.data() + offset, 4);
  return v;
}

// Overwrites four bytes of a block, or of written module bytes, in host byte order; offset + 4
// must not pass the end of the vector.
void store(std::vector<uint8_t>& block, uint32_t offset, uint32_t value) {
  std::memcpy(block.data() + offset, &value, 4);
}

// The linker's fields are 32 bits wide, so addresses are compared cut to that width.
uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Registered as "__testRecord" by add_data, so an absolute fix-up against that name must yield
// this array's address.
int32_t testRecord[4];

}  // namespace

// From the cases: a leading %, # or $ is dropped, and the name ends at the next sigil, '=' or
// other non-name byte. It is lowercased and prefixed with "_f", while a name starting with '_'
// just gets one more '_'. For example "#Rnd#from#to=0" gives "_frnd", "Ab\xC3\xA9x" stops at byte
// 0xC3 and gives "_fab", and "%" alone gives "_f".
TEST(LinkName, FollowsTheNamingRule) {
  const struct {
    const char* registered;
    const char* linkName;
  } cases[] = {
      {"_kvStrLoad", "__kvStrLoad"},
      {"_kvIntType", "__kvIntType"},
      {"AppTitle$title$close_prompt=\"\"", "_fapptitle"},
      {"%MilliSecs", "_fmillisecs"},
      {"#Rnd#from#to=0", "_frnd"},
      {"$Mid$string%start%count=-1", "_fmid"},
      {"Delay%millisecs", "_fdelay"},
      {"#Log10#value", "_flog10"},
      {"Set_Mode%x", "_fset_mode"},  // underscores stay part of the name
      {"Cls", "_fcls"},
      {"Ab\xC3\xA9x", "_fab"},  // bytes of 128 or more are no letters
      {"%", "_f"},
  };
  for (const auto& c : cases) EXPECT_EQ(link_name(c.registered), c.linkName) << c.registered;
}

TEST(RuntimeSymbols, EveryRegisteredNameHasItsOwnLinkName) {
  Runtime* runtime = runtimeGetRuntime();
  std::set<std::string> names;
  size_t count = 0;
  const SymbolTable table = runtime_symbols(*runtime);
  // nextSymbol returns null after the last name, so the loop makes one full pass and counts each
  // registered name once.
  while (const char* name = runtime->nextSymbol()) {
    ++count;
    names.insert(link_name(name));
  }
  // An equal size shows that no two registered names collapse to the same link name, and that
  // runtime_symbols keeps one entry per name.
  EXPECT_EQ(names.size(), count);
  EXPECT_EQ(table.size(), count);
}

// A one-byte block holding only ret, with no symbol or fix-up entries. The linked code is the
// block as written, and running it returns at once into the normal end report.
TEST(Linker, ModuleWithEmptyTablesRunsItsEntry) {
  TestHost host;
  const auto bytes = write_module({{kRet}, {}, {}, {}});
  const LinkedProgram program = host.link(bytes);
  ASSERT_TRUE(program.linked.ok());
  EXPECT_EQ(program.linked.code.data()[0], kRet);
  host.execute(program);
  EXPECT_THAT(host.debugger.calls, ElementsAre("stop", "info: Program has ended"));
}

TEST(Linker, NegativeCountsAreEmptyTables) {
  TestHost host;
  host.add_data("__testRecord", testRecord);
  // N = 5, S = -3, R = INT32_MIN, then one absolute fix-up right after.
  const auto valid = write_module({{kRet, 0, 0, 0, 0}, {}, {}, {{"__testRecord", 1}}});
  // The module was written with empty symbol and relative tables. Their counts therefore follow
  // the 4-byte block size and the 5 block bytes, at offsets 9 and 13, and overwriting them leaves
  // the absolute table where it was.
  std::vector<uint8_t> bytes = valid;
  store(bytes, 4 + 5, uint32_t(-3));
  store(bytes, 4 + 5 + 4, 0x80000000u);
  const LinkResult r = link_module(bytes, host.symbols);
  ASSERT_TRUE(r.ok()) << r.failure;
  // The absolute fix-up still applies: the four zero bytes at offset 1 become testRecord's
  // address.
  EXPECT_EQ(field_at(r, 1), address_of(testRecord));
}

TEST(Linker, SymbolOffsetsMustLieInsideTheBlock) {
  const struct {
    uint32_t offset;
    bool accepted;
  } cases[] = {{0, true}, {15, true}, {16, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) {
    Module m{std::vector<uint8_t>(16, 0), {{"_vlast", c.offset}}, {}, {{"_vlast", 0}}};
    const LinkResult r = link_module(write_module(m), {});
    if (c.accepted) {
      ASSERT_TRUE(r.ok()) << c.offset;
      // The absolute fix-up at 0 turns into the linked block's own address plus the symbol's
      // offset.
      EXPECT_EQ(field_at(r, 0), address_of(r.code.data()) + c.offset);
    } else {
      // A refused module yields the module failure message, exit code -1 and no code.
      EXPECT_EQ(r.failure, kModuleFailure) << c.offset;
      EXPECT_EQ(r.exitCode, -1);
      EXPECT_EQ(r.code.data(), nullptr);
    }
  }
}

TEST(Linker, RelativeFixupBecomesTheCallDisplacement) {
  TestHost host;
  std::vector<uint8_t> block(0x41, 0x90);
  block[0] = kCall;
  // The linker adds the target minus the field's own offset to the stored -4: 0x40 - 1 - 4 = 0x3B.
  // That is the distance from the end of the five-byte call at 0 to the ret at 0x40.
  store(block, 1, uint32_t(-4));
  // The ret right after the call ends the entry once the call comes back.
  block[5] = kRet;
  block[0x40] = kRet;
  const auto bytes = write_module({block, {{"_target", 0x40}}, {{"_target", 1}}, {}});
  const LinkedProgram program = host.link(bytes);
  ASSERT_TRUE(program.linked.ok());
  EXPECT_EQ(field_at(program.linked, 1), 0x3Bu);
  host.execute(program);  // the call reaches the ret at 0x40 and comes back
  EXPECT_THAT(host.debugger.calls, ElementsAre("stop", "info: Program has ended"));
}

TEST(Linker, AbsoluteFixupAddsTheSymbolsAddress) {
  TestHost host;
  // host.symbols maps link names to 32-bit addresses, the runtime's type records among them.
  ASSERT_EQ(host.symbols.at("__kvIntType"), address_of(&_kvIntType));
  std::vector<uint8_t> block(12, 0);
  // An absolute fix-up adds to the stored value: the field at 0 holds 0 and ends as the address,
  // the field at 4 holds 8 and ends as the address + 8.
  store(block, 4, 8);  // a stored value is kept and the address added to it
  const auto bytes = write_module({block, {}, {}, {{"__kvIntType", 0}, {"__kvIntType", 4}}});
  const LinkResult r = link_module(bytes, host.symbols);
  ASSERT_TRUE(r.ok()) << r.failure;
  EXPECT_EQ(field_at(r, 0), address_of(&_kvIntType));
  EXPECT_EQ(field_at(r, 4), address_of(&_kvIntType) + 8);
}

TEST(Linker, ModuleSymbolsComeBeforeTheRuntimes) {
  TestHost host;
  // The runtime's own Cls, as the enumeration gave it.
  ASSERT_TRUE(host.symbols.count("_fcls"));
  const uint32_t cls = host.symbols.at("_fcls");
  std::vector<uint8_t> block(0x20, kRet);
  block[0] = kCall;
  store(block, 1, uint32_t(-4));

  // No _fcls of its own: the call reaches the runtime's command.
  const LinkResult runtimes =
      link_module(write_module({block, {}, {{"_fcls", 1}}, {}}), host.symbols);
  ASSERT_TRUE(runtimes.ok());
  // Same rule against the runtime's address: cls - (code + 1) - 4, that is, cls measured from the
  // end of the call.
  EXPECT_EQ(field_at(runtimes, 1), cls - (address_of(runtimes.code.data()) + 5));

  // Its own _fcls at 0x10; a later entry of the same name replaces an earlier one.
  const LinkResult own = link_module(
      write_module({block, {{"_fcls", 0x08}, {"_fcls", 0x10}}, {{"_fcls", 1}}, {}}), host.symbols);
  ASSERT_TRUE(own.ok());
  // 0x10 - 1 - 4 = 0x0B. The earlier entry at 0x08 would have given 3.
  EXPECT_EQ(field_at(own, 1), 0x10u - 5);
}

TEST(Linker, NameInNeitherTableIsAMissingSymbol) {
  const std::vector<uint8_t> block(8, kRet);
  // One module refers to the unknown name only through a relative fix-up, the other only through
  // an absolute one.
  for (const Module& m : {Module{block, {}, {{"_fnosuch", 0}}, {}},
                          Module{block, {{"_vx", 4}}, {{"_vx", 0}}, {{"_fnosuch", 4}}}}) {
    const LinkResult r = link_module(write_module(m), {});
    EXPECT_EQ(r.failure, "Can't find symbol: _fnosuch");
    // A missing symbol keeps exit code 0, while a malformed module gets -1.
    EXPECT_EQ(r.exitCode, 0);
  }
}

// Every prefix of a sound module, from 0 bytes to one byte short, must be refused as malformed,
// never read past its end or linked in part.
TEST(Linker, EveryTruncationOfAModuleIsRefused) {
  TestHost host;
  host.add_data("__testRecord", testRecord);
  const auto full = write_module(
      {std::vector<uint8_t>(8, kRet), {{"_vx", 4}}, {{"_vx", 0}}, {{"__testRecord", 4}}});
  ASSERT_TRUE(link_module(full, host.symbols).ok());
  for (size_t size = 0; size < full.size(); ++size) {
    // The span views the first size bytes of full without copying them.
    const LinkResult r = link_module(std::span(full).first(size), host.symbols);
    EXPECT_EQ(r.failure, kModuleFailure) << "cut at " << size;
    EXPECT_EQ(r.exitCode, -1);
  }
}

TEST(Linker, MalformedModulesAreRefused) {
  const std::vector<uint8_t> block(8, kRet);
  std::vector<uint8_t> longerThanItsBytes = write_module({block, {}, {}, {}});
  // The 4-byte block size at offset 0 now claims 1000 bytes, more than the module holds.
  store(longerThanItsBytes, 0, 1000);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty block", write_module({{}, {}, {}, {}})},
      {"block past the end", longerThanItsBytes},
      {"relative field past the end", write_module({block, {{"_v", 0}}, {{"_v", 5}}, {}})},
      {"relative field at the end", write_module({block, {{"_v", 0}}, {{"_v", 8}}, {}})},
      {"relative field wrapping", write_module({block, {{"_v", 0}}, {{"_v", 0xFFFFFFFE}}, {}})},
      {"absolute field past the end", write_module({block, {{"_v", 0}}, {}, {{"_v", 6}}})},
      {"absolute field far out", write_module({block, {{"_v", 0}}, {}, {{"_v", 0x7FFFFFFF}}})},
      {"field in a block of 3", write_module({{kRet, 0, 0}, {{"_v", 0}}, {}, {{"_v", 0}}})},
  };
  // With an 8-byte block, a 4-byte field fits only at offsets 0 to 4. Offset 5 overruns by one
  // byte, and 0xFFFFFFFE + 4 wraps in 32 bits to 2, which must still be refused. A block of 3
  // bytes can hold no field at all.
  for (const auto& c : cases) {
    const LinkResult r = link_module(c.bytes, {});
    EXPECT_EQ(r.failure, kModuleFailure) << c.what;
    EXPECT_EQ(r.exitCode, -1) << c.what;
  }
}
