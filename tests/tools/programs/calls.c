/* A test program: calls into the host, data references, string literals and zeroed data. */
#include <stdint.h>

/* Commands and a data record of the test host, under their link names. */
extern int32_t _ftestadd(int32_t a, int32_t b);
extern float _ftesthalf(float x);
extern void _ftestnote(const char* text);
extern int32_t __testCounter;

int32_t _vzeroed[256];
static int32_t zeroScalar;
int32_t _vsum;
float _vhalf;
const int32_t table[4] = {1, 2, 3, 4};
int32_t* const targets[2] = {&_vsum, &zeroScalar};
const char* const greetings[2] = {"hello", "world"};
const char* _vlast = "unset";

__attribute__((noinline)) static int32_t sum_table(void) {
  int32_t sum = 0;
  for (int i = 0; i < 4; ++i) sum += table[i];
  return sum;
}

void __MAIN(void) {
  int32_t dirty = zeroScalar;
  for (int i = 0; i < 256; ++i) dirty |= _vzeroed[i];
  if (dirty) _ftestnote("zeroed data is not zero");
  *targets[0] = _ftestadd(sum_table(), 32);
  _vhalf = _ftesthalf(3.0f);
  _ftestnote(greetings[0]);
  _ftestnote(greetings[1]);
  _ftestnote("literal");
  _vlast = "done";
  __testCounter += 1;
}
