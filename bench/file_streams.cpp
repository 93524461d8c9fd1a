// The file buffer's small reads and writes, as WriteByte, WriteInt, ReadByte and ReadInt make
// them: each goes through the buffer, and each takes the file's lock (which lets a forced end
// write the buffer out).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os/files/files.h"

namespace {

std::string scratch_file() {
  return (std::filesystem::temp_directory_path() / "korvo-bench-file-streams.bin").string();
}

void BM_FileWrites(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  const std::string path = scratch_file();
  auto file = os::BufferedFile::open(path, os::BufferedFile::Mode::kWrite);
  if (!file) {
    state.SkipWithError("cannot open the scratch file");
    return;
  }
  const uint8_t bytes[4] = {1, 2, 3, 4};
  int64_t written = 0;
  for (auto _ : state) {
    // A bounded file: it starts again every megabyte.
    if (written >= (1 << 20)) {
      (void)file->seek(0, true);
      written = 0;
    }
    benchmark::DoNotOptimize(file->write(bytes, size));
    written += size;
  }
  file.reset();
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FileWrites)->Arg(1)->Arg(4);

void BM_FileReads(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  const std::string path = scratch_file();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      state.SkipWithError("cannot write the scratch file");
      return;
    }
    const std::vector<uint8_t> data(1 << 20, 7);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  auto file = os::BufferedFile::open(path, os::BufferedFile::Mode::kRead);
  uint8_t bytes[4];
  for (auto _ : state) {
    if (file->read(bytes, size) != size) (void)file->seek(0, true);
    benchmark::DoNotOptimize(bytes);
  }
  file.reset();
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_FileReads)->Arg(1)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
