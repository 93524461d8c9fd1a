// Compiled programs calling the line, oval, text, font and movie commands through the linker
// and the calling convention: results, string cells handed over and released, and the font
// check that ends a program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/modules.h"
#include "support/program_cases.h"
#include "support/test_host.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;

namespace {

const std::filesystem::path kPrograms = GRAPHICS_PROGRAM_DIR;
const std::string kMovie = (std::filesystem::path(GRAPHICS_FIXTURE_DIR) / "quadrants.mkv").string();

class DrawCommandPrograms : public ::testing::Test {
 protected:
  DrawCommandPrograms() { host.add_data("__testMovie", kMovie.c_str()); }
  LinkedProgram run(const char* module, int32_t which) { return cases.run(module, which); }

  TestHost host;
  ProgramCases cases{host, kPrograms};
};

std::vector<std::string> registered;
void record(const char* name, uint32_t) { registered.emplace_back(name); }

TEST(DrawCommandRegistration, EachSignatureFollowsItsPredecessorInTheModulesOrder) {
  registered.clear();
  graphics_link(Registrar(record));
  const char* const runs[][13] = {
      {"ClsColor%red%green%blue", "SetFont%font"},
      {"Rect%x%y%width%height%solid=1", "Oval%x%y%width%height%solid=1", "Line%x1%y1%x2%y2",
       "Text%x%y$text%centre_x=0%centre_y=0"},
      {"CopyRect%source_x%source_y%width%height%dest_x%dest_y%src_buffer=0%dest_buffer=0",
       "%LoadFont$fontname%height=12%bold=0%italic=0%underline=0", "FreeFont%font", "%FontWidth",
       "%FontHeight", "%StringWidth$string", "%StringHeight$string", "%OpenMovie$file",
       "%DrawMovie%movie%x=0%y=0%w=-1%h=-1", "%MovieWidth%movie", "%MovieHeight%movie",
       "%MoviePlaying%movie", "CloseMovie%movie"},
  };
  for (const auto& run : runs) {
    auto at = std::find(registered.begin(), registered.end(), run[0]);
    ASSERT_NE(at, registered.end()) << run[0];
    for (size_t i = 1; i < std::size(run) && run[i] != nullptr; ++i) {
      ++at;
      ASSERT_NE(at, registered.end()) << run[i];
      EXPECT_EQ(*at, run[i]);
    }
  }
}

TEST_F(DrawCommandPrograms, EveryCommandWorksFromCompiledCodeAndEveryStringIsReleased) {
  const LinkedProgram p = run("graphics_draw_commands_calls.kvm", 0);
  EXPECT_THAT(host.debugger.calls, Contains("info: Program has ended"));
  const int32_t white = -1, black = static_cast<int32_t>(0xFF000000);
  // clang-format off
  const int32_t expected[] = {
      12, 7, 21, 12,          // the default font: height, widest, "abc" wide and high
      1, 13, 0,               // a loaded font made current; one that cannot be made
      white, black,           // a line
      white, black, white,    // a solid oval's centre; an outline's centre and top edge
      1,                      // centred text
      12,                     // the default font again after FreeFont
      0, 0, 0, 0, 0,          // a movie that cannot be opened
      32, 24, 1, 6, 0, 1, 1,  // a movie played to its end at its own size
      -1,
  };
  // clang-format on
  EXPECT_THAT(seen_values(p, std::size(expected)), ElementsAreArray(expected));
  EXPECT_EQ(p.value_of<int32_t>("_vliveAfter"), p.value_of<int32_t>("_vliveBefore"));
}

TEST_F(DrawCommandPrograms, AFontThatDoesNotExistEndsTheProgramWithItsMessage) {
  const CheckCase checks[] = {
      {0, nullptr},                // freeing the current font
      {1, "Font does not exist"},  // SetFont of no font
      {2, "Font does not exist"},  // FreeFont of no font
      {3, "Font does not exist"},  // SetFont of a freed font
      {4, "Font does not exist"},  // FreeFont twice
      {5, "Font does not exist"},  // FreeFont 0
  };
  for (const CheckCase& c : checks) {
    host.debugger.calls.clear();
    expect_check_outcome(host, run("graphics_draw_commands_checks.kvm", c.which), c);
  }
}

}  // namespace
