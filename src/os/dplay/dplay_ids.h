#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace os {

// Numbers 1 to `last` for machines or players: never-used numbers first, then those given back,
// oldest first and only once they have rested a while, so that a late message for one that left
// does not reach the next one to get its number. Joining and leaving over and over never uses
// the numbers up.
class IdPool {
 public:
  using Clock = std::chrono::steady_clock;

  IdPool(uint16_t last, Clock::duration rest) : last_(last), rest_(rest) {}

  std::optional<uint16_t> take(Clock::time_point now);
  void give_back(uint16_t number, Clock::time_point now);
  // Starts over where another pool left off: `used` are taken, and every other number up to
  // `highest` counts as given back now.
  void resume(const std::vector<uint16_t>& used, uint16_t highest, Clock::time_point now);

 private:
  struct Rested {
    uint16_t number;
    Clock::time_point since;
  };
  uint16_t last_;
  Clock::duration rest_;
  uint32_t next_ = 1;  // the lowest never used
  std::deque<Rested> given_;
};

}  // namespace os
