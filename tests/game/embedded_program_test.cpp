#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/arrays.h"
#include "core/basic_module.h"
#include "core/objects.h"
#include "host/module_format.h"
#include "os/decoders/decoders.h"
#include "os/image/image_decoder.h"
#include "os/files/resource_table.h"
#include "support/child_process.h"
#include "support/test_host.h"

TEST(EmbeddedProgram, KorvoRunsItAndExitsWithZero) {
  const TempDir dir;
  // A number on the command line ends the moving picture after that many frames.
  const ChildRun run = run_child(korvo_file(), {"30"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
}

// The system's requests to stop, at moments from the start-up on: the program ends in order and
// the process by the signal, never by a crash.
TEST(EmbeddedProgram, EndsByTheStopSignalWheneverItComes) {
  const struct {
    int signal;
    int afterMs;
  } cases[] = {{SIGTERM, 0}, {SIGINT, 300}, {SIGHUP, 800}, {SIGTERM, 1500}};
  for (const auto& c : cases) {
    const TempDir dir;
    const ChildRun run = run_child(korvo_file(), {"1000000"}, dir.path(), 300, c.signal, c.afterMs);
    EXPECT_EQ(run.endSignal, c.signal)
        << strsignal(c.signal) << " after " << c.afterMs << " ms: " << run.err;
    EXPECT_EQ(run.err, "") << strsignal(c.signal) << " after " << c.afterMs << " ms";
  }
}

// On a real X display (Xvfb): the window shows the scene, and closing it ends the program with 0.
TEST(EmbeddedProgram, ShowsItsPictureInAWindowAndEndsWhenTheWindowCloses) {
  const std::string tool = XWINDOW_TOOL;
  if (tool.empty()) GTEST_SKIP() << "korvo-xwindow was not built (no X11 or PNG library)";
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  const TempDir dir;
  const std::string png = (dir.path() / "shot.png").string();
  const std::string command =
      std::string("env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy KORVO_EMULATOR='") + GAME_EMULATOR +
      "' xvfb-run -a -n " + std::to_string(100 + getpid() % 800) +
      " -s '-screen 0 800x600x24 -noreset' " + SHOW_SCRIPT + " " + tool + " " + png + " 2 Korvo " +
      korvo_file().string() + " 2> " + (dir.path() / "err.txt").string();
  const int status = std::system(command.c_str());
  std::ifstream errors(dir.path() / "err.txt");
  const std::string err((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  const auto shot = os::load_image(png);
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width(), 800);
  // The scene's colours, counted over the screen: the sky, the ground and the moving box.
  std::map<uint32_t, int32_t> counts;
  for (int32_t y = 0; y < shot->height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(shot->bits() + y * shot->pitch());
    for (int32_t x = 0; x < shot->width(); ++x) ++counts[row[x] & 0xFFFFFF];
  }
  EXPECT_GT(counts[0x182860], 150000) << "sky";
  EXPECT_EQ(counts[0x28A040], 640 * 80) << "ground";
  EXPECT_GT(counts[0xF0A020], 3000) << "box";
}

namespace {

// The module attached to korvo, as the resource table holds it.
std::vector<uint8_t> embedded_module() {
  const std::vector<uint8_t> exe = read_file(korvo_file());
  const os::ResourceTable table = os::parse_resource_table(exe);
  EXPECT_EQ(table.status, os::ResourceTable::kValid);
  EXPECT_EQ(table.entries.size(), 1u);
  if (table.status != os::ResourceTable::kValid || table.entries.empty()) return {};
  const os::ResourceEntry& e = table.entries[0];
  EXPECT_EQ(e.type, os::RT_RCDATA);
  EXPECT_EQ(e.id, module_format::kProgramModuleId);
  return {exe.begin() + e.offset, exe.begin() + e.offset + e.size};
}

}  // namespace

TEST(EmbeddedProgram, LeadsWithMainAndEndsItsDataWithTagZero) {
  const std::vector<uint8_t> bytes = embedded_module();
  const auto module = module_format::read_module(bytes);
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

TEST(EmbeddedProgram, TypeAndArrayRecordsAreLaidOutForTheRuntime) {
  TestHost host;
  const LinkedProgram program = host.link(embedded_module());
  ASSERT_TRUE(program.linked.ok());

  // After the fix-ups: both sentinels linked to themselves, type 0, refs -1.
  auto* type = reinterpret_cast<kvObjType*>(program.symbol("_tplayer"));
  EXPECT_EQ(type->tag, kTagObject);
  for (kvObj* sentinel : {&type->used, &type->free}) {
    EXPECT_EQ(sentinel->fields, nullptr);
    EXPECT_EQ(sentinel->next, sentinel);
    EXPECT_EQ(sentinel->prev, sentinel);
    EXPECT_EQ(sentinel->type, nullptr);
    EXPECT_EQ(sentinel->refs, -1);
  }
  ASSERT_EQ(type->fieldCount, 2);
  EXPECT_EQ(type->fieldTypes()[0], &_kvIntType);
  EXPECT_EQ(type->fieldTypes()[1], &_kvFltType);

  auto* scores = reinterpret_cast<kvArray*>(program.symbol("_ascores"));
  EXPECT_EQ(scores->data, nullptr);
  EXPECT_EQ(scores->tag, kTagInt);
  EXPECT_EQ(scores->dims, 1);
  EXPECT_EQ(scores->sizes()[0], 9);

  // The program dimensions the array, keeps an object's field in it, draws three frames and
  // deletes the object.
  host.execute(program, "3");
  EXPECT_EQ(host.debugger.calls, (std::vector<std::string>{"stop", "info: Program has ended"}));
  EXPECT_EQ(program.value_of<int32_t>("_vhighscore"), 100);
  EXPECT_EQ(program.value_of<int32_t>("_vframe"), 3);
  EXPECT_EQ(program.value_of<uint32_t>("_vplayer"), 0u);
  EXPECT_EQ(scores->sizes()[0], 10);
  EXPECT_NE(scores->data, nullptr);  // its block is freed by now: not read
}
