// The string commands, called by a linked program as compiled code calls them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "basic_run.h"
#include "command_run.h"
#include "core/clock_text.h"
#include "core/string_commands.h"
#include "base/entry.h"
#include "base/modules.h"

using namespace std::string_literals;
using ::testing::Contains;
using ::testing::Each;

namespace {

// One call: s is the first string (null for none), n and m the int arguments, find and to the
// second and third strings; expected holds the string result, or the int result in decimal.
struct Row {
  int32_t command;
  const char* s = nullptr;
  int32_t n = 0;
  int32_t m = 0;
  const char* find = nullptr;  // Instr's find, Replace's from
  const char* to = nullptr;
  std::string expected = {};  // the string result, or the int result in decimal
};

// These commands must hand back the argument's own cell, edited in place; check_rows tests
// sameCell only for them.
bool edits_its_argument(int32_t command) {
  switch (command) {
    case cmdLeft:
    case cmdRight:
    case cmdReplace:
    case cmdMid:
    case cmdUpper:
    case cmdLower:
    case cmdTrim:
    case cmdLSet:
    case cmdRSet: return true;
    default: return false;
  }
}

// Texts go in argument order; string commands take no float arguments.
CommandCase to_case(const Row& r) { return {r.command, {r.s, r.find, r.to}, {r.n, r.m}, {0, 0}}; }

CommandRun run_rows(const std::vector<Row>& rows) {
  std::vector<CommandCase> cases;
  for (const Row& r : rows) cases.push_back(to_case(r));
  return run_cases("core_string_calls", cases);
}

// Every row's result, the editing commands' cell reuse, and no cell left behind by any call.
void check_rows(const std::vector<Row>& rows) {
  const CommandRun run = run_rows(rows);
  ASSERT_EQ(run.outcomes.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": command " + std::to_string(r.command) + " of \"" +
                 (r.s ? r.s : "") + "\"");
    EXPECT_EQ(run.outcomes[i].text, r.expected);
    if (edits_its_argument(r.command)) {
      EXPECT_TRUE(run.outcomes[i].sameCell);
    }
  }
  // One live-cell count per row plus one more, each of which must be zero.
  EXPECT_EQ(run.liveCells.size(), rows.size() + 1);
  EXPECT_THAT(run.liveCells, Each(0));
  EXPECT_THAT(run.debuggerCalls, ::testing::ElementsAre("stop", "info: Program has ended"));
}

// Mid's count -1 takes the rest, and a start past the end gives an empty result. INT_MAX as count
// or start must not wrap: (2, INT_MAX) still gives "bc".
const std::vector<Row> kCutting = {
    {.command = cmdLeft, .s = "abc", .n = 5, .expected = "abc"},
    {.command = cmdLeft, .s = "abc", .n = 2, .expected = "ab"},
    {.command = cmdLeft, .s = "abc", .n = 0, .expected = ""},
    {.command = cmdLeft, .s = "", .n = 3, .expected = ""},
    {.command = cmdRight, .s = "abc", .n = 2, .expected = "bc"},
    {.command = cmdRight, .s = "abc", .n = 5, .expected = "abc"},
    {.command = cmdRight, .s = "abc", .n = 0, .expected = ""},
    {.command = cmdMid, .s = "abcdef", .n = 2, .m = 3, .expected = "bcd"},
    {.command = cmdMid, .s = "abc", .n = 2, .m = -1, .expected = "bc"},
    {.command = cmdMid, .s = "abc", .n = 5, .m = -1, .expected = ""},
    {.command = cmdMid, .s = "abc", .n = 4, .m = 2, .expected = ""},
    {.command = cmdMid, .s = "abc", .n = 2, .m = 0, .expected = ""},
    {.command = cmdMid, .s = "abc", .n = 3, .m = 5, .expected = "c"},
    {.command = cmdMid, .s = "abc", .n = 2, .m = INT_MAX, .expected = "bc"},
    {.command = cmdMid, .s = "abc", .n = INT_MAX, .m = 1, .expected = ""},
};

// Positions are 1-based. An empty find matches at from up to one past the end: "abc" from 4 gives
// 4, from 5 gives 0. Replace goes left to right and never rescans what it inserted: "aaa" with
// a→aa gives six a's, "aaaa" with aa→b gives "bb".
const std::vector<Row> kSearching = {
    {.command = cmdInstr, .s = "abcabc", .n = 1, .find = "c", .expected = "3"},
    {.command = cmdInstr, .s = "abcabc", .n = 4, .find = "c", .expected = "6"},
    {.command = cmdInstr, .s = "abcabc", .n = 7, .find = "c", .expected = "0"},
    {.command = cmdInstr, .s = "abc", .n = 1, .find = "d", .expected = "0"},
    {.command = cmdInstr, .s = "abc", .n = 2, .find = "", .expected = "2"},
    {.command = cmdInstr, .s = "abc", .n = 4, .find = "", .expected = "4"},
    {.command = cmdInstr, .s = "abc", .n = 5, .find = "", .expected = "0"},
    {.command = cmdInstr, .s = "abc", .n = INT_MAX, .find = "", .expected = "0"},
    {.command = cmdInstr, .s = "", .n = 1, .find = "", .expected = "1"},
    {.command = cmdInstr, .s = "abc", .n = 1, .find = "abcd", .expected = "0"},  // must fit
    {.command = cmdInstr, .s = "abc", .n = 3, .find = "bc", .expected = "0"},
    {.command = cmdInstr, .s = "a\xE9z", .n = 1, .find = "\xE9", .expected = "2"},
    {.command = cmdReplace, .s = "abcabc", .find = "b", .to = "", .expected = "acac"},
    {.command = cmdReplace, .s = "", .find = "a", .to = "b", .expected = ""},
    {.command = cmdReplace, .s = "", .find = "", .to = "b", .expected = ""},
    {.command = cmdReplace, .s = "aaa", .find = "a", .to = "aa", .expected = "aaaaaa"},
    {.command = cmdReplace, .s = "aaaa", .find = "aa", .to = "b", .expected = "bb"},
    {.command = cmdReplace, .s = "xabab", .find = "ab", .to = "-", .expected = "x--"},
    {.command = cmdReplace, .s = "abc", .find = "z", .to = "y", .expected = "abc"},
    {.command = cmdReplace, .s = "abc", .find = "", .to = "x", .expected = "abc"},  // left as is
    {.command = cmdReplace, .s = "a\xE9\xE9", .find = "\xE9", .to = "e", .expected = "aee"},
};

// clang-format off
const std::vector<Row> kCaseAndBlanks = {
    {.command = cmdUpper, .s = "a\xE9" "1z", .expected = "A\xE9" "1Z"},
    {.command = cmdUpper, .s = "", .expected = ""},
    {.command = cmdLower, .s = "A\xC9" "1Z[@", .expected = "a\xC9" "1z[@"},
    {.command = cmdTrim, .s = "  a b \t", .expected = "a b"},
    {.command = cmdTrim, .s = " ", .expected = ""},
    {.command = cmdTrim, .s = "", .expected = ""},
    {.command = cmdTrim, .s = "\x01\r\nx y\x7F\xA0\xFF", .expected = "x y"},
    {.command = cmdTrim, .s = "!~", .expected = "!~"},
    {.command = cmdLSet, .s = "ab", .n = 4, .expected = "ab  "},
    {.command = cmdLSet, .s = "abcdef", .n = 3, .expected = "abc"},
    {.command = cmdLSet, .s = "ab", .n = 2, .expected = "ab"},
    {.command = cmdLSet, .s = "ab", .n = 0, .expected = ""},
    {.command = cmdRSet, .s = "ab", .n = 4, .expected = "  ab"},
    {.command = cmdRSet, .s = "abcdef", .n = 3, .expected = "def"},
    {.command = cmdRSet, .s = "", .n = 2, .expected = "  "},
    {.command = cmdRSet, .s = "ab", .n = 0, .expected = ""},
};
// clang-format on

const std::vector<Row> kBytesAndNumbers = {
    {.command = cmdString, .s = "ab", .n = 3, .expected = "ababab"},
    {.command = cmdString, .s = "ab", .n = 0, .expected = ""},
    {.command = cmdString, .s = "ab", .n = -1, .expected = ""},
    {.command = cmdString, .s = "", .n = 5, .expected = ""},
    {.command = cmdChr, .n = 65, .expected = "A"},
    {.command = cmdChr, .n = 321, .expected = "A"},
    {.command = cmdChr, .n = 0, .expected = "\0"s},
    {.command = cmdChr, .n = -23, .expected = "\xE9"},
    {.command = cmdAsc, .s = "", .expected = "-1"},
    {.command = cmdAsc, .s = "\xE9z", .expected = "233"},
    {.command = cmdAsc, .s = "A", .expected = "65"},
    {.command = cmdLen, .s = "", .expected = "0"},
    {.command = cmdLen, .s = "a\xE9z", .expected = "3"},
    {.command = cmdHex, .n = 255, .expected = "000000FF"},
    {.command = cmdHex, .n = -1, .expected = "FFFFFFFF"},
    {.command = cmdHex, .n = 0, .expected = "00000000"},
    {.command = cmdHex, .n = INT_MIN, .expected = "80000000"},
    {.command = cmdHex, .n = 0x1A2B3C4D, .expected = "1A2B3C4D"},
    {.command = cmdBin, .n = 5, .expected = std::string(29, '0') + "101"},
    {.command = cmdBin, .n = -1, .expected = std::string(32, '1')},
    {.command = cmdBin, .n = INT_MIN, .expected = "1" + std::string(31, '0')},
};

TEST(StringCommands, Cutting) { check_rows(kCutting); }
TEST(StringCommands, SearchingAndReplacing) { check_rows(kSearching); }
// Upper and Lower change only ASCII letters; '@', '[' and a high byte stay. As the rows show, Trim
// strips blanks, control bytes and the bytes from 0x7F up at both ends but keeps '!' and '~'. LSet
// pads or cuts on the right; RSet pads on the left or keeps the rightmost bytes.
TEST(StringCommands, CaseBlanksAndPadding) { check_rows(kCaseAndBlanks); }
// Each byte counts as one character: a three-byte text has Len 3, and Asc reads a high byte as
// unsigned or gives -1 on empty. Chr keeps the low byte, so 321 = 256 + 65 gives "A". Hex and Bin
// print the 32-bit two's complement with leading zeros, and String gives empty for a count of 0 or
// less.
TEST(StringCommands, BytesAndNumbers) { check_rows(kBytesAndNumbers); }

TEST(StringCommands, AProgramCallingEveryCommandLeavesNoCell) {
  // Every table plus the two clock commands, in a single program run.
  std::vector<Row> all = {{.command = cmdCurrentDate}, {.command = cmdCurrentTime}};
  for (const auto* table : {&kCutting, &kSearching, &kCaseAndBlanks, &kBytesAndNumbers})
    all.insert(all.end(), table->begin(), table->end());
  const CommandRun run = run_rows(all);
  EXPECT_EQ(run.outcomes.size(), all.size());
  // Only the last count is checked: the whole sequence must leave no cell.
  EXPECT_EQ(run.liveCells.back(), 0);
}

using StringRun = BasicRun;

TEST_F(StringRun, ChainedEditsReuseTheOneCell) {
  // Upper(Trim(Left(s, 5))) makes no cell beyond the argument's.
  kvStr* s = new kvStr(" ab c d");
  const int32_t live = live_string_count();
  // Left(s, 5) gives " ab c", Trim gives "ab c" and Upper gives "AB C", each returning its
  // argument's cell.
  kvStr* r = string_commands::Upper(string_commands::Trim(string_commands::Left(s, 5)));
  EXPECT_EQ(r, s);
  EXPECT_EQ(*r, "AB C");
  EXPECT_EQ(live_string_count(), live);
  // r is s, so this frees the one cell.
  delete r;
}

// A failing call ends the run with a stop and an error message and records no outcome.
// String("ab", INT_MAX) would need twice INT_MAX bytes.
TEST(StringCommands, FailuresEndTheProgramWithTheirMessage) {
  const struct {
    Row row;
    const char* message;
  } cases[] = {
      {{.command = cmdLeft, .s = "abc", .n = -1}, "parameter must be positive"},
      {{.command = cmdRight, .s = "abc", .n = INT_MIN}, "parameter must be positive"},
      {{.command = cmdLSet, .s = "abc", .n = -1}, "parameter must be positive"},
      {{.command = cmdRSet, .s = "", .n = -2}, "parameter must be positive"},
      {{.command = cmdInstr, .s = "abc", .n = 0, .find = "a"}, "parameter must be greater than 0"},
      {{.command = cmdInstr, .s = "abc", .n = -4, .find = ""}, "parameter must be greater than 0"},
      {{.command = cmdMid, .s = "abc", .n = 0, .m = 1}, "parameter must be greater than 0"},
      // A text longer than a string can hold is a runtime error, not an escaping exception.
      {{.command = cmdString, .s = "ab", .n = INT_MAX}, "Out of memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + (" from command " + std::to_string(c.row.command)));
    const CommandRun run = run_rows({c.row});
    EXPECT_TRUE(run.outcomes.empty());
    EXPECT_EQ(run.debuggerCalls, (std::vector<std::string>{"stop", "error: "s + c.message}));
  }
}

TEST(StringCommands, CurrentDateAndTimeReadTheLocalClock) {
  const std::tm before = local_now();
  const CommandRun run = run_rows({{.command = cmdCurrentDate}, {.command = cmdCurrentTime}});
  const std::tm after = local_now();
  ASSERT_EQ(run.outcomes.size(), 2u);
  // The run may cross midnight, so the date read either before or after counts.
  EXPECT_THAT((std::vector{date_text(before), date_text(after)}), Contains(run.outcomes[0].text));
  const std::string& time = run.outcomes[1].text;
  ASSERT_EQ(time.size(), 8u);
  // Within the run, unless the clock passed midnight meanwhile.
  if (time_text(before) <= time_text(after)) {
    EXPECT_LE(time_text(before), time);
    EXPECT_LE(time, time_text(after));
  }
  EXPECT_THAT(run.liveCells, Each(0));
}

TEST(ClockText, EnglishMonthsAndTwoDigitFields) {
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0.
  t.tm_year = 2004 - 1900;
  t.tm_mday = 5;
  for (int m = 0; m < 12; ++m) {
    t.tm_mon = m;
    EXPECT_EQ(date_text(t), "05 "s + months[m] + " 2004");
  }
  t.tm_mday = 31;
  t.tm_mon = 11;
  t.tm_year = 999 - 1900;
  // The year is padded to four digits.
  EXPECT_EQ(date_text(t), "31 Dec 0999");

  const struct {
    int h, m, s;
    const char* text;
  } times[] = {{9, 5, 30, "09:05:30"}, {0, 0, 0, "00:00:00"}, {23, 59, 59, "23:59:59"}};
  for (const auto& c : times) {
    t.tm_hour = c.h;
    t.tm_min = c.m;
    t.tm_sec = c.s;
    EXPECT_EQ(time_text(t), c.text);
  }
}

TEST(StringLink, RegistersTheEighteenCommandsInOrder) {
  // Static so the captureless lambda handed to Registrar can reach it.
  static std::vector<std::string> names;
  names.clear();
  string_link(Registrar([](const char* name, uint32_t address) {
    EXPECT_NE(address, 0u);
    names.push_back(name);
  }));
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "$String$string%repeat", "$Left$string%count", "$Right$string%count",
                "$Replace$string$from$to", "%Instr$string$find%from=1",
                "$Mid$string%start%count=-1", "$Upper$string", "$Lower$string", "$Trim$string",
                "$LSet$string%size", "$RSet$string%size", "$Chr%ascii", "%Asc$string",
                "%Len$string", "$Hex%value", "$Bin%value", "$CurrentDate", "$CurrentTime"}));
  // Both module calls must report success.
  EXPECT_TRUE(string_create());
  EXPECT_TRUE(string_destroy());
}

}  // namespace
