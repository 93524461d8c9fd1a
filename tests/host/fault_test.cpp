#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fault_translator.h"
#include "host/runtime.h"
#include "os/faults.h"
#include "platform/platform_runtime.h"
#include "support/test_host.h"

namespace {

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

TEST(HardwareFaults, MessageTable) {
  EXPECT_STREQ(hardware_fault_message(0xC0000005), "Memory access violation");
  EXPECT_STREQ(hardware_fault_message(0xC000001D), "Illegal instruction");
  EXPECT_STREQ(hardware_fault_message(0xC0000094), "Integer divide by zero");
  EXPECT_STREQ(hardware_fault_message(0xC00000FD), "Stack overflow!");
  EXPECT_STREQ(hardware_fault_message(0xC0000095), "Unknown runtime exception");
  EXPECT_STREQ(hardware_fault_message(0), "Unknown runtime exception");
}

}  // namespace
