#include "host/kv_ex.h"
#include "host/run_state.h"
#include "platform/platform_runtime.h"

uint8_t debugFlag = 0;
PlatformRuntime* runtimePlatform = nullptr;

void raise_runtime_error(const char* message) {
  if (message && runtimePlatform) runtimePlatform->debugError(message);
  throw kvEx{message};
}
