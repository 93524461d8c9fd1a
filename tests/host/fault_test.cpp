#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/entry.h"
#include "host/fault_translator.h"
#include "host/runtime.h"
#include "os/process/faults.h"
#include "platform/platform_runtime.h"
#include "support/test_host.h"

namespace {

// The formatter misreads the asm operand lists.
// clang-format off
void divide_by_zero() {
  asm volatile(
      "xorl %%ecx, %%ecx\n\t"
      "movl $1, %%eax\n\t"
      "cltd\n\t"
      "idivl %%ecx" ::: "eax", "ecx", "edx", "cc");
}

void read_address_zero() {
  int v;
  asm volatile("movl 0, %0" : "=r"(v));
  (void)v;
}

void illegal_instruction() { asm volatile("ud2"); }

void breakpoint() { asm volatile("int3"); }

void single_step() {
  // The trap flag set by the program itself: the trap comes after the next instruction.
  asm volatile("pushfl\n\torl $0x100, (%%esp)\n\tpopfl\n\tnop" ::: "cc", "memory");
}

void privileged_instruction() { asm volatile("hlt"); }

void quotient_overflow() {
  asm volatile(
      "movl $-1, %%ecx\n\t"
      "movl $0x80000000, %%eax\n\t"
      "cltd\n\t"
      "idivl %%ecx" ::: "eax", "ecx", "edx", "cc");
}

// The divisor in memory, as unoptimised code divides by a local.
void quotient_overflow_in_memory() {
  volatile int32_t divisor = -1;
  asm volatile(
      "movl $0x80000000, %%eax\n\t"
      "cltd\n\t"
      "idivl %0" ::"m"(divisor) : "eax", "edx", "cc");
}

void divide_by_zero_in_memory() {
  volatile int32_t divisor = 0;
  asm volatile(
      "movl $7, %%eax\n\t"
      "cltd\n\t"
      "idivl %0" ::"m"(divisor) : "eax", "edx", "cc");
}
// clang-format on

#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}

void runaway_recursion() { recurse(0); }

struct FaultCase {
  ProgramEntry entry;
  const char* message;
};

TEST(HardwareFaults, EndTheProgramWithTheirMessage) {
  const FaultCase cases[] = {
      {divide_by_zero, "Integer divide by zero"},
      {read_address_zero, "Memory access violation"},
      {illegal_instruction, "Illegal instruction"},
      {runaway_recursion, "Stack overflow!"},
  };
  // Twice over, so that a fault leaves nothing behind that breaks the next run.
  for (int round = 0; round < 2; ++round) {
    for (const FaultCase& c : cases) {
      RecordingDebugger dbg;
      runtimeGetRuntime()->execute(c.entry, "", &dbg);
      EXPECT_EQ(dbg.calls, (std::vector<std::string>{"stop", std::string("error: ") + c.message}))
          << c.message << " round " << round;
      EXPECT_EQ(PlatformRuntime::current, nullptr);
      EXPECT_EQ(hardware_translator(), nullptr) << "the translator of before is back";
    }
  }
}

// Codes the table does not list, from traps and faults a program raises by itself.
TEST(HardwareFaults, TrapsAndUnlistedFaultsAreUnknownRuntimeExceptions) {
  const FaultCase cases[] = {
      {breakpoint, "Unknown runtime exception"},
      {single_step, "Unknown runtime exception"},
      {privileged_instruction, "Unknown runtime exception"},
      {quotient_overflow, "Unknown runtime exception"},
      {quotient_overflow_in_memory, "Unknown runtime exception"},
      {divide_by_zero_in_memory, "Integer divide by zero"},
  };
  for (const FaultCase& c : cases) {
    RecordingDebugger dbg;
    runtimeGetRuntime()->execute(c.entry, "", &dbg);
    EXPECT_EQ(dbg.calls, (std::vector<std::string>{"stop", std::string("error: ") + c.message}))
        << c.message;
  }
}

// The divisor of a faulting division, read from the instruction's operand.
TEST(HardwareFaults, TheDivisorTellsAQuotientOverflowFromADivisionByZero) {
  int32_t memory[2] = {-1, 0};
  const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory));
  // EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI
  const uint32_t regs[8] = {0x80000000, 0xFFFFFFFF, 0, at, at - 8, at + 4, 4, 0x10000};
  uint8_t direct[6] = {0xF7, 0x3D};  // idiv [disp32]: memory[0]
  std::memcpy(direct + 2, &at, 4);
  const struct {
    std::vector<uint8_t> code;
    uint32_t expected;
  } cases[] = {
      {{0xF7, 0xF9}, os::EXCEPTION_INT_OVERFLOW},                    // idiv ecx
      {{0xF7, 0xFA}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},              // idiv edx
      {{0xF7, 0xF1}, os::EXCEPTION_INT_OVERFLOW},                    // div ecx
      {{0xF7, 0x3B}, os::EXCEPTION_INT_OVERFLOW},                    // idiv [ebx]
      {{0xF7, 0x7B, 0x04}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},        // idiv [ebx+4]
      {{0xF7, 0x7D, 0xFC}, os::EXCEPTION_INT_OVERFLOW},              // idiv [ebp-4]
      {{0xF7, 0xBD, 0, 0, 0, 0}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},  // idiv [ebp+0] (disp32)
      {{0xF7, 0x7C, 0x24, 0x08}, os::EXCEPTION_INT_OVERFLOW},        // idiv [esp+8]
      {{0xF7, 0x3C, 0x33}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},        // idiv [ebx+esi]
      {{0xF7, 0x7C, 0x73, 0xF8}, os::EXCEPTION_INT_OVERFLOW},        // idiv [ebx+esi*2-8]
      {{direct, direct + 6}, os::EXCEPTION_INT_OVERFLOW},            // idiv [disp32]
      {{0xF6, 0xFE}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},              // idiv dh
      {{0xF6, 0xFD}, os::EXCEPTION_INT_OVERFLOW},                    // idiv ch
      {{0xF6, 0xF9}, os::EXCEPTION_INT_OVERFLOW},                    // idiv cl
      {{0x66, 0xF7, 0xFE}, os::EXCEPTION_INT_OVERFLOW},              // idiv si
      {{0x66, 0xF7, 0xFF}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},        // idiv di: low word 0
      {{0x3E, 0xF7, 0x3B}, os::EXCEPTION_INT_OVERFLOW},              // ds: idiv [ebx]
      {{0x65, 0xF7, 0x3B}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},        // gs: not followed
      {{0xF7, 0xE9}, os::EXCEPTION_INT_DIVIDE_BY_ZERO},              // imul: no division
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::divide_fault_code(c.code.data(), regs), c.expected)
        << std::hex << int(c.code[0]) << " " << int(c.code[1]);
  }
}

void host_handler(int) {}

// The host's own handlers and alternate stack, as a host that calls execute has them.
struct HostSignals {
  HostSignals() {
    struct sigaction sa {};
    sa.sa_handler = host_handler;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &sa, &before[i]);
    stack.resize(64 * 1024);
    stack_t ss{};
    ss.ss_sp = stack.data();
    ss.ss_size = stack.size();
    sigaltstack(&ss, &beforeStack);
  }
  ~HostSignals() {
    for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &before[i], nullptr);
    sigaltstack(&beforeStack, nullptr);
  }
  void expect_back(const char* path) const {
    for (int s : kSignals) {
      struct sigaction now {};
      sigaction(s, nullptr, &now);
      EXPECT_EQ(now.sa_handler, host_handler) << "signal " << s << " after " << path;
    }
    stack_t now{};
    sigaltstack(nullptr, &now);
    EXPECT_EQ(now.ss_sp, stack.data()) << path;
    EXPECT_EQ(now.ss_size, stack.size()) << path;
  }

  static constexpr int kSignals[5] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
  struct sigaction before[5];
  stack_t beforeStack;
  std::vector<char> stack;
};

void returns() {}
void end_command() { throw kvEx{nullptr}; }
void ends_by_command() { Entry<&end_command>::call(); }

TEST(HardwareFaults, ExecutePutsTheHostsHandlersAndStackBack) {
  const HostSignals host;
  const struct {
    const char* path;
    ProgramEntry entry;
  } paths[] = {
      {"a return", returns},
      {"an end", ends_by_command},
      {"a fault", read_address_zero},
      {"a trap", breakpoint},
      {"a stack overflow", runaway_recursion},
  };
  for (const auto& p : paths) {
    RecordingDebugger dbg;
    runtimeGetRuntime()->execute(p.entry, "", &dbg);
    host.expect_back(p.path);
  }
  // And with no debugger, through the default one.
  runtimeGetRuntime()->execute(returns, "", nullptr);
  host.expect_back("a run without a debugger");
}

TEST(HardwareFaults, MessageTable) {
  EXPECT_STREQ(hardware_fault_message(0xC0000005), "Memory access violation");
  EXPECT_STREQ(hardware_fault_message(0xC000001D), "Illegal instruction");
  EXPECT_STREQ(hardware_fault_message(0xC0000094), "Integer divide by zero");
  EXPECT_STREQ(hardware_fault_message(0xC00000FD), "Stack overflow!");
  EXPECT_STREQ(hardware_fault_message(0xC0000095), "Unknown runtime exception");
  EXPECT_STREQ(hardware_fault_message(0), "Unknown runtime exception");
}

}  // namespace
