#include "base/entry.h"

namespace {
thread_local Recovery* armed = nullptr;
}  // namespace

Recovery*& armed_recovery() { return armed; }

bool runner_armed() { return armed != nullptr; }

void escape_to_runner(const char* message) {
  Recovery* r = armed;
  r->message = message;
  siglongjmp(r->jump, kEscaped);
}

void escape_out_of_memory() {
  const char* message;
  try {
    raise_runtime_error("Out of memory");
  } catch (const kvEx& e) {
    // The report itself may end the program quietly (the default debugger's stop).
    message = e.message;
  }
  escape_to_runner(message);
}
