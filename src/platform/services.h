#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The parts of the platform runtime's services that stand on their own.

// A command text of ExecFile split into the program's name and its parameter text.
struct ShellCommand {
  std::string program;
  std::string parameters;
};
ShellCommand split_shell_command(std::string_view command);

// The name SystemProperty("os") gives a Windows version; "" for one it does not know.
const char* windows_version_name(uint32_t major, uint32_t minor);
