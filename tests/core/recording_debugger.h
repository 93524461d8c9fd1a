/*
 * A Debugger that ignores run, stop, statement and scope events and keeps each logged text and
 * each message, filed as an error or an info by its serious flag.
 */
#pragma once
#include <string>
#include <vector>

#include "host/debugger.h"

// An outside host's debugger that keeps what it is told.
class RecordingDebugger final : public Debugger {
 public:
  void debugRun() override {}
  void debugStop() override {}
  void debugStmt(int32_t, int32_t) override {}
  void debugEnter(int32_t, int32_t, int32_t) override {}
  void debugLeave() override {}
  void debugLog(const char* text) override { logs.emplace_back(text); }
  void debugMsg(const char* text, bool serious) override {
    (serious ? errors : infos).emplace_back(text);
  }
  void debugReserved(int32_t) override {}

  std::vector<std::string> logs, infos, errors;
};
