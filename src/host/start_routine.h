#pragma once
#include <string>
#include <string_view>

// The argument text of a command line: the program's own name cut off (a leading quoted name,
// else the first blank-separated word). Only the space character is a blank.
std::string_view split_command_line(std::string_view line);

// One argument as a Windows command line carries it: as it is when it has no blank, tab or
// quote and is not empty; otherwise in quotes, with each inner quote and the backslashes
// before it (and those before the closing quote) escaped.
std::string quote_argument(std::string_view argument);

// The process command line rebuilt from argv: the program name quoted when it holds a blank,
// each argument by quote_argument, so that splitting the line by the Windows rules gives argv;
// each in the program's code page where it reads in it.
std::string rebuild_command_line(int argc, char** argv);

// The executable's start routine; ends the process.
extern "C" [[noreturn]] void kvWinMain();

// The command line the start routine splits; main sets it from argv.
void set_process_command_line(std::string line);
