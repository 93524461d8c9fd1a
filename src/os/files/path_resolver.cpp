#include "os/files/path_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "os/process/ansi_text.h"

namespace os {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Whether an entry is the program's name in another letter case: byte for byte with ASCII
// letters folded, or, for an entry whose name reads in the code page, in the code page's letters.
// Only such names fold beyond ASCII: the bytes of other UTF-8 folded as code page letters would
// join names that differ.
bool same_name(std::string_view entry, std::string_view name) {
  return equal_ignoring_case(entry, name) ||
         (reads_in_code_page(entry) && equal_ignoring_ansi_case(program_text(entry), name));
}

// The entry of `directory` that the rule picks for `name` when no exact match exists; empty
// when there is none.
std::string case_insensitive_match(const std::string& directory, std::string_view name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return {};
  std::string best;
  while (dirent* e = readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (same_name(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  closedir(dir);
  return best;
}

}  // namespace

std::string resolve_path(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && ascii_lower(path[0]) >= 'a' &&
      ascii_lower(path[0]) <= 'z')
    path.remove_prefix(2);
  std::string given(path);
  for (char& c : given)
    if (c == '\\') c = '/';
  // The common case: the path names an entry exactly as written.
  if (given.empty() || exists(given)) return given;
  const std::string converted = system_text(given);
  if (converted != given && exists(converted)) return converted;

  const bool absolute = given.front() == '/';
  const bool trailing = given.back() == '/';
  std::vector<std::string_view> parts;
  for (size_t start = 0; start < given.size();) {
    size_t end = given.find('/', start);
    if (end == std::string::npos) end = given.size();
    if (end > start) parts.emplace_back(given.data() + start, end - start);
    start = end + 1;
  }

  std::string result = absolute ? "/" : "";
  bool matching = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const std::string directory = result;
    if (i > 0) result += '/';
    // Linux's form of the name: what a new entry is made as, and the second try. A name that is
    // UTF-8 already came from Linux (a directory entry, an argument that the code page lacks
    // characters for): it stays as it is.
    const std::string own = valid_utf8(part) ? std::string(part) : system_text(part);
    if (matching && part != "." && part != ".." && !exists(result + std::string(part))) {
      if (own != part && exists(result + own)) {
        result += own;
        continue;
      }
      const std::string found = case_insensitive_match(directory, part);
      if (!found.empty()) {
        result += found;
        continue;
      }
      matching = false;
    }
    result += matching ? std::string(part) : own;
  }
  if (trailing && !parts.empty()) result += '/';
  return result;
}

}  // namespace os
