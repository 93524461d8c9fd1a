#include "os/process/mmtimer.h"

#include <time.h>

namespace os {

uint32_t time_get_time() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + t.tv_nsec / 1000000);
}

uint32_t timer_min_period() { return 1; }

// The kernel's timers are already millisecond-accurate; the period needs no request.
void time_begin_period(uint32_t) {}
void time_end_period(uint32_t) {}

void sleep_ms(uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

}  // namespace os
