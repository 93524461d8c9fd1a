#include "base/kv_ex.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"

uint8_t debugFlag = 0;
PlatformRuntime* runtimePlatform = nullptr;

void raise_runtime_error(const char* message) {
  // The run state outlives its run: only a platform runtime that still exists takes the report.
  if (message && runtimePlatform && runtimePlatform == PlatformRuntime::current)
    runtimePlatform->debugError(message);
  throw kvEx{message};
}
