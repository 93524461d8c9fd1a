#pragma once
#include <cstdint>

#include "base/debugger.h"

// Used when execute is given no debugger: a suspension ends the program, a serious message
// shows the "Error!" box.
class DefaultDebugger final : public Debugger {
 public:
  void debugRun() override {}
  void debugStop() override;
  void debugStmt(int32_t, int32_t) override {}
  void debugEnter(int32_t, int32_t, int32_t) override {}
  void debugLeave() override {}
  void debugLog(const char*) override {}
  void debugMsg(const char* text, bool serious) override;
  void debugReserved(int32_t) override {}
};
