// The harnesses' support for a native build with AddressSanitizer: the sanitizers report faults
// and libFuzzer's own -timeout catches hangs, so a run needs nothing of its own. With
// KORVO_REPLAY_MAIN it also gives a plain main that runs each file named once, for a build
// without sanitizers that valgrind watches; that build leaves out ffmpeg, whose libraries use
// instructions valgrind cannot run (the compressed kinds are refused there).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

std::string input_file(const uint8_t* data, size_t size, std::string_view name) {
  namespace fs = std::filesystem;
  // Removed when the harness ends normally; a crash leaves it behind.
  static const struct Scratch {
    Scratch() {
      std::string pattern = (fs::temp_directory_path() / "korvo-native-fuzz-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      root = pattern;
    }
    ~Scratch() {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
    fs::path root;
  } scratch;
  const fs::path path = scratch.root / std::string(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path.string();
}

Run::Run() = default;
Run::~Run() = default;

}  // namespace fuzz

#ifdef KORVO_REPLAY_MAIN
#include "os/compressed_audio.h"

namespace os {
std::optional<PcmBuffer> decode_compressed_file(const std::string&) { return std::nullopt; }
std::optional<PcmSource> open_compressed_stream(const std::string&, int32_t, const RawLayout*) {
  return std::nullopt;
}
}  // namespace os

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replay: %s\n", argv[i]);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return 0;
}
#endif
