#include "host/runtime.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "core/conversions.h"
#include "core/memory_debug.h"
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

void* moduleInstance = nullptr;
std::map<const char*, uint32_t, ByAddress> symbolCollection;
std::map<const char*, uint32_t, ByAddress>::const_iterator symbolCursor;
PlatformRuntime* executingPlatform = nullptr;
// The requests of other threads go to the window by handle: a handle outlives its window, and
// a request that comes too late finds no window and does nothing.
std::atomic<os::HWND> executingWindow{0};

void collect_symbol(const char* name, uint32_t address) { symbolCollection[name] = address; }

Runtime theRuntime;
bool startFailed = false;

}  // namespace

extern "C" Runtime* runtimeGetRuntime() { return &theRuntime; }

bool runtime_start_failed() { return startFailed; }

int32_t Runtime::version() { return 178; }

const char* Runtime::nextSymbol() {
  if (symbolCollection.empty()) {
    link_all_modules(collect_symbol);
    symbolCursor = symbolCollection.begin();
  }
  if (symbolCursor == symbolCollection.end()) {
    symbolCollection.clear();
    return nullptr;
  }
  return (symbolCursor++)->first;
}

int32_t Runtime::symbolValue(const char* name) {
  auto it = symbolCollection.find(name);
  return it == symbolCollection.end() ? -1 : static_cast<int32_t>(it->second);
}

void Runtime::startup(void* instance) { moduleInstance = instance; }

void Runtime::shutdown() {
  memory_debug_hook(false);
  symbolCollection.clear();
}

void Runtime::asyncStop() {
  if (os::HWND w = executingWindow.load()) os::post_message(w, kStopRequest, 0, 0);
}
void Runtime::asyncRun() {
  if (os::HWND w = executingWindow.load()) os::post_message(w, kRunRequest, 0, 0);
}
void Runtime::asyncEnd() {
  if (os::HWND w = executingWindow.load()) os::post_message(w, kEndRequest, 0, 0);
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
  if (PlatformRuntime* platform = PlatformRuntime::create(moduleInstance, text.c_str(), debugger)) {
    executingPlatform = platform;
    executingWindow = platform->window();
    // A stop signal that came before the window was there.
    if (os::end_asked()) asyncEnd();
    if (run_program(platform, entry, debug) == kStartFailure) startFailed = true;
    executingWindow = 0;
    executingPlatform = nullptr;
    PlatformRuntime::destroy(platform);
  }

  fpu::set_control_word(fpu::kLibraryWord);
  set_hardware_translator(previous);
}
