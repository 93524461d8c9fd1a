/*
 * Sends processor faults on a thread to that thread's jump function. route_faults stores the
 * function in thread-local state, gives the thread an alternate signal stack, and installs one
 * process-wide handler for four signals. on_fault turns the signal into an exception code and
 * calls the jump function.
 */
#include "os/faults.h"

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace os {
namespace {

thread_local FaultJump threadJump = nullptr;
thread_local void* threadAltStack = nullptr;

constexpr size_t kAltStackSize = 64 * 1024;
// A fault this close to the stack pointer is the stack running out.
constexpr uintptr_t kStackReach = 64 * 1024;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

uint32_t code_for(int sig, const siginfo_t* info, const void* context) {
  switch (sig) {
    case SIGILL:
      return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      return info->si_code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_INT_OVERFLOW;
    default: {
      auto* uc = static_cast<const ucontext_t*>(context);
      // A fault address within 64 KiB of the saved stack pointer, on either side, counts as stack
      // overflow. For example, sp 0x18000 and addr 0x8000 are 0x10000 (65536) apart, which is not
      // more than kStackReach.
      uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
      uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
      uintptr_t distance = addr > sp ? addr - sp : sp - addr;
      return distance <= kStackReach ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    }
  }
}

void on_fault(int sig, siginfo_t* info, void* context) {
  FaultJump jump = threadJump;
  if (jump == nullptr) {
    // Not a routed thread: let the fault take its usual course when the instruction reruns.
    signal(sig, SIG_DFL);
    return;
  }
  jump(code_for(sig, info, context));
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    // SA_NODEFER keeps the signal unblocked, since the jump leaves the handler without returning
    // and a later fault must still arrive.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaction(s, &sa, nullptr);
  });
}

}  // namespace

FaultJump route_faults(FaultJump jump) {
  FaultJump previous = threadJump;
  // The stack is made only once per thread and is kept when the route is later cleared.
  if (jump != nullptr && threadAltStack == nullptr) {
    threadAltStack = std::malloc(kAltStackSize);
    stack_t ss{};
    ss.ss_sp = threadAltStack;
    ss.ss_size = kAltStackSize;
    sigaltstack(&ss, nullptr);
  }
  if (jump != nullptr) install_handlers();
  threadJump = jump;
  return previous;
}

}  // namespace os
