/*
 * Checks that lower_case folds only ASCII capitals and leaves every other byte as it is.
 */
#include "base/byte_text.h"

#include <gtest/gtest.h>

TEST(LowerCase, OnlyAsciiLetters) {
  EXPECT_EQ(lower_case("_FApp Title"), "_fapp title");
  EXPECT_EQ(lower_case("\xC9Z@[`{"), "\xC9z@[`{");
  EXPECT_EQ(lower_case(""), "");
}
