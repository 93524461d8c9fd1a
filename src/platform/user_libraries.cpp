// PlatformRuntime: CallDLL and the user libraries it loads.
#include "os/files/interface.h"
#include "platform/platform_runtime.h"

int32_t PlatformRuntime::callDll(std::string_view library, std::string_view procedure, void* in,
                                 int32_t inSize, void* out, int32_t outSize) {
  // Libraries are keyed by the exact text given, so each spelling of a library's name gets its own
  // entry.
  auto lib = userLibraries_.find(library);
  if (lib == userLibraries_.end()) {
    // A library that does not load is not remembered: the next call tries again.
    void* module = os::load_library(library);
    if (!module) return 0;
    lib = userLibraries_.emplace(std::string(library), UserLibrary{module, {}}).first;
  }
  auto& procs = lib->second.procs;
  // Procedure addresses are cached per library; a name that is not found is not cached and is
  // looked up again on the next call.
  auto proc = procs.find(procedure);
  if (proc == procs.end()) {
    const std::string name(procedure);
    void* address = os::library_proc(lib->second.module, name.c_str());
    if (!address) return 0;
    proc = procs.emplace(name, address).first;
  }
  // The buffers' addresses and sizes reach the procedure as 32-bit words, and savedStackPointer_
  // is handed to call_user_proc along with them.
  auto word = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  return os::call_user_proc(proc->second, word(in), static_cast<uint32_t>(inSize), word(out),
                            static_cast<uint32_t>(outSize), &savedStackPointer_);
}

void PlatformRuntime::freeUserLibraries() {
  // Each loaded module is freed once, and the cached procedure addresses go with the map.
  for (auto& [name, library] : userLibraries_) os::free_library(library.module);
  userLibraries_.clear();
}
