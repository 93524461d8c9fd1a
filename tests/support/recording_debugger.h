/*
 * Records each Debugger callback as one line in `log`, with its integers in decimal. For example,
 * debugStmt(3, 7) adds "stmt 3 7", and debugMsg with `serious` true adds "error " followed by the
 * text.
 */
#pragma once
#include <string>
#include <vector>

#include "host/debugger.h"

// A host's debugger that writes down every call, in order, as one line each.
class RecordingDebugger final : public Debugger {
 public:
  void debugRun() override { log.push_back("run"); }
  void debugStop() override { log.push_back("stop"); }
  void debugStmt(int32_t a, int32_t b) override {
    log.push_back("stmt " + std::to_string(a) + " " + std::to_string(b));
  }
  void debugEnter(int32_t a, int32_t b, int32_t c) override {
    log.push_back("enter " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  void debugLeave() override { log.push_back("leave"); }
  void debugLog(const char* text) override { log.push_back(std::string("log ") + text); }
  void debugMsg(const char* text, bool serious) override {
    log.push_back(std::string(serious ? "error " : "info ") + text);
  }
  // Only the call is noted; its value is dropped.
  void debugReserved(int32_t) override { log.push_back("reserved"); }

  std::vector<std::string> log;
};
