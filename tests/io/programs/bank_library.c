/* A user library for CallDLL on banks: sums the input bytes into the output's first four bytes
   and tells what it was given: 100 per input byte plus the output size, 10000 for no input
   block and 20000 for no output block. */
#include <string.h>

int sum_into(const unsigned char* in, int inSize, unsigned char* out, int outSize) {
  int sum = 0;
  for (int i = 0; i < inSize; ++i) sum += in[i];
  if (out && outSize >= 4) memcpy(out, &sum, sizeof sum);
  return inSize * 100 + outSize + (in ? 0 : 10000) + (out ? 0 : 20000);
}
