/*
 * Tests how a command line is split into arguments, how a program name is resolved to something to
 * run or open, and how a program is started. Names resolve in a scratch directory made current for
 * the test, so case-insensitive and backslash-separated names map to the entries on disk.
 */
#include "os/files/shell_execute.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/argument_recorder.h"
#include "support/scratch_dir.h"

namespace {

using Args = std::vector<std::string>;

// Worked example: a\\"b c" gives a\b c, because two backslashes before a quote become one and the
// quote then opens a quoted part. Inside quotes, a doubled quote gives one literal quote.
TEST(SplitArguments, FollowsTheWindowsStartCodeRule) {
  const struct {
    const char* text;
    Args args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"one", {"one"}},
      {"  one \t two  ", {"one", "two"}},
      {"\"with blanks\" x", {"with blanks", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"\"open", {"open"}},
      {"C:\\dir\\file", {"C:\\dir\\file"}},  // backslashes before anything but a quote stay
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"; touch x", {";", "touch", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(os::split_arguments(c.text), c.args) << c.text;
}

TEST(ShellTarget, RunsExecutablesAndOpensEverythingElse) {
  ScratchDir scratch;
  scratch.write("Tool.sh", "#!/bin/sh\n", true);
  scratch.write("Readme.txt", "text");
  std::filesystem::create_directory(scratch.path() / "Folder");
  const InDirectory here(scratch.path());
  using K = os::ShellTarget::Kind;
  const struct {
    const char* program;
    K kind;
    const char* path;
  } cases[] = {
      {"tool.sh", K::kRun, "./Tool.sh"},
      {"README.TXT", K::kOpen, "./Readme.txt"},
      {"folder\\", K::kOpen, "./Folder/"},
      {"http://example.org/", K::kOpen, "http://example.org/"},
      {"missing.exe", K::kNone, ""},
      {"-help", K::kNone, ""},
      {"", K::kNone, ""},
  };
  // Executables found by name give kRun; other files, folders and URLs give kOpen. Missing,
  // option-like or empty names give kNone with an empty path.
  for (const auto& c : cases) {
    const os::ShellTarget t = os::shell_target(c.program);
    EXPECT_EQ(t.kind, c.kind) << c.program;
    EXPECT_EQ(t.path, c.path) << c.program;
  }
  const os::ShellTarget fromPath = os::shell_target("sh");
  EXPECT_EQ(fromPath.kind, K::kRun);
  EXPECT_EQ(fromPath.path, os::find_in_path("sh"));
  EXPECT_NE(fromPath.path, "");
}

// Arguments reach the program without shell expansion: $HOME and `id` come back verbatim and "a b"
// stays one argument.
TEST(StartProgram, PassesArgumentsLiterallyAndReportsAFailedStart) {
  ScratchDir scratch;
  scratch.write("record.sh", kArgumentRecorder, true);
  ASSERT_TRUE(os::start_program(scratch / "record.sh", {"$HOME", "a b", "`id`"}));
  EXPECT_EQ(recorded_arguments(scratch / "record.sh"), "[$HOME]\n[a b]\n[`id`]\n");

  // A file marked executable that is not a program, and a missing file, both report a failed
  // start.
  scratch.write("not-a-program", "plain text", true);
  EXPECT_FALSE(os::start_program(scratch / "not-a-program", {}));
  EXPECT_FALSE(os::start_program(scratch / "missing", {}));
}

}  // namespace
