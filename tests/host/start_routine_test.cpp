#include "host/start_routine.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
  const char* line;
  const char* arguments;
};

TEST(CommandLineSplit, CutsTheProgramNameOff) {
  const SplitCase cases[] = {
      {"  \"C:\\My Games\\gorm.exe\"  -w 2", "  -w 2"},
      {"gorm.exe", ""},
      {"gorm.exe -w", "-w"},
      {"\"gorm.exe -w", ""},
      {"gorm.exe\t-w", ""},
      {"", ""},
      {"   ", ""},
      {"\"\"rest", "rest"},
      {"gorm.exe  a  b ", " a  b "},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(split_command_line(c.line), c.arguments) << c.line;
}

TEST(CommandLineSplit, RebuiltLineQuotesANameWithABlank) {
  char name[] = "/opt/my games/korvo";
  char a1[] = "-w";
  char a2[] = "2";
  char* argv[] = {name, a1, a2};
  const std::string line = rebuild_command_line(3, argv);
  EXPECT_EQ(line, "\"/opt/my games/korvo\" -w 2");
  EXPECT_EQ(split_command_line(line), " -w 2");

  char plain[] = "./korvo";
  char* argv2[] = {plain};
  EXPECT_EQ(rebuild_command_line(1, argv2), "./korvo");
}

}  // namespace
