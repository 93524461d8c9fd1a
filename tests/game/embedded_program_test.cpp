#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "host/module_format.h"
#include "os/resource_table.h"
#include "support/child_process.h"
#include "support/test_host.h"

TEST(EmbeddedProgram, KorvoRunsItAndExitsWithZero) {
  const TempDir dir;
  const ChildRun run = run_child(korvo_file(), {"-w", "2"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
}

TEST(EmbeddedProgram, LeadsWithMainAndEndsItsDataWithTagZero) {
  const std::vector<uint8_t> exe = read_file(korvo_file());
  const os::ResourceTable table = os::parse_resource_table(exe);
  ASSERT_EQ(table.status, os::ResourceTable::kValid);
  ASSERT_EQ(table.entries.size(), 1u);
  const os::ResourceEntry& e = table.entries[0];
  EXPECT_EQ(e.type, os::RT_RCDATA);
  EXPECT_EQ(e.id, module_format::kProgramModuleId);
  const auto module = module_format::read_module(std::span(exe).subspan(e.offset, e.size));
  ASSERT_TRUE(module);

  std::map<std::string, uint32_t> symbols;
  for (const auto& s : module->symbols) symbols[s.name] = s.offset;
  ASSERT_TRUE(symbols.count("__MAIN"));
  EXPECT_EQ(symbols["__MAIN"], 0u);
  ASSERT_TRUE(symbols.count("__DATA"));
  // kvData items of 8 bytes, the last with tag 0, all inside the block.
  bool ended = false;
  for (uint32_t at = symbols["__DATA"]; !ended && at + 8 <= module->block.size(); at += 8) {
    int32_t tag;
    std::memcpy(&tag, module->block.data() + at, 4);
    ended = tag == 0;
  }
  EXPECT_TRUE(ended);
}
