/*
 * Links the program module carried as a resource of the executable: it copies the module's code
 * block into executable memory, turns its symbol offsets into addresses, then patches its relative
 * and then its absolute fix-ups. link_module reports failure in a LinkResult; link_embedded_module
 * ends the process on failure and keeps the block for embedded_program_entry.
 */
#include "host/linker.h"

#include <cstring>
#include <optional>

#include "host/module_format.h"
#include "os/window/interface.h"
#include "os/process/interface.h"
#include "os/files/interface.h"

namespace {

// The embedded program's block: allocated once, never freed.
uint8_t* codeBlock = nullptr;

using ModuleSymbols = std::unordered_map<std::string_view, uint32_t>;

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

uint32_t address_of(const uint8_t* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Goes through memcpy because the offsets of fix-ups carry no alignment; the sum wraps modulo
// 2^32, which both kinds of patch rely on.
void add_to_field(uint8_t* field, uint32_t value) {
  uint32_t v;
  std::memcpy(&v, field, 4);
  v += value;
  std::memcpy(field, &v, 4);
}

[[noreturn]] void end_link(const char* message, int exitCode) {
  os::message_box(0, message, nullptr, os::MB_OK);
  os::end_process_now(exitCode);
}

LinkResult refused() { return {{}, kModuleFailure, -1}; }

// One table entry: its name and its offset into the block. False when it runs past the end.
bool link_read_entry(module_format::Cursor& c, std::string_view& name, uint32_t& offset) {
  return c.read_entry(name, offset);
}

std::optional<uint32_t> link_resolve(std::string_view name, const ModuleSymbols& moduleSymbols,
                                     const SymbolTable& runtimeSymbols) {
  // Module symbols win, so a module name hides a runtime symbol spelled the same.
  if (auto it = moduleSymbols.find(name); it != moduleSymbols.end()) return it->second;
  if (auto it = runtimeSymbols.find(name); it != runtimeSymbols.end()) return it->second;
  return std::nullopt;
}

enum class FixupKind { kRelative, kAbsolute };

// Applies one fix-up table in order; on a failure fills `failure` and returns false.
bool apply_fixups(module_format::Cursor& c, os::ExecutableMemory& code, uint32_t size,
                  FixupKind kind, const ModuleSymbols& moduleSymbols,
                  const SymbolTable& runtimeSymbols, LinkResult& failure) {
  int32_t count;
  if (!c.read_count(count)) {
    failure = refused();
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    std::string_view name;
    uint32_t offset;
    // size < 4 is tested first so that size - 4 cannot wrap; the 4-byte field must lie wholly in
    // the block, e.g. size 10 allows offsets 0 to 6.
    if (!link_read_entry(c, name, offset) || size < 4 || offset > size - 4) {
      failure = refused();
      return false;
    }
    const std::optional<uint32_t> target = link_resolve(name, moduleSymbols, runtimeSymbols);
    if (!target) {
      // Exit code 0 here, unlike the -1 of a malformed module.
      failure = {{}, kMissingSymbol + std::string(name), 0};
      return false;
    }
    uint8_t* field = code.data() + offset;
    // The field's own value is kept as an addend: a relative field at 0x1000 holding -4, with
    // target 0x2000, becomes 0xFFC, the distance from the field; an absolute field just has the
    // target added.
    add_to_field(field, kind == FixupKind::kRelative ? *target - address_of(field) : *target);
  }
  return true;
}

}  // namespace

std::string link_name(std::string_view registered) {
  // A leading underscore is kept and doubled: "_kvStrLoad" gives "__kvStrLoad".
  if (!registered.empty() && registered[0] == '_') return "_" + std::string(registered);
  // Otherwise one leading non-alphanumeric character is dropped, and the rest, up to the first
  // character that is neither alphanumeric nor '_', is lower-cased behind "_f": "#Rnd#from#to=0"
  // gives "_frnd", and an empty name gives "_f".
  if (!registered.empty() && !is_letter_or_digit(registered[0])) registered.remove_prefix(1);
  std::string name = "_f";
  for (char c : registered) {
    if (!is_letter_or_digit(c) && c != '_') break;
    name += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return name;
}

SymbolTable runtime_symbols(Runtime& runtime) {
  SymbolTable table;
  // Distinct registered names can share a link name, such as "#Rnd" and "%Rnd#x", and then only
  // the last value stays.
  while (const char* name = runtime.nextSymbol())
    table[link_name(name)] = static_cast<uint32_t>(runtime.symbolValue(name));
  return table;
}

LinkResult link_module(std::span<const uint8_t> module, const SymbolTable& runtimeSymbols) {
  module_format::Cursor c(module);
  uint32_t size;
  std::span<const uint8_t> block;
  // An empty block has no entry to run.
  if (!c.read_u32(size) || size == 0 || !c.read_bytes(size, block)) return refused();
  // Page-aligned, so the pages the module tool gave the program's written data stay apart from
  // its code's pages.
  os::ExecutableMemory code(size);
  if (!code.data()) return refused();
  std::memcpy(code.data(), block.data(), size);

  ModuleSymbols moduleSymbols;
  int32_t count;
  if (!c.read_count(count)) return refused();
  for (int32_t i = 0; i < count; ++i) {
    std::string_view name;
    uint32_t offset;
    // A symbol needs only one byte inside the block, so any offset below size is accepted.
    if (!link_read_entry(c, name, offset) || offset >= size) return refused();
    moduleSymbols[name] = address_of(code.data() + offset);
  }

  LinkResult result;
  if (!apply_fixups(c, code, size, FixupKind::kRelative, moduleSymbols, runtimeSymbols, result) ||
      !apply_fixups(c, code, size, FixupKind::kAbsolute, moduleSymbols, runtimeSymbols, result))
    return result;
  result.code = std::move(code);
  return result;
}

void link_abort() { end_link(kModuleFailure, -1); }

void link_embedded_module() {
  const SymbolTable runtimeSymbols = runtime_symbols(*runtimeGetRuntime());
  void* self = os::main_module();
  const os::HRSRC found = os::find_resource(self, module_format::kProgramModuleId, os::RT_RCDATA);
  const os::HGLOBAL loaded = found ? os::load_resource(self, found) : nullptr;
  const void* bytes = loaded ? os::lock_resource(loaded) : nullptr;
  // A resource that is absent, cannot be loaded or cannot be locked ends the process through
  // link_abort.
  if (!bytes) link_abort();

  LinkResult linked = link_module(
      {static_cast<const uint8_t*>(bytes), os::sizeof_resource(self, found)}, runtimeSymbols);
  if (!linked.ok()) end_link(linked.failure.c_str(), linked.exitCode);
  // Taken from its owner so that nothing frees it; the block stays for the whole process.
  codeBlock = linked.code.release();
}

// Null until link_embedded_module has succeeded.
ProgramEntry embedded_program_entry() { return reinterpret_cast<ProgramEntry>(codeBlock); }
