/*
 * Each test calls an entry wrapper, Entry<&f>::call, through conv_call with raw 32-bit arguments,
 * then checks the registers, stack pointer, x87 status word and float result that the tests read
 * from the conv_ globals. The entries keep values in a 16-byte-aligned local and record its
 * alignment in localAlignment. expect_registers_kept then checks that ebx, esi, edi and ebp are
 * kept, that the caller pops the arguments, and that the stack was realigned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/entry.h"

extern "C" {
void conv_call(void* fn, const uint32_t* args, int32_t nargs);
extern uint32_t conv_eax, conv_ebx, conv_esi, conv_edi, conv_ebp, conv_esp_before, conv_esp_after;
extern float conv_f;
extern uint16_t conv_sw_before, conv_sw_after;
}

namespace {

uint32_t localAlignment;
int32_t seen[3];

// Entries that do real work with the registers compiled code keeps, and with an aligned local.
void void_entry(int32_t a) {
  alignas(16) volatile int32_t local[4] = {a, a, a, a};
  // Only the low four bits of the address are kept, so 0 means the local sits on a 16-byte
  // boundary.
  localAlignment = reinterpret_cast<uintptr_t>(&local[0]) & 15;
  seen[0] = local[3];
}
int32_t int_entry(int32_t a, int32_t b) {
  alignas(16) volatile int32_t local[4] = {a, b, 0, 0};
  localAlignment = reinterpret_cast<uintptr_t>(&local[0]) & 15;
  int32_t s = 0;
  for (int i = 0; i < 1000; ++i) s += local[i & 1] * i;
  return s;
}
float float_entry(float x, int32_t n) {
  alignas(16) volatile double local[2] = {x, 0};
  localAlignment = reinterpret_cast<uintptr_t>(&local[0]) & 15;
  float r = 0;
  for (int i = 0; i < n; ++i) r += static_cast<float>(local[0]);
  return r;
}

// Bits 11 to 13 of the x87 status word hold the stack-top index, which each push lowers by one
// modulo 8.
int top(uint16_t status) { return (status >> 11) & 7; }

void expect_registers_kept() {
  EXPECT_EQ(conv_ebx, 0x11111111u);
  EXPECT_EQ(conv_esi, 0x22222222u);
  EXPECT_EQ(conv_edi, 0x33333333u);
  EXPECT_EQ(conv_ebp, 0x44444444u);
  EXPECT_EQ(conv_esp_after, conv_esp_before) << "the caller pops the arguments";
  EXPECT_EQ(conv_esp_before & 15, 4u) << "the caller's stack was misaligned by 4";
  EXPECT_EQ(localAlignment, 0u) << "the entry realigned the stack";
}

TEST(CallingConvention, VoidEntry) {
  const uint32_t args[] = {7};
  conv_call(reinterpret_cast<void*>(&Entry<&void_entry>::call), args, 1);
  expect_registers_kept();
  EXPECT_EQ(seen[0], 7);
  EXPECT_EQ(top(conv_sw_after), top(conv_sw_before)) << "x87 stack left empty";
}

TEST(CallingConvention, IntEntry) {
  const uint32_t args[] = {3, static_cast<uint32_t>(-2)};
  conv_call(reinterpret_cast<void*>(&Entry<&int_entry>::call), args, 2);
  expect_registers_kept();
  // Even i add 3*i, 249500 in all, and odd i add -2*i, -500000 in all.
  EXPECT_EQ(static_cast<int32_t>(conv_eax), 3 * 249500 - 2 * 250000);
  EXPECT_EQ(top(conv_sw_after), top(conv_sw_before));
}

TEST(CallingConvention, FloatEntryLeavesOneValue) {
  float x = 1.5f;
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const uint32_t args[] = {bits, 4};
  conv_call(reinterpret_cast<void*>(&Entry<&float_entry>::call), args, 2);
  expect_registers_kept();
  // One push moves the top from, for example, 0 to 7, which is (0 + 7) & 7.
  EXPECT_EQ(top(conv_sw_after), (top(conv_sw_before) + 7) & 7) << "exactly one value pushed";
  EXPECT_EQ(conv_f, 6.0f);
}

}  // namespace
