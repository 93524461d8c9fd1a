#pragma once
#include <string>
#include <string_view>

// The process's environment in the program's terms: names in any letter case, text in the
// program's code page (Linux's is UTF-8).
namespace os {

// The value of the variable, "" when it is not set. The name is looked up exactly, else as the
// first in the environment's order that equals it ignoring ASCII case.
std::string environment_value(std::string_view name);

// Sets the variable that `name` finds as above (or a new one of that name); an empty value
// removes it. Programs started later inherit the change.
void set_environment(std::string_view name, std::string_view value);

}  // namespace os
