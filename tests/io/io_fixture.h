#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/kv_str.h"
#include "base/kv_ex.h"
#include "support/error_of.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "io/stream.h"
#include "platform/platform_runtime.h"
#include "support/module_run.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

// One run of the io modules in a fresh current directory: the string pool, and the stream,
// filesystem and bank modules. The debug flag is on unless a test turns it off.
class IoRun : public ModuleRun {
 protected:
  IoRun() : ModuleRun({"basic", "stream", "filesystem", "bank"}) {}

  ScratchDir scratch;
  InDirectory inScratch{scratch.path()};
};

// The bytes of a file.
inline std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline kvStr* str(const std::string& text) { return new kvStr(std::string_view(text)); }

inline std::string take_text(kvStr* s) {
  std::string t = *s;
  delete s;
  return t;
}


// A stream over bytes in memory: reads `input`, appends writes to `output` and notes each
// write's count. Its eof is the end of `input` unless `fixedEof` is set.
class MemoryStream final : public kvStream {
 public:
  explicit MemoryStream(std::vector<uint8_t> bytes = {}) : input(std::move(bytes)) {}
  int32_t read(void* buffer, int32_t count) override {
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(input.size() - pos));
    if (n > 0) std::memcpy(buffer, input.data() + pos, static_cast<size_t>(n));
    pos += static_cast<size_t>(std::max(n, 0));
    return std::max(n, 0);
  }
  int32_t write(const void* buffer, int32_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    output.insert(output.end(), bytes, bytes + count);
    writes.push_back(count);
    return count;
  }
  int32_t avail() override { return static_cast<int32_t>(input.size() - pos); }
  int32_t eof() override { return fixedEof != kUnset ? fixedEof : pos == input.size() ? 1 : 0; }

  static constexpr int32_t kUnset = -2;
  std::vector<uint8_t> input, output;
  size_t pos = 0;
  std::vector<int32_t> writes;
  int32_t fixedEof = kUnset;
};

// The entry addresses a module's link step registers, by signature.
inline std::map<std::string, uint32_t> registered(void (*link)(const Registrar&)) {
  static std::map<std::string, uint32_t>* table;
  std::map<std::string, uint32_t> result;
  table = &result;
  link(Registrar([](const char* name, uint32_t address) { (*table)[name] = address; }));
  return result;
}

// A handle that names no live object.
template <typename T>
T* bogus() {
  return reinterpret_cast<T*>(uintptr_t{0x1000});
}
