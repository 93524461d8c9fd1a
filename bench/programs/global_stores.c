/* Stores into a global of the program, as a game's loop counters and scores are written. */
#include <stdint.h>

volatile int32_t _vcounter;

void __MAIN(void) {
  for (int32_t i = 0; i < 1000; ++i) _vcounter = i;
}
