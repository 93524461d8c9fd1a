#include "os/user_library.h"
#include "platform/display_modes.h"
#include "platform/platform_runtime.h"

int32_t PlatformRuntime::callDll(std::string_view library, std::string_view procedure, void* in,
                                 int32_t inSize, void* out, int32_t outSize) {
  auto lib = userLibraries.find(library);
  if (lib == userLibraries.end()) {
    // A library that does not load is not remembered: the next call tries again.
    void* module = os::load_library(library);
    if (!module) return 0;
    lib = userLibraries.emplace(std::string(library), UserLibrary{module, {}}).first;
  }
  auto& procs = lib->second.procs;
  auto proc = procs.find(procedure);
  if (proc == procs.end()) {
    const std::string name(procedure);
    void* address = os::library_proc(lib->second.module, name.c_str());
    if (!address) return 0;
    proc = procs.emplace(name, address).first;
  }
  auto word = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  return os::call_user_proc(proc->second, word(in), static_cast<uint32_t>(inSize), word(out),
                            static_cast<uint32_t>(outSize), &savedStackPointer);
}

void free_user_libraries(PlatformRuntime& runtime) {
  for (auto& [name, library] : runtime.userLibraries) os::free_library(library.module);
  runtime.userLibraries.clear();
}
