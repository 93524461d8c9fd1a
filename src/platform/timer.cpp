// PlatformRuntime: the program timers, from their creation to their ticks and waits.
#include "platform/timer.h"

#include <memory>

#include "os/process/interface.h"
#include "platform/platform_runtime.h"

Timer::Timer(PlatformRuntime* runtime, uint32_t period) : owner(runtime) {
  // Started only once every field a tick touches exists.
  timerId = os::time_set_event(period, timer_proc, this);
}

Timer::~Timer() {
  if (timerId != 0) (void)os::time_kill_event(timerId);  // ours, running
}

void timer_proc(void* context) {
  Timer* timer = static_cast<Timer*>(context);
  timer->ticks.fetch_add(1, std::memory_order_release);
  timer->event.set();
}

int32_t Timer::wait() {
  // A tick that lands between the event's release and the read below is counted by this wait,
  // and its signal then wakes the next one: a wake that finds no new tick waits on.
  uint32_t now;
  do {
    while (!event.wait(1000)) {
    }
    now = ticks.load(std::memory_order_acquire);
  } while (now == lastTicks);
  const uint32_t periods = now - lastTicks;
  lastTicks = now;
  return static_cast<int32_t>(periods);
}

Timer* PlatformRuntime::createTimer(int32_t rate) {
  // A rate outside these bounds gives no whole period of at least 1 ms: a timer that would
  // never tick, and a wait on it that would never return.
  if (rate < 1 || rate > 1000) return nullptr;
  auto timer = std::make_unique<Timer>(this, static_cast<uint32_t>(1000 / rate));
  if (timer->timerId == 0) return nullptr;
  return liveTimers_.add(std::move(timer));
}

void PlatformRuntime::freeTimer(Timer* handle) { liveTimers_.take(handle); }

void PlatformRuntime::freeLiveTimers() { liveTimers_.clear(); }
