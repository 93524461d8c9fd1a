#include "host/runtime.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "base/byte_text.h"
#include "core/memory_debug.h"
#include "host/debugger.h"
#include "host/fault_translator.h"
#include "base/fpu.h"
#include "host/registry.h"
#include "host/runner.h"
#include "os/process/interface.h"
#include "platform/platform_runtime.h"

namespace {

struct ByAddress {
  bool operator()(const char* a, const char* b) const {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  }
};

// The state behind the Runtime object, which has no data members of its own.
struct RuntimeState {
  void* moduleInstance = nullptr;
  std::map<const char*, uint32_t, ByAddress> symbolCollection;
  std::map<const char*, uint32_t, ByAddress>::const_iterator symbolCursor;
  PlatformRuntime* executingPlatform = nullptr;
  // The requests of other threads go to the window by handle: a handle outlives its window, and
  // a request that comes too late finds no window and does nothing.
  std::atomic<os::HWND> executingWindow{0};
  bool startFailed = false;
};
RuntimeState runtimeState;

void collect_symbol(const char* name, uint32_t address) {
  runtimeState.symbolCollection[name] = address;
}

Runtime theRuntime;

}  // namespace

extern "C" Runtime* runtimeGetRuntime() { return &theRuntime; }

bool runtime_start_failed() { return runtimeState.startFailed; }

int32_t Runtime::version() { return 178; }

const char* Runtime::nextSymbol() {
  if (runtimeState.symbolCollection.empty()) {
    link_all_modules(collect_symbol);
    runtimeState.symbolCursor = runtimeState.symbolCollection.begin();
  }
  if (runtimeState.symbolCursor == runtimeState.symbolCollection.end()) {
    runtimeState.symbolCollection.clear();
    return nullptr;
  }
  return (runtimeState.symbolCursor++)->first;
}

int32_t Runtime::symbolValue(const char* name) {
  auto it = runtimeState.symbolCollection.find(name);
  return it == runtimeState.symbolCollection.end() ? -1 : static_cast<int32_t>(it->second);
}

void Runtime::startup(void* instance) { runtimeState.moduleInstance = instance; }

void Runtime::shutdown() {
  memory_debug_hook(false);
  runtimeState.symbolCollection.clear();
}

void Runtime::asyncStop() {
  // A window that went meanwhile has no program left to ask.
  if (os::HWND w = runtimeState.executingWindow.load())
    (void)os::post_message(w, kStopRequest, 0, 0);
}
void Runtime::asyncRun() {
  // A window that went meanwhile has no program left to ask.
  if (os::HWND w = runtimeState.executingWindow.load())
    (void)os::post_message(w, kRunRequest, 0, 0);
}
void Runtime::asyncEnd() {
  // A window that went meanwhile has no program left to ask.
  if (os::HWND w = runtimeState.executingWindow.load())
    (void)os::post_message(w, kEndRequest, 0, 0);
}

void Runtime::checkMemory(void* streamBuffer) {
  std::ostream out(static_cast<std::streambuf*>(streamBuffer));
  memory_debug_hook(out);
}

void Runtime::execute(ProgramEntry entry, const char* arguments, Debugger* debugger) {
  const uint8_t debug = debugger ? 1 : 0;
  static DefaultDebugger defaultDebugger;
  if (!debugger) debugger = &defaultDebugger;
  memory_debug_hook(true);
  const HardwareTranslator previous = set_hardware_translator(translate_hardware_exception);
  fpu::set_control_word(fpu::kProgramWord);

  const std::string text(trim_blanks(arguments ? arguments : ""));
  install_device_calls();
  PlatformRuntime* const platform =
      PlatformRuntime::create(runtimeState.moduleInstance, text.c_str(), debugger);
  if (platform) {
    runtimeState.executingPlatform = platform;
    runtimeState.executingWindow = platform->window();
    // A stop signal that came before the window was there.
    if (os::end_asked()) asyncEnd();
    if (run_program(platform, entry, debug) == kStartFailure) runtimeState.startFailed = true;
    runtimeState.executingWindow = 0;
    runtimeState.executingPlatform = nullptr;
    PlatformRuntime::destroy(platform);
  }

  fpu::set_control_word(fpu::kLibraryWord);
  set_hardware_translator(previous);
}
