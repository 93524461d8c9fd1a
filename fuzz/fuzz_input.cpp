// The input as a file: apart from the rest of the support, so that a native build of a harness
// (fuzz/native.sh) can use it without the runtime's fault handling.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "fuzz_support.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// Removed when the harness ends; a crash leaves it behind in the temporary folder.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "korvo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  fs::path root;
};

}  // namespace

std::string input_file(const uint8_t* data, size_t size, std::string_view name) {
  static Scratch scratch;
  static fs::path last;
  std::error_code ec;
  if (!last.empty()) fs::remove(last, ec);
  const fs::path path = scratch.root / std::string(name);
  last = path;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path.string();
}

}  // namespace fuzz
