/*
 * Checks how the basic module registers its routines, and how its lifetime and hosted runs behave.
 * basic_link reports each symbol through a Registrar callback into a shared vector. That vector's
 * order and addresses are compared with kBasicNames and with the runtime's own symbol enumeration.
 * The fixture tests destroy and recreate the module and run an assembled string program whose
 * imports are filled from korvo_test_symbols. Others run programs through a PlatformRuntime whose
 * RecordingDebugger collects each call in order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "basic_run.h"
#include "core/arrays.h"
#include "host/registry.h"
#include "base/run_state.h"
#include "host/runner.h"
#include "host/runtime.h"
#include "platform/platform_runtime.h"
#include "program_precision.h"
#include "support/test_host.h"

extern "C" {
// Filled with the registered addresses in kBasicNames order before a test program runs; its 50
// slots match the 50 names.
uint32_t korvo_test_symbols[50];
// Results the test programs leave behind; the field order must match the programs' own layout.
struct ProgramVars {
  kvStr* s;
  kvStr* t;
  int32_t cmp1, cmp2, n;
  float f;
  int32_t kept;
  uint32_t fpuStatus;
  int32_t afterError;
};
extern ProgramVars korvo_test_program_vars;
void korvo_test_string_program();
void korvo_test_error_program();
}

namespace {

// Expected registration order: the four type records first, each routine after them, and
// RuntimeStats last; the check goes index by index.
const char* const kBasicNames[] = {
    "_kvIntType",      "_kvFltType",       "_kvStrType",       "_kvCStrType",    "_kvStrLoad",
    "_kvStrRelease",   "_kvStrStore",      "_kvStrCompare",    "_kvStrConcat",   "_kvStrToInt",
    "_kvStrFromInt",   "_kvStrToFloat",    "_kvStrFromFloat",  "_kvStrConst",    "_kvDimArray",
    "_kvUndimArray",   "_kvArrayBoundsEx", "_kvVecAlloc",      "_kvVecFree",     "_kvVecBoundsEx",
    "_kvObjNew",       "_kvObjDelete",     "_kvObjDeleteEach", "_kvObjRelease",  "_kvObjStore",
    "_kvObjCompare",   "_kvObjNext",       "_kvObjPrev",       "_kvObjFirst",    "_kvObjLast",
    "_kvObjInsBefore", "_kvObjInsAfter",   "_kvObjEachFirst",  "_kvObjEachNext", "_kvObjToStr",
    "_kvObjToHandle",  "_kvObjFromHandle", "_kvNullObjEx",     "_kvRestore",     "_kvReadInt",
    "_kvReadFloat",    "_kvReadStr",       "_kvAbs",           "_kvSgn",         "_kvMod",
    "_kvFAbs",         "_kvFSgn",          "_kvFMod",          "_kvFPow",        "RuntimeStats",
};

// Shared by every call: basic_symbols clears it first, so a reference it returns is valid only
// until the next call.
std::vector<std::pair<std::string, uint32_t>> registered;
void record(const char* name, uint32_t address) { registered.emplace_back(name, address); }

const std::vector<std::pair<std::string, uint32_t>>& basic_symbols() {
  registered.clear();
  basic_link(Registrar(record));
  return registered;
}

// Symbols are 32 bits wide, so addresses are cut to their low 32 bits before comparing.
uint32_t address_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

TEST(BasicLink, RegistersEveryRoutineAndTheFourTypeRecords) {
  const auto& symbols = basic_symbols();
  ASSERT_EQ(symbols.size(), std::size(kBasicNames));
  std::set<uint32_t> addresses;
  for (size_t i = 0; i < symbols.size(); ++i) {
    EXPECT_EQ(symbols[i].first, kBasicNames[i]);
    EXPECT_NE(symbols[i].second, 0u);
    addresses.insert(symbols[i].second);
  }
  // The set of distinct addresses is as large as the list, so no two symbols share an address.
  EXPECT_EQ(addresses.size(), symbols.size());
  EXPECT_EQ(symbols[0].second, address_of(&_kvIntType));
  EXPECT_EQ(symbols[3].second, address_of(&_kvCStrType));
  const int32_t tags[] = {_kvIntType.tag, _kvFltType.tag, _kvStrType.tag, _kvCStrType.tag};
  // Type tags number 1 to 4 in the order int, float, string, C string.
  EXPECT_EQ(std::vector<int32_t>(tags, tags + 4), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(BasicLink, TheRuntimeEnumerationHandsOutTheBasicNames) {
  Runtime* runtime = runtimeGetRuntime();
  std::map<std::string, int> seen;
  // Counts every name handed out, but compares values only on a name's first sighting; the final
  // loop demands each basic name exactly once.
  while (const char* name = runtime->nextSymbol()) {
    if (++seen[name] == 1) {
      for (const auto& [n, address] : basic_symbols()) {
        if (n != name) continue;
        // symbolValue is narrowed to 32 bits to match the registrar's addresses.
        EXPECT_EQ(static_cast<uint32_t>(runtime->symbolValue(name)), address) << n;
      }
    }
  }
  for (const char* name : kBasicNames) EXPECT_EQ(seen[name], 1) << name;
}

using BasicModule = BasicRun;

TEST_F(BasicModule, DestroyReleasesEveryStringAndFreesEveryBlock) {
  TypeRecord<1> t({&_kvStrType});
  kvObj* o = _kvObjNew(&t);
  _kvStrStore(reinterpret_cast<kvStr**>(&o->fields[0]), _kvStrConst("kept"));
  _kvObjToHandle(o);
  kvVecType vt{kTagVector, 4, &_kvStrType};
  _kvVecAlloc(&vt);
  // 600 cells allocated and never freed force several blocks, so destroy has more than one block
  // to free.
  for (int i = 0; i < 600; ++i) new kvStr("left over");
  ASSERT_GT(basic_block_count(), 3u);

  basic_destroy();
  EXPECT_EQ(live_string_count(), 0);
  EXPECT_EQ(basic_block_count(), 0u);

  // Nothing from the freed blocks is handed out again: a new cell comes from a new block.
  kvStr* s = new kvStr("after");
  EXPECT_EQ(basic_block_count(), 1u);
  delete s;

  // After basic_create every count starts from zero and handle numbering restarts at 1.
  basic_create();
  EXPECT_EQ(live_string_count(), 0);
  EXPECT_EQ(active_object_count(), 0);
  EXPECT_EQ(unreleased_object_count(), 0);
  TypeRecord<0> u({});
  EXPECT_EQ(_kvObjToHandle(_kvObjNew(&u)), 1);
}

TEST_F(BasicModule, AProgramThatJoinsComparesAndConvertsLeavesNoString) {
  const auto& symbols = basic_symbols();
  // The program's import table is filled from the registration order before it runs.
  for (size_t i = 0; i < symbols.size(); ++i) korvo_test_symbols[i] = symbols[i].second;
  ProgramPrecision program;
  korvo_test_string_program();
  const ProgramVars& v = korvo_test_program_vars;
  EXPECT_EQ(v.cmp1, 0);
  EXPECT_EQ(v.cmp2, 0);
  EXPECT_EQ(v.n, -42);
  EXPECT_EQ(v.f, 150.0f);
  EXPECT_EQ(v.kept, 1);
  // Bits 11 to 13 of the x87 status word hold the stack top; 0 means every value pushed was popped
  // again.
  EXPECT_EQ((v.fpuStatus >> 11) & 7, 0u) << "x87 stack not empty";
  EXPECT_EQ(live_string_count(), 0);
}

// Runs with a platform runtime whose debugger records what it is told.
class HostedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = PlatformRuntime::create(nullptr, "", &debugger_);
    ASSERT_NE(platform_, nullptr);
    const auto& symbols = basic_symbols();
    // Symbols are filled here so every hosted program finds the basic routines.
    for (size_t i = 0; i < symbols.size(); ++i) korvo_test_symbols[i] = symbols[i].second;
  }
  void TearDown() override {
    PlatformRuntime::destroy(platform_);
    // Clears the global runtimePlatform so no later test sees the destroyed runtime.
    runtimePlatform = nullptr;
  }
  const char* run(ProgramEntry entry) {
    static const CommandModule basicOnly[] = {
        {"basic", basic_create, basic_destroy, basic_link, "basic_create failed"}};
    // run_program returns the message of the error that ended the program, or null for a normal
    // end.
    return run_program(platform_, entry, 1, basicOnly);
  }
  RecordingDebugger debugger_;
  PlatformRuntime* platform_ = nullptr;
};

TEST_F(HostedRun, ADataErrorEndsTheProgramWithItsMessage) {
  // Zeroed first, so a nonzero value would show that code ran after the error.
  korvo_test_program_vars.afterError = 0;
  EXPECT_STREQ(run(korvo_test_error_program), "Out of data");
  EXPECT_EQ(debugger_.calls, (std::vector<std::string>{"stop", "error: Out of data"}));
  EXPECT_EQ(korvo_test_program_vars.afterError, 0);
}

TEST_F(HostedRun, RuntimeStatsLogsTheThreeCounts) {
  // The two kvStr cells are never released, which gives the two active strings logged; the static
  // var still refers to kept after its delete.
  static const auto program = [] {
    static TypeRecord<0> t({});
    kvObj* kept = _kvObjNew(&t);
    _kvObjNew(&t);
    _kvObjDelete(_kvObjNew(&t));
    static kvObj* var;
    _kvObjStore(&var, kept);
    _kvObjDelete(kept);
    new kvStr("one");
    new kvStr("two");
    Entry<&runtime_stats>::call();
  };
  // Unary plus turns the captureless lambda into a plain function pointer for ProgramEntry.
  EXPECT_EQ(run(+program), nullptr);
  // The three counts are logged before the stop and end reports.
  EXPECT_EQ(debugger_.calls, (std::vector<std::string>{
                                 "log: Active strings :2", "log: Active objects :1",
                                 "log: Unreleased objs:2", "stop", "info: Program has ended"}));
}

}  // namespace
