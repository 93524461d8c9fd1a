/*
 * Checks that os::set_environment stores a name and value given in code page 1252 as UTF-8 in the
 * process environment. It also checks that environment_value converts them back and finds them
 * under a name whose ASCII letters differ in case, hands back unchanged values it cannot convert,
 * and that an empty value removes the variable.
 */
#include "os/process/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Environment, TextGoesToLinuxInUtf8AndComesBackInTheCodePage) {
  os::set_environment("KORVO_GR\xDC\337E", "caf\xE9");  // named and set in code page 1252
  const char* utf8 = std::getenv("KORVO_GR\xC3\x9C\xC3\237E");
  ASSERT_NE(utf8, nullptr);
  EXPECT_STREQ(utf8, "caf\xC3\xA9");
  EXPECT_EQ(os::environment_value("korvo_gr\xDC\337e"), "caf\xE9");
  setenv("KORVO_FOREIGN", "\xE6\x97\xA5", 1);  // characters the code page lacks
  setenv("KORVO_LATIN", "caf\xE9", 1);         // not UTF-8
  EXPECT_EQ(os::environment_value("KORVO_FOREIGN"), "\xE6\x97\xA5");
  EXPECT_EQ(os::environment_value("KORVO_LATIN"), "caf\xE9");
  os::set_environment("KORVO_GR\xDC\337E", "");
  EXPECT_EQ(std::getenv("KORVO_GR\xC3\x9C\xC3\237E"), nullptr);
  unsetenv("KORVO_FOREIGN");
  unsetenv("KORVO_LATIN");
}

}  // namespace
