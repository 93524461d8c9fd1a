// The module tool: C programs become modules that link and run; what it cannot carry is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "elf_module.h"
#include "support/child_process.h"
#include "support/test_host.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::filesystem::path kPrograms = PROGRAM_DIR;

std::vector<std::string> notes;
int32_t testCounter;

void test_note(const char* text) { notes.push_back(text); }
int32_t test_add(int32_t a, int32_t b) { return a + b; }
float test_half(float x) { return x / 2; }

}  // namespace

TEST(ModuleTool, CProgramLinksAndRunsThroughTheTestHost) {
  const std::vector<uint8_t> bytes = read_file(kPrograms / "tool_calls.kvm");
  TestHost host;
  host.add_routine<test_note>("_ftestnote");
  host.add_routine<test_add>("_ftestadd");
  host.add_routine<test_half>("_ftesthalf");
  host.add_data("__testCounter", &testCounter);
  notes.clear();
  testCounter = 41;

  const LinkedProgram program = host.link(bytes);
  ASSERT_TRUE(program.linked.ok());
  EXPECT_EQ(program.symbol("__MAIN"), program.linked.code.data());
  EXPECT_EQ(program.value_of<int32_t>("_vsum"), 0);
  host.execute(program);

  EXPECT_THAT(notes, ElementsAre("hello", "world", "literal"));
  EXPECT_EQ(program.value_of<int32_t>("_vsum"), 42);
  EXPECT_EQ(program.value_of<float>("_vhalf"), 1.5f);
  EXPECT_STREQ(program.value_of<const char*>("_vlast"), "done");
  EXPECT_EQ(testCounter, 42);
  EXPECT_THAT(host.debugger.calls, ElementsAre("stop", "info: Program has ended"));
}

TEST(ModuleTool, ReferenceToALocalSymbolKeepsItsPlace) {
  TestHost host;
  const LinkedProgram program = host.link(read_file(kPrograms / "tool_local.kvm"));
  host.execute(program);
  EXPECT_EQ(program.value_of<int32_t>("_vcopy"), 7);
}

TEST(ModuleTool, RefusesWhatAModuleCannotCarry) {
  const struct {
    std::filesystem::path input;
    const char* message;
  } cases[] = {
      {kPrograms / "tool_pic.o", "unsupported relocation R_386_GOTPC"},
      {kPrograms / "tool_nomain.o", "no __MAIN"},
      {kPrograms / "tool_calls.kvm", "not an ELF file"},
      {runtime_file(), "not a relocatable object"},
  };
  for (const auto& c : cases) {
    try {
      module_from_object(read_file(c.input));
      ADD_FAILURE() << c.input << " was accepted";
    } catch (const ToolError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.input;
    }
  }
}

TEST(ModuleTool, CommandLineReportsRefusalsAndLeavesNoOutput) {
  const TempDir dir;
  const auto out = dir.path() / "out.kvm";
  ChildRun run = run_child(module_tool_file(),
                           {"build", (kPrograms / "tool_pic.o").string(), out.string()},
                           dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("tool_pic.o: unsupported relocation R_386_GOTPC"));
  EXPECT_FALSE(std::filesystem::exists(out));

  const auto exe = dir.path() / "korvo";
  run = run_child(module_tool_file(),
                  {"attach", runtime_file().string(), (kPrograms / "tool_pic.o").string(),
                   exe.string()},
                  dir.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("the module is truncated or not a module"));
  EXPECT_FALSE(std::filesystem::exists(exe));
}

TEST(ModuleTool, AttachedModuleIsWhatTheRuntimeLinks) {
  const TempDir dir;
  const auto exe = dir.path() / "korvo";
  ChildRun run = run_child(module_tool_file(),
                           {"attach", runtime_file().string(),
                            (kPrograms / "tool_calls.kvm").string(), exe.string()},
                           dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The test program's commands are not the runtime's: its link stops at the first of them.
  run = run_child(exe, {}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("Can't find symbol: _ftest"));
}
