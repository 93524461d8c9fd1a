#include "os/process/ansi_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnsiText, EveryByteGoesToUtf8AndComesBackAsItWas) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = os::system_text(all);
  EXPECT_TRUE(os::valid_utf8(utf8));
  EXPECT_EQ(os::program_text(utf8), all);
}

TEST(AnsiText, ConvertsEachWayByTheCodePage) {
  const struct {
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"gr\xFCn.png", "gr\xC3\xBCn.png"},
      {"\xC4rger", "\xC3\x84rger"},
      {"\x80", "\xE2\x82\xAC"},          // the euro sign
      {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},  // S caron, Y diaeresis
      {"\x99", "\xE2\x84\xA2"},          // trade mark
      {"\x81", "\xC2\x81"},              // a byte without a character keeps its value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::system_text(c.ansi), c.utf8) << c.ansi;
    EXPECT_EQ(os::program_text(c.utf8), c.ansi) << c.ansi;
  }
}

TEST(AnsiText, LinuxTextThatDoesNotReadInTheCodePageKeepsItsBytes) {
  const char* cases[] = {
      "\xE6\x97\xA5\xE6\x9C\xAC.txt",         // characters the code page lacks
      "caf\xC3\xA9\xE2\x80\xA6\xE2\x82\xB9",  // one such among ones it has
      "\xC2\x80",                             // U+0080, which it lacks
      "caf\xE9",                              // not UTF-8: a name made in another code page
      "\xC0\xAF",                             // an overlong form
      "\xED\xA0\x80",                         // a surrogate
      "\xC3",                                 // cut short
  };
  for (const char* c : cases) EXPECT_EQ(os::program_text(c), c) << c;
  EXPECT_FALSE(os::reads_in_code_page("\xE6\x97\xA5"));
  EXPECT_TRUE(os::reads_in_code_page("plain"));
  EXPECT_TRUE(os::reads_in_code_page("\xC3\xA9"));
}

TEST(AnsiText, CapitalsAreTheCodePagesLetterPairs) {
  const struct {
    uint8_t small, capital;
  } pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE4, 0xC4}, {0xFC, 0xDC}, {0xE9, 0xC9},
               {0xFE, 0xDE}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (const auto& p : pairs) {
    EXPECT_EQ(os::ansi_upper(p.small), p.capital) << int(p.small);
    EXPECT_EQ(os::ansi_upper(p.capital), p.capital) << int(p.capital);
  }
  // Not letters with a capital in the code page: division sign, sharp s, micro sign, digits.
  for (uint8_t same : {uint8_t{0xF7}, uint8_t{0xDF}, uint8_t{0xB5}, uint8_t{'5'}, uint8_t{0xD7}})
    EXPECT_EQ(os::ansi_upper(same), same) << int(same);
  EXPECT_TRUE(
      os::equal_ignoring_ansi_case("GR\xDC\xDF"
                                   "E",
                                   "gr\xFC\xDF"
                                   "e"));
  EXPECT_FALSE(os::equal_ignoring_ansi_case("\xF7", "\xD7"));
}

}  // namespace
