// How a run ends when the program traps, faults or asks for more than the heap gives: in order
// every time (the modules' destroy steps write out an open file, the process exits with 0),
// with the debug flag on (the test host) and off (the program as an executable of its own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

using ::testing::ElementsAreArray;

namespace {

const std::filesystem::path kModule = std::filesystem::path(HOST_PROGRAM_DIR) / "host_ending.kvm";

// The lines of out.txt in `dir`, line ends dropped.
std::vector<std::string> out_lines(const std::filesystem::path& dir) {
  std::ifstream in(dir / "out.txt", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct Outcome {
  std::string error;  // the runtime error, "" when the program went on to its end
  std::vector<std::string> lines;
};

// The program run as its own executable: no debugger, so the debug flag is off.
Outcome run_alone(const std::vector<std::string>& args) {
  const TempDir dir;
  const ChildRun run = run_child(make_korvo(dir.path(), read_file(kModule)), args, dir.path());
  EXPECT_EQ(run.exitCode, 0) << args[0] << " " << run.err;
  std::string error = run.err;
  if (!error.empty() && error.back() == '\n') error.pop_back();
  return {error, out_lines(dir.path())};
}

// The program run by the test host: a debugger, so the debug flag is on.
Outcome run_hosted(const std::string& arguments) {
  const ScratchDir scratch;
  const InDirectory here(scratch.path());
  TestHost host;
  const LinkedProgram program = host.link(read_file(kModule));
  host.execute(program, arguments.c_str());
  Outcome o{"", out_lines(scratch.path())};
  for (const std::string& call : host.debugger.calls)
    if (call.rfind("error: ", 0) == 0) o.error = call.substr(7);
  return o;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct EndCase {
  const char* arguments;
  const char* error;  // null: the program goes on to its end
  std::vector<std::string> results;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << '"' << c.arguments << '"'; }

// One case a test: each is two runs of a whole program, which take seconds under an emulator.
class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProgramEnd, InOrderWithTheDebugFlagOnAndOff) {
  const EndCase& c = GetParam();
  std::vector<std::string> lines = {"written"};
  lines.insert(lines.end(), c.results.begin(), c.results.end());
  if (c.error == nullptr) lines.push_back("went on");
  for (const Outcome& o : {run_alone(words(c.arguments)), run_hosted(c.arguments)}) {
    EXPECT_EQ(o.error, c.error ? c.error : "") << c.arguments;
    EXPECT_EQ(o.lines, lines) << c.arguments;
  }
}

const EndCase kEndCases[] = {
    // Traps and faults the fault table does not list.
    {"1", "Unknown runtime exception", {}},  // int3
    {"2", "Unknown runtime exception", {}},  // hlt, a privileged instruction
    {"3", "Unknown runtime exception", {}},  // the smallest int divided by -1
    // Banks whose capacity passes the int range.
    {"4 2147483647", "Out of memory", {}},
    {"4 2147483633", "Out of memory", {}},  // the capacity rounds up to 2^31
    {"5 2147483633", "Out of memory", {}},
    {"5 100", nullptr, {"100", "7"}},
    // Arrays past 2 GB of slots.
    {"6 2147483647", "Out of memory", {}},  // the bound + 1 wraps
    {"6 2147483646", "Out of memory", {}},
    {"6 536870911", "Out of memory", {}},  // 2^29 slots
    {"6 1000", nullptr, {"0"}},
    // A canvas that cannot be made gives no image, whatever the size.
    {"7 2147483632", nullptr, {"0", "0", "0"}},  // sides whose product passes 64 bits
    {"7 46341", nullptr, {"1", "1", "0"}},       // 46341^2 pixels pass 2^31
    // A transform too large keeps the frames.
    {"8 2147483647", nullptr, {"8"}},
    {"8 16", nullptr, {"16"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramEnd, ::testing::ValuesIn(kEndCases));

// 2^31 - 16 bytes is the largest bank there can be: it is made (zeroed) or the heap cannot
// give it, and either way the run ends in order.
class LargestBank : public ::testing::TestWithParam<const char*> {};

TEST_P(LargestBank, IsMadeOrOutOfMemory) {
  const char* arguments = GetParam();
  for (const Outcome& o : {run_alone(words(arguments)), run_hosted(arguments)}) {
    if (o.error.empty()) {
      EXPECT_THAT(o.lines, ElementsAreArray({"written", "2147483632", "7", "went on"}));
    } else {
      EXPECT_EQ(o.error, "Out of memory") << arguments;
      EXPECT_THAT(o.lines, ElementsAreArray({"written"})) << arguments;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LargestBank, ::testing::Values("4 2147483632", "5 2147483632"));

TEST(ProgramEnds, CommandLineCurrentDirAndEnvironmentAsTheProgramSeesThem) {
  setenv("KORVO_CHILD_VAR", "found", 1);
  const TempDir dir;
  const ChildRun run = run_child(make_korvo(dir.path(), read_file(kModule)),
                                 {"9", "a b", "c", "say \"hi\""}, dir.path());
  unsetenv("KORVO_CHILD_VAR");
  EXPECT_EQ(run.exitCode, 0);
  const std::string here = std::filesystem::canonical(dir.path()).string();
  const std::vector<std::string> expected = {"written", "9 \"a b\" c \"say \\\"hi\\\"\"",
                                             here + "\\", "found", "went on"};
  EXPECT_EQ(out_lines(dir.path()), expected);
}

}  // namespace
