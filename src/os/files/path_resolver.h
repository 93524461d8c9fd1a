#pragma once
#include <string>
#include <string_view>

// Programs name files as Windows did: either separator, a drive letter, any letter case, text in
// the ANSI code page.
namespace os {

// The path of this system for a program's path (code page 1252 text), by one fixed rule:
// - `\` and `/` both separate components; a leading drive prefix ("C:") is dropped, so "C:\x"
//   is absolute and "C:x" relative to the current directory;
// - each component, from the left, is taken as written when an entry of that exact name exists;
//   otherwise in its UTF-8 form (a component that is valid UTF-8 already is its own form) when
//   an entry of that name exists; otherwise the entry whose name equals it ignoring letter case
//   (ASCII letters byte for byte, or, for an entry whose UTF-8 name reads in the code page, the
//   code page's letters; other bytes exactly), and of several such the one whose name is
//   smallest byte by byte;
// - from the first component that matches nothing on, the rest is taken in its UTF-8 form, so a
//   file about to be made gets the name the program gave it as Linux writes it; "." and ".."
//   are kept as they are;
// - a trailing separator stays. An empty path (or a bare drive) gives "".
std::string resolve_path(std::string_view path);

}  // namespace os
