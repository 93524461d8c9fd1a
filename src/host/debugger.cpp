/*
 * Stopping raises a runtime error without a message; only serious messages reach a topmost
 * "Error!" box.
 */
#include "host/debugger.h"

#include "base/kv_ex.h"
#include "os/window/interface.h"

void DefaultDebugger::debugStop() { raise_runtime_error(nullptr); }

void DefaultDebugger::debugMsg(const char* text, bool serious) {
  if (!serious) return;
  os::message_box(0, text, "Error!", os::MB_OK | os::MB_TOPMOST | os::MB_SETFOREGROUND);
}
