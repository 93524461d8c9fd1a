#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace os {

// An auto-reset event: a set stays until one wait takes it, and however many sets come before
// that wait, it takes one.
class Event {
 public:
  void set();
  // True when the event was set within `ms` milliseconds (it is then reset), false otherwise.
  [[nodiscard]] bool wait(uint32_t ms);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace os
