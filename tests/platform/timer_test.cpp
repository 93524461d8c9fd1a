#include "platform/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "base/kv_ex.h"
#include "os/process/timer_thread.h"
#include "services_fixture.h"

namespace {

using TimerTest = ServicesTest;

TEST_F(TimerTest, RefusesRatesWithoutAWholeMillisecondPeriod) {
  for (int32_t rate : {0, -1, -60, 1001, 1 << 30})
    EXPECT_EQ(runtime->createTimer(rate), nullptr) << rate;
  EXPECT_TRUE(runtime->liveTimers().empty());
  for (int32_t rate : {1, 60, 1000}) {
    Timer* timer = runtime->createTimer(rate);
    ASSERT_NE(timer, nullptr) << rate;
    EXPECT_TRUE(runtime->liveTimers().contains(timer));
  }
}

// The timer thread's part played by the test: the timer's own ticks are stopped first.
TEST_F(TimerTest, WaitCountsThePeriodsSinceThePreviousWait) {
  Timer* timer = runtime->createTimer(1);
  ASSERT_NE(timer, nullptr);
  ASSERT_TRUE(os::time_kill_event(timer->timerId));

  for (int i = 0; i < 3; ++i) timer_proc(timer);  // the program fell behind
  EXPECT_EQ(timer->wait(), 3);                    // counted from the creation
  EXPECT_FALSE(timer->event.wait(0));             // the event kept one signal, not three
  timer_proc(timer);
  EXPECT_EQ(timer->wait(), 1);
  runtime->freeTimer(timer);  // its thread timer is gone already: nothing else to stop
  EXPECT_TRUE(runtime->liveTimers().empty());
}

// A tick whose count a wait already took, but whose signal came after that wait: the next wait
// must not return at once with no period counted.
TEST_F(TimerTest, ALateSignalOfACountedTickDoesNotEndTheNextWait) {
  Timer* timer = runtime->createTimer(1);
  ASSERT_NE(timer, nullptr);
  ASSERT_TRUE(os::time_kill_event(timer->timerId));

  timer_proc(timer);
  timer->ticks.fetch_add(1);  // the second tick's count, its signal still to come
  EXPECT_EQ(timer->wait(), 2);
  timer->event.set();  // the second tick's signal
  std::thread tick([timer] { timer_proc(timer); });
  EXPECT_EQ(timer->wait(), 1);
  tick.join();
  runtime->freeTimer(timer);
}

TEST_F(TimerTest, RealTicksReachTheWait) {
  Timer* timer = runtime->createTimer(1000);
  ASSERT_NE(timer, nullptr);
  uint32_t total = 0;
  for (int i = 0; i < 5; ++i) {
    const int32_t periods = timer->wait();
    EXPECT_GE(periods, 1);
    total += static_cast<uint32_t>(periods);
  }
  EXPECT_EQ(total, timer->lastTicks);
}

TEST_F(TimerTest, FreeingIgnoresAnythingButALiveTimer) {
  Timer* timer = runtime->createTimer(30);
  ASSERT_NE(timer, nullptr);
  const size_t running = os::timer_event_count();
  runtime->freeTimer(timer);
  EXPECT_EQ(os::timer_event_count(), running - 1);
  runtime->freeTimer(timer);  // a second free of the same handle
  runtime->freeTimer(nullptr);
  int notATimer = 0;
  runtime->freeTimer(reinterpret_cast<Timer*>(&notATimer));
  EXPECT_TRUE(runtime->liveTimers().empty());
}

TEST(TimerLifetime, TheRuntimeFreesTheTimersLeftAtTheEnd) {
  QuietDebugger debugger;
  const size_t before = os::timer_event_count();
  PlatformRuntime* runtime = PlatformRuntime::create(nullptr, "", &debugger);
  ASSERT_NE(runtime, nullptr);
  for (int32_t rate : {10, 50, 500}) ASSERT_NE(runtime->createTimer(rate), nullptr);
  EXPECT_EQ(os::timer_event_count(), before + 3);
  PlatformRuntime::destroy(runtime);
  EXPECT_EQ(os::timer_event_count(), before);
}

}  // namespace

namespace {

std::atomic<bool> failedInTimer{false};

void fail_allocation(void*) {
  failedInTimer = true;
  throw std::bad_alloc();
}

}  // namespace

// The timer thread's allocation failure ends nothing there: the program thread's next pump
// reports it, once, as the runtime error.
TEST_F(TimerTest, AnAllocationFailureOnTheTimerThreadIsTheProgramsOutOfMemory) {
  const uint32_t id = os::time_set_event(1, fail_allocation, nullptr);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 300000 && !failedInTimer; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(failedInTimer);
  EXPECT_TRUE(os::time_kill_event(id));
  const char* message = nullptr;
  try {
    runtime->idle();
  } catch (const kvEx& e) {
    message = e.message;
  }
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, "Out of memory");
  EXPECT_TRUE(runtime->idle()) << "reported once";
}
