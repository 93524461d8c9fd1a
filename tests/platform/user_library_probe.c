/* A user library as programs call them: four 32-bit arguments (in pointer, in size, out
   pointer, out size) and an int result, in both calling conventions. */
#include <stdint.h>
#include <stdlib.h>

/* cdecl: writes the input reversed into the output; returns the bytes written. */
int reverse_bytes(const unsigned char* in, int inSize, unsigned char* out, int outSize) {
  int n = inSize < outSize ? inSize : outSize;
  for (int i = 0; i < n; ++i) out[i] = in[inSize - 1 - i];
  return n;
}

/* stdcall: removes its own arguments. Returns the address its first argument lies at (the stack
   pointer at the call) and leaves the x87 control word changed, as a library built for other
   defaults may. */
__attribute__((stdcall, noinline)) int stack_probe(void* in, int inSize, void* out, int outSize) {
  unsigned short word = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(word));
  return (int)(intptr_t)&in;
}

/* Tells the tests that the library has been unloaded. */
__attribute__((destructor)) static void unloaded(void) { setenv("USER_PROBE_UNLOADED", "1", 1); }
