/*
 * An auto-reset event built from a mutex, a condition variable and a flag: set raises the flag,
 * and a successful wait lowers it again.
 */
#include "os/process/event.h"

#include <chrono>

namespace os {

void Event::set() {
  {
    std::lock_guard g(lock_);
    signalled_ = true;
  }
  changed_.notify_one();
}

bool Event::wait(uint32_t ms) {
  std::unique_lock g(lock_);
  if (!changed_.wait_for(g, std::chrono::milliseconds(ms), [this] { return signalled_; }))
    return false;
  signalled_ = false;
  return true;
}

}  // namespace os
