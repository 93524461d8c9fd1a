#pragma once
#include <cstdint>

// The multimedia timer's clock and period.
namespace os {

// Milliseconds on the monotonic clock, wrapping at 32 bits.
uint32_t time_get_time();
// The smallest period the timer supports, in milliseconds.
uint32_t timer_min_period();
void time_begin_period(uint32_t period);
void time_end_period(uint32_t period);
void sleep_ms(uint32_t ms);

}  // namespace os
