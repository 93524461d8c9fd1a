#pragma once
#include <string>
#include <string_view>
#include <vector>

// Starting other programs and documents, never through a command interpreter: the program
// text a game read from a file or the network can name what to start, never what else to run.
namespace os {

// The arguments a Windows program's start code makes of its parameter text: blanks and tabs
// separate; double quotes group (and, inside quotes, "" is one literal quote); backslashes are
// literal except before a quote, where 2n backslashes give n and the quote groups, 2n+1 give n
// and a literal quote.
std::vector<std::string> split_arguments(std::string_view parameters);

// The executable regular file of that name in a directory of PATH, "" when there is none.
std::string find_in_path(std::string_view name);

struct ShellTarget {
  enum Kind { kNone, kRun, kOpen } kind = kNone;
  std::string path;
};

// What starting `program` means: an executable file (the path resolved as every file is, or a
// bare name found in PATH) runs; an existing document or folder, or a URL, goes to the desktop's
// opener. Nothing for an empty name or one that starts with "-" (it would read as an option).
ShellTarget shell_target(std::string_view program);

// Runs the file with these arguments (argv[0] is the path) as a detached process that inherits
// the environment but none of the runtime's descriptors; no zombie is left behind. True once
// the program has started.
[[nodiscard]] bool start_program(const std::string& path,
                                 const std::vector<std::string>& arguments);

// Starts `program` as `shell_target` says, a program with `parameters` split into arguments, a
// document without them (both in the program's code page, handed on in UTF-8). True once it has
// started.
[[nodiscard]] bool shell_execute(std::string_view program, std::string_view parameters);

}  // namespace os
