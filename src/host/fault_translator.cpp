/*
 * Maps processor exception codes to runtime error texts and raises the matching runtime error. The
 * installed translator is kept per thread, so setting it on one thread leaves every other thread's
 * unchanged.
 */
#include "host/fault_translator.h"

#include "base/kv_ex.h"
#include "os/process/interface.h"

namespace {
thread_local HardwareTranslator threadTranslator = nullptr;
}

const char* hardware_fault_message(uint32_t code) {
  switch (code) {
    case os::EXCEPTION_ACCESS_VIOLATION: return "Memory access violation";
    case os::EXCEPTION_ILLEGAL_INSTRUCTION: return "Illegal instruction";
    case os::EXCEPTION_INT_DIVIDE_BY_ZERO: return "Integer divide by zero";
    case os::EXCEPTION_STACK_OVERFLOW: return "Stack overflow!";
    // Any other code, including other processor faults, gets this text.
    default: return "Unknown runtime exception";
  }
}

void translate_hardware_exception(uint32_t code) {
  raise_runtime_error(hardware_fault_message(code));
}

HardwareTranslator set_hardware_translator(HardwareTranslator translator) {
  HardwareTranslator previous = threadTranslator;
  threadTranslator = translator;
  return previous;
}

HardwareTranslator hardware_translator() { return threadTranslator; }
