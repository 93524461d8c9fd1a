// The linker's failures as the start routine meets them: a korvo-style executable in a child
// process, its message on standard error and its exit code.
#include <gtest/gtest.h>

#include <cstring>

#include "host/module_format.h"
#include "support/child_process.h"
#include "support/test_host.h"

using module_format::write_module;

namespace {
constexpr uint8_t kRet = 0xC3;
}

TEST(LinkerProcess, MissingResourceEndsWith255BeforeAnyWindow) {
  const TempDir dir;
  const ChildRun run = run_child(runtime_file(), {}, dir.path());
  EXPECT_EQ(run.exitCode, 255);
  // Nothing ran before the box: no window, no other report.
  EXPECT_EQ(run.err, "Unable to run Korvo Basic module\n");
}

TEST(LinkerProcess, DamagedResourceTableIsAMissingResource) {
  const TempDir dir;
  std::vector<uint8_t> image =
      read_file(make_korvo(dir.path(), write_module({{kRet}, {}, {}, {}})));
  // The directory offset now points past the end of the file.
  const uint32_t far = 0xFFFFFF00;
  std::memcpy(image.data() + image.size() - 12, &far, 4);
  const auto exe = dir.path() / "damaged";
  write_executable(exe, image);
  const ChildRun run = run_child(exe, {}, dir.path());
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.err, "Unable to run Korvo Basic module\n");
}

TEST(LinkerProcess, FailuresEndTheProcessWithTheirMessageAndCode) {
  const std::vector<uint8_t> block(8, kRet);
  const auto good = write_module({block, {{"_vx", 4}}, {}, {{"_vx", 4}}});
  const struct {
    const char* what;
    std::vector<uint8_t> module;
    int exitCode;
    const char* err;
  } cases[] = {
      {"a sound module runs", good, 0, ""},
      {"symbol at N - 1", write_module({block, {{"_vx", 7}}, {}, {}}), 0, ""},
      {"symbol at N", write_module({block, {{"_vx", 8}}, {}, {}}), 255,
       "Unable to run Korvo Basic module\n"},
      {"missing symbol", write_module({block, {}, {{"_fnosuch", 1}}, {}}), 0,
       "Can't find symbol: _fnosuch\n"},
      {"truncated tables", std::vector<uint8_t>(good.begin(), good.end() - 1), 255,
       "Unable to run Korvo Basic module\n"},
      {"fix-up outside the block", write_module({block, {{"_vx", 4}}, {}, {{"_vx", 6}}}), 255,
       "Unable to run Korvo Basic module\n"},
  };
  for (const auto& c : cases) {
    const ChildRun run = run_module(c.module);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}
