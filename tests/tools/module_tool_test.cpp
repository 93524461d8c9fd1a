// The module tool: C programs become modules that link and run; what it cannot carry is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "elf_module.h"
#include "support/child_process.h"
#include "support/test_host.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A macro path naming the directory the test programs are read from.
const std::filesystem::path kPrograms = PROGRAM_DIR;

// These live across tests, so each test sets them before a run.
std::vector<std::string> notes;
int32_t testCounter;

// Registered as `_ftestnote`: each text the program passes is appended in order.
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
  // The program adds 1 through `__testCounter`, so 41 must become 42.
  host.add_data("__testCounter", &testCounter);
  notes.clear();
  testCounter = 41;

  const LinkedProgram program = host.link(bytes);
  ASSERT_TRUE(program.linked.ok());
  // `__MAIN` is laid out first, so it sits at offset 0 of the linked code.
  EXPECT_EQ(program.symbol("__MAIN"), program.linked.code.data());
  // The block starts a page, so the module's page boundaries stay page boundaries.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(program.linked.code.data()) % module_format::kDataPageSize,
            0u);
  // Before the run, the data still holds the object's initial value, 0 for `_vsum`.
  EXPECT_EQ(program.value_of<int32_t>("_vsum"), 0);
  host.execute(program);

  // The note about zeroed data is absent, so `_vzeroed` and the static scalar did come out zero.
  EXPECT_THAT(notes, ElementsAre("hello", "world", "literal"));
  // sum_table gives 1+2+3+4 = 10, and test_add(10, 32) = 42, stored through targets[0].
  EXPECT_EQ(program.value_of<int32_t>("_vsum"), 42);
  EXPECT_EQ(program.value_of<float>("_vhalf"), 1.5f);
  EXPECT_STREQ(program.value_of<const char*>("_vlast"), "done");
  EXPECT_EQ(testCounter, 42);
  // A program that returns leaves exactly these two calls and nothing else.
  EXPECT_THAT(host.debugger.calls, ElementsAre("stop", "info: Program has ended"));
}

// Stores into a program's variables must not land on a page that holds its code: under an
// emulator each such store throws away the page's translated code.
TEST(ModuleTool, WrittenDataStartsAPageAfterTheCode) {
  // The object is converted directly, with no link, so raw block offsets can be compared.
  const module_format::Module m = module_from_object(read_file(kPrograms / "tool_calls_object.o"));
  auto offset_of = [&](std::string_view name) {
    auto it = std::find_if(m.symbols.begin(), m.symbols.end(),
                           [&](const module_format::Entry& e) { return e.name == name; });
    EXPECT_NE(it, m.symbols.end()) << name;
    // A missing symbol counts as offset 0, on `__MAIN`'s page, so it also fails the page checks
    // below.
    return it == m.symbols.end() ? 0u : it->offset;
  };
  const uint32_t page = module_format::kDataPageSize;
  const uint32_t mainPage = offset_of("__MAIN") / page;
  for (const char* written : {"_vsum", "_vhalf", "_vlast", "_vzeroed"})
    EXPECT_GT(offset_of(written) / page, mainPage) << written;
  // The first written section starts the page, and nothing but zeroes fills the gap before it.
  const uint32_t first = std::min({offset_of("_vsum"), offset_of("_vhalf"), offset_of("_vlast")});
  // Rounds down to the page start: if pages were 4096 bytes, offset 4100 would give 4096.
  const uint32_t dataStart = first / page * page;
  // The 16 bytes just before the data page are alignment padding that lay_out must leave as
  // zeroes.
  EXPECT_TRUE(std::all_of(m.block.begin() + dataStart - 16, m.block.begin() + dataStart,
                          [](uint8_t b) { return b == 0; }));
}

TEST(ModuleTool, ReferenceToALocalSymbolKeepsItsPlace) {
  TestHost host;
  const LinkedProgram program = host.link(read_file(kPrograms / "tool_local.kvm"));
  host.execute(program);
  // `_vcopy` is 7 only if the reference to the local symbol kept its place inside its section.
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
      // Every refusal is thrown as ToolError; returning normally counts as a failure.
      module_from_object(read_file(c.input));
      ADD_FAILURE() << c.input << " was accepted";
    } catch (const ToolError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.input;
    }
  }
}

// Every bad input is one line naming the file, exit code 1, and nothing at the output path.
TEST(ModuleTool, CommandLineRefusesBadInputNamingTheFile) {
  const TempDir dir;
  const auto aDirectory = dir.path() / "adir";
  std::filesystem::create_directory(aDirectory);
  const auto text = dir.path() / "notes.txt";
  write_executable(text, std::vector<uint8_t>{'h', 'i', '\n'});
  // The header of a 64-bit ELF program, whatever this machine runs.
  std::vector<uint8_t> elf64(64, 0);
  // Only the first 7 identification bytes are set; the other 57 of the 64 stay zero.
  std::copy_n(
      "\x7f"
      "ELF\x02\x01\x01",
      7, elf64.begin());
  const auto program64 = dir.path() / "program64";
  write_executable(program64, elf64);
  const auto out = dir.path() / "out";
  const std::string pic = (kPrograms / "tool_pic.o").string();
  const std::string module = (kPrograms / "tool_calls.kvm").string();
  const std::string runtime = runtime_file().string();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"build", pic, out.string()}, pic + ": unsupported relocation R_386_GOTPC"},
      {{"build", aDirectory.string(), out.string()}, aDirectory.string() + ": is a directory"},
      {{"build", "missing.o", out.string()}, "missing.o: no such file"},
      {{"build", (kPrograms / "tool_calls_object.o").string(), aDirectory.string()},
       aDirectory.string() + ": is a directory"},
      {{"attach", runtime, pic, out.string()}, pic + ": not a program module"},
      {{"attach", runtime, text.string(), out.string()}, text.string() + ": not a program module"},
      {{"attach", runtime, module, aDirectory.string()}, aDirectory.string() + ": is a directory"},
      {{"attach", runtime, module, (dir.path() / "none" / "out").string()},
       (dir.path() / "none" / "out").string() + ": its directory " +
           (dir.path() / "none").string() + " does not exist"},
      {{"attach", text.string(), module, out.string()}, text.string() + ": not an ELF executable"},
      {{"attach", program64.string(), module, out.string()},
       program64.string() + ": not an i386 program"},
      {{"attach", module_tool_file().string(), module, out.string()},
       module_tool_file().string() + ": not the Korvo runtime"},
      {{"attach", aDirectory.string(), module, out.string()},
       aDirectory.string() + ": is a directory"},
  };
  for (const auto& c : cases) {
    // Each case runs the tool as a child in the scratch directory, so a relative name such as
    // missing.o resolves there.
    const ChildRun run = run_child(module_tool_file(), c.args, dir.path());
    EXPECT_EQ(run.exitCode, 1) << c.message;
    EXPECT_THAT(run.err, HasSubstr("korvo-module: " + c.message));
    // Exactly one newline: the message is a single line and nothing else reaches stderr.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // No output file, nothing inside `adir` and no leftover `.part` file may remain after a
    // refusal.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    EXPECT_TRUE(std::filesystem::is_empty(aDirectory)) << c.message;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().extension(), ".part") << c.message;
  }
}

TEST(ModuleTool, AttachedModuleIsWhatTheRuntimeLinks) {
  const TempDir dir;
  const auto exe = dir.path() / "korvo";
  ChildRun run = run_child(
      module_tool_file(),
      {"attach", runtime_file().string(), (kPrograms / "tool_calls.kvm").string(), exe.string()},
      dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The test program's commands are not the runtime's: its link stops at the first of them.
  run = run_child(exe, {}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  // The unresolved `_ftest` name shows that the module linked was the attached test module.
  EXPECT_THAT(run.err, HasSubstr("Can't find symbol: _ftest"));
}
