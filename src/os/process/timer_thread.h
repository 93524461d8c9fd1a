#pragma once
#include <cstddef>
#include <cstdint>
#include <map>

// The periodic multimedia timer: one thread that calls every timer back at absolute deadlines,
// so a late call never shifts the ones after it.
namespace os {

using TimerProc = void (*)(void* context);

// The schedule alone, without clock or thread: times are milliseconds that the caller gives.
class TimerQueue {
 public:
  struct Due {
    uint32_t id;
    TimerProc proc;
    void* context;
  };

  // The first call comes due at now + period. Returns the id, never 0; 0 for a period of 0.
  uint32_t add(uint32_t period, TimerProc proc, void* context, uint64_t now);
  [[nodiscard]] bool remove(uint32_t id);
  // Takes the earliest call due by `now` and moves that timer's deadline one period on; false
  // when nothing is due. A timer that fell behind comes due once for every period it missed.
  bool take_due(uint64_t now, Due& due);
  // The earliest deadline; false when there are no timers.
  bool next_deadline(uint64_t& deadline) const;
  size_t size() const { return timers_.size(); }

 private:
  struct Entry {
    uint64_t deadline;
    uint32_t period;
    TimerProc proc;
    void* context;
  };
  std::map<uint32_t, Entry> timers_;
  uint32_t lastId_ = 0;
};

// Starts a periodic timer on the timer thread (started with the first timer; it sets the
// default x87 control word for itself). Returns its id, 0 when it cannot be made.
[[nodiscard]] uint32_t time_set_event(uint32_t periodMs, TimerProc proc, void* context);
// Stops the timer. When its call is running on the timer thread, waits until that call has
// returned (unless called from that call itself), so nothing the call uses is freed under it.
// False for an id that is not running.
[[nodiscard]] bool time_kill_event(uint32_t id);
// How many timers are running.
size_t timer_event_count();

}  // namespace os
