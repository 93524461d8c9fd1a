#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/runtime.h"
#include "os/process/interface.h"

inline constexpr const char kModuleFailure[] = "Unable to run Korvo Basic module";
inline constexpr const char kMissingSymbol[] = "Can't find symbol: ";

// The name under which compiled code refers to a registered name: a support routine or data
// symbol ("_kvStrLoad") gets an underscore in front; a command signature ("#Rnd#from#to=0")
// loses its result character, is cut at its first parameter, lower-cased (ASCII) and gets "_f".
std::string link_name(std::string_view registered);

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Link name to address; compared as byte strings.
using SymbolTable = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;

// runtimeSymbols: every name the runtime's enumeration hands out, under its link name, with the
// address asked for before the next name; a later name replaces an earlier one.
SymbolTable runtime_symbols(Runtime& runtime);

struct LinkResult {
  os::ExecutableMemory code;  // the linked block; empty when the link failed
  std::string failure;        // empty when the link succeeded
  int exitCode = 0;           // what the process ends with on this failure
  bool ok() const { return failure.empty(); }
  ProgramEntry entry() const { return reinterpret_cast<ProgramEntry>(code.data()); }
};

// Copies the module's block into fresh executable memory, enters its symbols and applies its
// fix-ups, resolving names in the module's symbols first and `runtimeSymbols` second. A module
// whose fields run past its end, whose block is empty, or whose symbol or fix-up lies outside
// the block is refused with kModuleFailure (-1); a name in neither table fails with
// kMissingSymbol and the name (0). Nothing outside the module's bytes is read and nothing
// outside the block is written.
LinkResult link_module(std::span<const uint8_t> module, const SymbolTable& runtimeSymbols);

// Links the program module carried in the executable against the runtime's symbols; on any
// failure shows its message and ends the process with its exit code, before anything else runs.
void link_embedded_module();
// The linked program's entry: the first byte of its code block.
ProgramEntry embedded_program_entry();
// The module failure: kModuleFailure in a box, then the end of the process with -1.
[[noreturn]] void link_abort();
