// A plain main for the native replay build that valgrind watches: it runs the harness's entry
// once on each file named. That build leaves out ffmpeg, whose libraries use instructions
// valgrind cannot run, so the compressed kinds are refused there.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "os/media/compressed_audio.h"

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
