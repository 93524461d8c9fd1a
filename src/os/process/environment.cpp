#include "os/process/environment.h"

#include <cstdlib>

#include "os/process/ansi_text.h"

extern char** environ;

namespace os {
namespace {

// Linux's name of the variable: the exact name when it is set, else the first in the
// environment's order that equals it ignoring ASCII case, else the name as given.
std::string environment_name(std::string_view programName) {
  const std::string name = system_text(programName);
  if (std::getenv(name.c_str()) != nullptr) return name;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* text = *entry;
    size_t i = 0;
    while (i < name.size() && text[i] != '\0' && text[i] != '=' && lower(text[i]) == lower(name[i]))
      ++i;
    if (i == name.size() && text[i] == '=') return std::string(text, i);
  }
  return name;
}

}  // namespace

std::string environment_value(std::string_view name) {
  const char* value = std::getenv(environment_name(name).c_str());
  return value ? program_text(value) : std::string();
}

void set_environment(std::string_view name, std::string_view value) {
  const std::string variable = environment_name(name);
  if (variable.empty()) return;
  if (value.empty())
    unsetenv(variable.c_str());
  else
    setenv(variable.c_str(), system_text(value).c_str(), 1);
}

}  // namespace os
