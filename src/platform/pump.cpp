/*
 * Throws the runtime's exception with a null message once the run's pump reports that the program
 * must end.
 */
#include "platform/pump.h"

#include "base/kv_ex.h"
#include "base/run_state.h"
#include "platform/platform_runtime.h"

void pump_or_end() {
  if (!runtimePlatform->idle()) throw kvEx{nullptr};
}
