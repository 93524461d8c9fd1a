// A program's stores into its own globals, 1000 a call: the module as the module tool lays it
// out, and the same loop in a block whose global shares the code's page. An emulator that
// translates the code throws away the page's translation at each store into such a page.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "host/linker.h"
#include "host/module_format.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The loop by hand, with its counter 64 bytes after the code:
//   xor eax, eax; l: mov [counter], eax; inc eax; cmp eax, 1000; jne l; ret
std::vector<uint8_t> code_page_module() {
  module_format::Module m;
  m.block = {0x31, 0xC0, 0xA3, 0, 0, 0, 0, 0x40, 0x3D, 0xE8, 0x03, 0, 0, 0x75, 0xF3, 0xC3};
  m.block.resize(68, 0);
  m.symbols = {{"__MAIN", 0}, {"_vcounter", 64}};
  m.absolute = {{"_vcounter", 3}};
  return module_format::write_module(m);
}

void run(benchmark::State& state, const std::vector<uint8_t>& module) {
  LinkResult linked = link_module(module, SymbolTable{});
  if (!linked.ok()) {
    state.SkipWithError(linked.failure.c_str());
    return;
  }
  const ProgramEntry entry = linked.entry();
  for (auto _ : state) entry();
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ToolLayout(benchmark::State& state) { run(state, read_file(KORVO_GLOBAL_STORES_MODULE)); }
void BM_CodePage(benchmark::State& state) { run(state, code_page_module()); }

BENCHMARK(BM_ToolLayout)
    ->Name("ProgramGlobalStores/tool_layout")
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CodePage)
    ->Name("ProgramGlobalStores/code_page")
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
