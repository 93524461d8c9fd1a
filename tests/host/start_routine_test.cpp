/*
 * Tests split_command_line, which drops the program name from a whole command line and returns the
 * rest, and rebuild_command_line, which joins an argv back into one line. windows_split, a local
 * parser, reads that rest back into separate arguments. The round-trip test can therefore rebuild
 * an argv, cut the name off and check that the same arguments come back. quote_argument is checked
 * on its own at the end.
 */
#include "host/start_routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* line;
  const char* arguments;
};

TEST(CommandLineSplit, CutsTheProgramNameOff) {
  // A quoted name ends at its closing quote, and every blank after it is kept. An unquoted name
  // ends at the first space, which is dropped with it; a tab does not end it. An unclosed quote
  // makes the whole line the name, and blanks before the name are skipped.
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
  // The blank after the quoted name stays in the returned text, as in the first split case.
  EXPECT_EQ(split_command_line(line), " -w 2");

  char plain[] = "./korvo";
  char* argv2[] = {plain};
  EXPECT_EQ(rebuild_command_line(1, argv2), "./korvo");
}

// Arguments come in UTF-8: in code page 1252 where every character has a code there, else as
// their bytes.
TEST(CommandLineSplit, RebuiltLineIsInTheCodePageWhereTheArgumentsReadInIt) {
  char name[] = "./spi\xC3\xABl";
  char a1[] = "caf\xC3\xA9 \xE2\x82\xAC";
  char a2[] = "\xE6\x97\xA5";
  char a3[] = "caf\xE9";
  char* argv[] = {name, a1, a2, a3};
  // Quoting still follows the blanks: only the second argument holds one, so only it is quoted.
  EXPECT_EQ(rebuild_command_line(4, argv), "./spi\xEBl \"caf\xE9 \x80\" \xE6\x97\xA5 caf\xE9");
}

// The arguments of an argument text by the Windows rules: blanks and tabs separate outside
// quotes; 2n backslashes and a quote give n backslashes and open or close the quotes, 2n + 1
// give n backslashes and a plain quote; other backslashes are plain.
std::vector<std::string> windows_split(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Blanks at the end add no argument, but any other character starts one, so a bare pair of
    // quotes gives an empty argument.
    if (i == text.size()) return args;
    std::string arg;
    bool quoted = false;
    // Inside quotes a blank belongs to the argument, and a quote left open runs to the end of the
    // text.
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < text.size() && text[i] == '\\') ++backslashes, ++i;
      if (i < text.size() && text[i] == '"') {
        // Example: three backslashes and a quote give one backslash and a literal quote, while two
        // backslashes and a quote give one backslash and toggle the quoting.
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        // The character after the backslashes is taken only if it does not end the argument, so
        // backslashes just before a blank stay in this argument.
        if (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) arg += text[i++];
      }
    }
    args.push_back(arg);
  }
}

TEST(CommandLineSplit, RebuiltArgumentsSplitBackIntoTheSameArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"a b", "c"},
      {"plain", "-w", "2"},
      {""},
      {"", "x", ""},
      {"say \"hi\"", "\"", "\"\""},
      {"C:\\Games\\", "C:\\My Games\\", "back\\\\slashes"},
      {"a\\\"b", "\\\\\"", "tab\there", "line\nbreak"},
      {"\\", " ", "\\\\ x"},
  };
  for (const auto& want : cases) {
    // The program name holds a blank, so the rebuilt line starts with a quoted name that
    // split_command_line has to skip.
    std::vector<std::string> storage = {"/opt/my games/korvo"};
    storage.insert(storage.end(), want.begin(), want.end());
    std::vector<char*> argv;
    // argv points into storage, so storage must not grow after this loop.
    for (std::string& a : storage) argv.push_back(a.data());
    const std::string line = rebuild_command_line(int(argv.size()), argv.data());
    EXPECT_EQ(windows_split(split_command_line(line)), want) << line;
  }
  EXPECT_EQ(quote_argument("a b"), "\"a b\"");
  // The trailing backslash is doubled, so windows_split reads one backslash and then the closing
  // quote.
  EXPECT_EQ(quote_argument("C:\\My Games\\"), "\"C:\\My Games\\\\\"");
  EXPECT_EQ(quote_argument("x\\y"), "x\\y") << "backslashes without a quote stay plain";
}

}  // namespace
