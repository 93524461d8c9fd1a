#pragma once
#include <atomic>
#include <cstdint>

#include "os/process/interface.h"

class PlatformRuntime;

// One program timer: ticks counted on the timer thread, taken by the program's waits.
class Timer {
 public:
  // Starts ticking every `period` milliseconds; `timerId` stays 0 when it cannot.
  Timer(PlatformRuntime* owner, uint32_t period);
  // Stops the ticks, waiting for one in flight, before anything is freed.
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Blocks until a tick has come since the previous wait, without pumping; returns the number
  // of periods counted since then (since the creation for the first wait).
  int32_t wait();

  PlatformRuntime* owner;
  os::Event event;
  uint32_t timerId = 0;
  std::atomic<uint32_t> ticks{0};  // written by the timer thread only
  uint32_t lastTicks = 0;
};

// The timer thread's call, once per period.
void timer_proc(void* timer);
