#pragma once
#include <string>
#include <string_view>

// Programs name files as Windows did: either separator, a drive letter, any letter case.
namespace os {

// The path of this system for a program's path, by one fixed rule:
// - `\` and `/` both separate components; a leading drive prefix ("C:") is dropped, so "C:\x"
//   is absolute and "C:x" relative to the current directory;
// - each component, from the left, is taken as written when an entry of that exact name exists;
//   otherwise the entry whose name equals it ignoring ASCII letter case (other bytes exactly),
//   and of several such the one whose name is smallest byte by byte;
// - from the first component that matches nothing on, the rest stays as written, so a file
//   about to be made keeps the name the program gave it; "." and ".." are kept as they are;
// - a trailing separator stays. An empty path (or a bare drive) gives "".
std::string resolve_path(std::string_view path);

}  // namespace os
