#pragma once
#include <cstdint>

// The interface a host hands to execute. Slot order is part of the interface; no virtual
// destructor, which would add slots.
class Debugger {
 public:
  virtual void debugRun() = 0;
  virtual void debugStop() = 0;
  virtual void debugStmt(int32_t a, int32_t b) = 0;
  virtual void debugEnter(int32_t a, int32_t b, int32_t c) = 0;
  virtual void debugLeave() = 0;
  virtual void debugLog(const char* text) = 0;
  virtual void debugMsg(const char* text, bool serious) = 0;
  virtual void debugReserved(int32_t value) = 0;

 protected:
  ~Debugger() = default;
};
