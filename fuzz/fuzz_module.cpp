// The module linker: the input is a program module appended to the runtime as its resource,
// found again in the executable's table and linked against the runtime's own symbols.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "host/linker.h"
#include "host/module_format.h"
#include "os/files/resource_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Run run;
  static const SymbolTable runtimeSymbols = runtime_symbols(*runtimeGetRuntime());
  static const std::vector<uint8_t> image(64, 0x7F);  // stands in for the ELF image
  const os::Resource module{os::RT_RCDATA, module_format::kProgramModuleId, {data, size}};
  const std::vector<uint8_t> executable = os::with_resources(image, {&module, 1});
  const os::ResourceTable table = os::parse_resource_table(executable);
  if (table.status != os::ResourceTable::kValid) __builtin_trap();  // our own table must read
  for (const os::ResourceEntry& e : table.entries) {
    if (e.type != os::RT_RCDATA || e.id != module_format::kProgramModuleId) continue;
    const LinkResult linked = link_module({executable.data() + e.offset, e.size}, runtimeSymbols);
    if (linked.ok() != (linked.code.data() != nullptr)) __builtin_trap();
  }
  // The table itself, read from bytes that end as the input ends.
  os::parse_resource_table({data, size});
  return 0;
}
