/*
 * Hands out fresh numbers up to `last_`, then given-back ones oldest first after `rest_`; resume
 * rebuilds both from a list of used numbers.
 */
#include "os/dplay/dplay_ids.h"

#include <algorithm>

namespace os {

std::optional<uint16_t> IdPool::take(Clock::time_point now) {
  if (next_ <= last_) return static_cast<uint16_t>(next_++);
  if (given_.empty() || now - given_.front().since < rest_) return std::nullopt;
  const uint16_t n = given_.front().number;
  given_.pop_front();
  return n;
}

void IdPool::give_back(uint16_t number, Clock::time_point now) {
  // Zero and never-issued numbers are dropped.
  if (number != 0 && number < next_) given_.push_back({number, now});
}

void IdPool::resume(const std::vector<uint16_t>& used, uint16_t highest, Clock::time_point now) {
  given_.clear();
  // Capped at `last_`: highest 300 with last 255 gives next_ 256.
  next_ = std::min<uint32_t>(highest, last_) + 1u;
  for (uint32_t n = 1; n < next_; ++n)
    if (std::find(used.begin(), used.end(), n) == used.end())
      given_.push_back({static_cast<uint16_t>(n), now});
}

}  // namespace os
