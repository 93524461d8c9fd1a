/*
 * Holds the run-wide debug flag and platform pointer, and passes each reported runtime error to
 * the installed report before throwing.
 */
#include "base/run_state.h"

#include "base/kv_ex.h"

uint8_t debugFlag = 0;
PlatformRuntime* runtimePlatform = nullptr;

namespace {
ErrorReport errorReport = nullptr;
}  // namespace

void set_error_report(ErrorReport report) { errorReport = report; }

void raise_runtime_error(const char* message) {
  if (message && errorReport) errorReport(message);
  throw kvEx{message};
}
