#pragma once
#include <cstdint>

#include "base/debugger.h"

using ProgramEntry = void (*)();

// The exported interface through which a host drives the runtime. Slot order is part of the
// interface; no data members, no virtual destructor.
class Runtime {
 public:
  virtual int32_t version();
  virtual const char* nextSymbol();
  virtual int32_t symbolValue(const char* name);
  virtual void startup(void* instance);
  virtual void shutdown();
  virtual void asyncStop();
  virtual void asyncRun();
  virtual void asyncEnd();
  virtual void checkMemory(void* streamBuffer);
  virtual void execute(ProgramEntry entry, const char* arguments, Debugger* debugger);
};

extern "C" Runtime* runtimeGetRuntime();

// Whether the last execute could not start the program (a module's creation failed).
bool runtime_start_failed();
