/*
 * Runs periodic callbacks on one thread, started lazily. TimerQueue keeps absolute deadlines in a
 * map keyed by id. TimerThread guards that queue with a mutex, sleeps until the earliest deadline
 * or a change, and calls each due callback with the lock released. running_ records the id whose
 * call is in progress, so that kill can wait for it to return. The public functions all reach a
 * single static TimerThread, whose destructor at exit asks the thread to quit and joins it.
 */
#include "os/process/timer_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/process/end_requests.h"
#include "os/process/threads.h"

namespace os {

uint32_t TimerQueue::add(uint32_t period, TimerProc proc, void* context, uint64_t now) {
  if (period == 0) return 0;
  do {
    ++lastId_;
  } while (lastId_ == 0 || timers_.count(lastId_));
  timers_[lastId_] = Entry{now + period, period, proc, context};
  return lastId_;
}

bool TimerQueue::remove(uint32_t id) { return timers_.erase(id) != 0; }

bool TimerQueue::take_due(uint64_t now, Due& due) {
  auto earliest = timers_.end();
  // Ties keep the lowest id, since the map iterates in id order and only a strictly earlier
  // deadline replaces the pick.
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.deadline <= now &&
        (earliest == timers_.end() || it->second.deadline < earliest->second.deadline))
      earliest = it;
  if (earliest == timers_.end()) return false;
  Entry& e = earliest->second;
  // Stepping from the old deadline rather than from now keeps the phase. With period 10, deadline
  // 100 and now 135, calls come due for 100, 110, 120 and 130 in turn, and then the timer waits
  // for 140.
  e.deadline += e.period;
  due = Due{earliest->first, e.proc, e.context};
  return true;
}

bool TimerQueue::next_deadline(uint64_t& deadline) const {
  if (timers_.empty()) return false;
  deadline = UINT64_MAX;
  for (const auto& [id, e] : timers_)
    if (e.deadline < deadline) deadline = e.deadline;
  return true;
}

namespace {

using Clock = std::chrono::steady_clock;

// Deadlines are milliseconds on the steady clock's own epoch, so run can turn them back into a
// time point of the same clock.
uint64_t now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

// The one timer thread of the process. Calls run outside the lock, so a call may be long
// without holding up the program's start or stop of timers; `running` tells a kill to wait.
class TimerThread {
 public:
  ~TimerThread() {
    {
      std::lock_guard g(lock_);
      quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  uint32_t start(uint32_t period, TimerProc proc, void* context) {
    std::lock_guard g(lock_);
    // The thread is made under the lock on the first timer. When it cannot start, no timer is
    // added and 0 is returned.
    if (!thread_.joinable()) {
      try {
        thread_ = start_thread("korvo-timer", [this] { run_thread_body([this] { run(); }); });
      } catch (const std::system_error&) {
        return 0;
      }
    }
    const uint32_t id = queue_.add(period, proc, context, now_ms());
    changed_.notify_all();
    return id;
  }

  bool kill(uint32_t id) {
    std::unique_lock g(lock_);
    if (!queue_.remove(id)) return false;
    // The entry is already gone, so the thread cannot pick it again. Waiting on the timer thread
    // itself would deadlock, since its own call can never finish while it waits.
    if (std::this_thread::get_id() != thread_.get_id())
      finished_.wait(g, [&] { return running_ != id; });
    return true;
  }

  size_t count() {
    std::lock_guard g(lock_);
    return queue_.size();
  }

 private:
  void run() {
    std::unique_lock g(lock_);
    while (!quit_) {
      TimerQueue::Due due;
      if (queue_.take_due(now_ms(), due)) {
        // Published before unlocking, so a kill arriving during the call sees this id and waits on
        // finished_.
        running_ = due.id;
        g.unlock();
        // The call's own failure ends only that call: the timer thread still serves the others.
        run_thread_body([&due] { due.proc(due.context); });
        g.lock();
        running_ = 0;
        finished_.notify_all();
        continue;
      }
      uint64_t deadline;
      // Sleeps until the earliest deadline, or until start or the destructor notifies changed_; a
      // waking without a due timer simply loops.
      if (queue_.next_deadline(deadline))
        changed_.wait_until(g, Clock::time_point(std::chrono::milliseconds(deadline)));
      else
        changed_.wait(g);
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable finished_;
  TimerQueue queue_;
  uint32_t running_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

TimerThread& timer_thread() {
  static TimerThread t;
  return t;
}

}  // namespace

uint32_t time_set_event(uint32_t periodMs, TimerProc proc, void* context) {
  if (periodMs == 0 || proc == nullptr) return 0;
  return timer_thread().start(periodMs, proc, context);
}

bool time_kill_event(uint32_t id) { return timer_thread().kill(id); }

size_t timer_event_count() { return timer_thread().count(); }

}  // namespace os
