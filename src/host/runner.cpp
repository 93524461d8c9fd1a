#include "host/runner.h"

#include "base/entry.h"
#include "host/fault_translator.h"
#include "base/fpu.h"
#include "base/kv_ex.h"
#include "base/run_state.h"
#include "os/process/interface.h"
#include "platform/platform_runtime.h"
#include "platform/pump.h"

namespace {

// The runner's recovery point and the fault route it replaced.
struct ProgramRecovery : Recovery {
  os::FaultJump outerRoute;
};

[[noreturn]] void fault_jump(uint32_t code) {
  Recovery* r = armed_recovery();
  r->faultCode = code;
  siglongjmp(r->jump, kFaulted);
}

// Nothing with a destructor lives in this frame: the jumps land here.
__attribute__((noinline)) int enter_program(ProgramEntry entry, ProgramRecovery* r) {
  r->outer = armed_recovery();
  const int outcome = sigsetjmp(r->jump, 1);
  if (outcome == kReturned) {
    armed_recovery() = r;
    r->outerRoute = os::route_faults(hardware_translator() ? fault_jump : nullptr);
    entry();
  }
  os::route_faults(r->outerRoute);
  armed_recovery() = r->outer;
  if (outcome != kReturned) {
    // Compiled code may have left values on the x87 stack when it was cut short.
    const uint16_t cw = fpu::control_word();
    asm volatile("fninit");
    fpu::set_control_word(cw);
  }
  return outcome;
}

}  // namespace

const char kStartFailure[] = "Unable to start program";

const char* run_program(PlatformRuntime* platform, ProgramEntry entry, uint8_t debug,
                        std::span<const CommandModule> modules) {
  debugFlag = debug;
  runtimePlatform = platform;
  if (!create_all_modules(modules)) return kStartFailure;

  const char* result = nullptr;
  try {
    pump_or_end();
    ProgramRecovery r{};
    switch (enter_program(entry, &r)) {
      case kEscaped: throw kvEx{r.message};
      case kFaulted:
        // The report happens here, off the signal handler.
        if (HardwareTranslator t = hardware_translator()) t(r.faultCode);
        translate_hardware_exception(r.faultCode);
      default: break;
    }
    platform->debugInfo("Program has ended");
  } catch (const kvEx& e) {
    result = e.message;
  }
  // The program is left: an end request from outside gives the orderly end its own time now.
  os::note_program_left();
  destroy_all_modules(modules);
  return result;
}
