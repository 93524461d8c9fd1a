#include "os/process/faults.h"

#include <signal.h>
#include <sys/ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace os {
namespace {

thread_local FaultJump threadJump = nullptr;
thread_local void* threadAltStack = nullptr;
thread_local stack_t threadOldAltStack{};

constexpr size_t kAltStackSize = 64 * 1024;
// A fault this close to the stack pointer is the stack running out.
constexpr uintptr_t kStackReach = 64 * 1024;

// Every synchronous fault or trap that a program's own instructions can raise.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The handlers found when the first route began; the routed thread count guards them.
std::mutex handlersLock;
int routedThreads = 0;
struct sigaction hostActions[kSignalCount];

int signal_index(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

void general_registers(const ucontext_t* uc, uint32_t regs[8]) {
  const greg_t* g = uc->uc_mcontext.gregs;
  const int order[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX, REG_UESP, REG_EBP, REG_ESI, REG_EDI};
  for (int i = 0; i < 8; ++i) regs[i] = static_cast<uint32_t>(g[order[i]]);
}

uint32_t code_for(int sig, const siginfo_t* info, const void* context) {
  auto* uc = static_cast<const ucontext_t*>(context);
  switch (sig) {
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP: return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    case SIGFPE: {
      // Linux reports the quotient overflow of a division as the divide fault it shares a
      // vector with; only the divisor tells them apart.
      if (info->si_code != FPE_INTDIV) return EXCEPTION_INT_OVERFLOW;
      uint32_t regs[8];
      general_registers(uc, regs);
      const auto* ip = reinterpret_cast<const uint8_t*>(uc->uc_mcontext.gregs[REG_EIP]);
      return divide_fault_code(ip, regs);
    }
    default: {
      // A fault without an address is no memory access: a privileged instruction (hlt, cli,
      // in, out, ...) or another protection trap of the instruction itself.
      if (sig == SIGSEGV && info->si_code == SI_KERNEL) return EXCEPTION_PRIV_INSTRUCTION;
      uintptr_t sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_UESP]);
      uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
      uintptr_t distance = addr > sp ? addr - sp : sp - addr;
      return distance <= kStackReach ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    }
  }
}

// A fault on a thread that is not routed goes where it would have gone without the runtime.
void pass_on(int sig, siginfo_t* info, void* context) {
  const int i = signal_index(sig);
  const struct sigaction host = hostActions[i];
  if ((host.sa_flags & SA_SIGINFO) != 0 && host.sa_sigaction != nullptr) {
    host.sa_sigaction(sig, info, context);
    return;
  }
  if (host.sa_handler != SIG_DFL && host.sa_handler != SIG_IGN) {
    host.sa_handler(sig);
    return;
  }
  // Default or ignored: a fault reruns its instruction and meets that disposition; a trap has
  // already passed its instruction, so it is raised again.
  signal(sig, host.sa_handler);
  if (sig == SIGTRAP) raise(sig);
}

void on_fault(int sig, siginfo_t* info, void* context) {
  FaultJump jump = threadJump;
  if (jump == nullptr) {
    pass_on(sig, info, context);
    return;
  }
  jump(code_for(sig, info, context));
}

void begin_route() {
  threadAltStack = std::malloc(kAltStackSize);
  stack_t ss{};
  ss.ss_sp = threadAltStack;
  ss.ss_size = kAltStackSize;
  sigaltstack(&ss, &threadOldAltStack);

  const std::lock_guard<std::mutex> lock(handlersLock);
  if (routedThreads++ > 0) return;
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &hostActions[i]);
}

void end_route() {
  {
    const std::lock_guard<std::mutex> lock(handlersLock);
    if (--routedThreads == 0)
      for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &hostActions[i], nullptr);
  }
  // Called off the alternate stack: the jump out of the handler has left it.
  sigaltstack(&threadOldAltStack, nullptr);
  std::free(threadAltStack);
  threadAltStack = nullptr;
}

// The value of the ModRM operand of `width` bytes at `p` (32-bit addressing).
uint32_t operand_value(const uint8_t* p, const uint32_t regs[8], int width) {
  const int mod = p[0] >> 6, rm = p[0] & 7;
  ++p;
  if (mod == 3) {
    if (width == 1) {
      // AL, CL, DL, BL, then AH, CH, DH, BH.
      return (regs[rm & 3] >> (rm < 4 ? 0 : 8)) & 0xFF;
    }
    return width == 2 ? regs[rm] & 0xFFFF : regs[rm];
  }
  uint32_t address = 0;
  int base = rm;
  if (rm == 4) {
    const int scale = p[0] >> 6, index = (p[0] >> 3) & 7;
    base = p[0] & 7;
    ++p;
    if (index != 4) address += regs[index] << scale;
  }
  if (base == 5 && mod == 0) {
    uint32_t disp;
    std::memcpy(&disp, p, 4);
    address += disp;
  } else {
    address += regs[base];
    if (mod == 1) address += static_cast<uint32_t>(static_cast<int8_t>(p[0]));
    if (mod == 2) {
      uint32_t disp;
      std::memcpy(&disp, p, 4);
      address += disp;
    }
  }
  // The processor has just read this operand: it is there to read.
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
              static_cast<size_t>(width));
  return value;
}

}  // namespace

uint32_t divide_fault_code(const uint8_t* ip, const uint32_t regs[8]) {
  int width = 4;
  for (;; ++ip) {
    const uint8_t b = *ip;
    if (b == 0x66) {
      width = 2;
    } else if (b == 0x64 || b == 0x65 || b == 0x67) {
      return EXCEPTION_INT_DIVIDE_BY_ZERO;  // a segment base or 16-bit address: not followed
    } else if (b != 0x26 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0xF0 && b != 0xF2 &&
               b != 0xF3) {
      break;
    }
  }
  if (ip[0] != 0xF6 && ip[0] != 0xF7) return EXCEPTION_INT_DIVIDE_BY_ZERO;
  if (ip[0] == 0xF6) width = 1;
  const int operation = (ip[1] >> 3) & 7;
  if (operation != 6 && operation != 7) return EXCEPTION_INT_DIVIDE_BY_ZERO;
  return operand_value(ip + 1, regs, width) != 0 ? EXCEPTION_INT_OVERFLOW
                                                 : EXCEPTION_INT_DIVIDE_BY_ZERO;
}

FaultJump route_faults(FaultJump jump) {
  FaultJump previous = threadJump;
  if (previous == nullptr && jump != nullptr) begin_route();
  threadJump = jump;
  if (previous != nullptr && jump == nullptr) end_route();
  return previous;
}

}  // namespace os
