/*
 * Drives os::TimerQueue with explicit times in milliseconds to check deadline order, catch-up and
 * removal. It checks that os::Event keeps at most one pending signal, and runs the real timer
 * thread through time_set_event and time_kill_event.
 */
#include "os/process/timer_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/fpu.h"
#include "os/process/event.h"

namespace {

void ignore(void*) {}

// The ids that come due by `now`, in the order the queue hands them out.
std::vector<uint32_t> due_by(os::TimerQueue& queue, uint64_t now) {
  std::vector<uint32_t> ids;
  os::TimerQueue::Due due;
  while (queue.take_due(now, due)) ids.push_back(due.id);
  return ids;
}

TEST(TimerQueue, KeepsAbsoluteDeadlinesAndCatchesUpWhenLate) {
  os::TimerQueue queue;
  // A period of 16 from 1000 puts the first deadline at 1016, so 1015 hands out nothing and 1017
  // hands out one call.
  const uint32_t id = queue.add(16, ignore, nullptr, 1000);
  EXPECT_TRUE(due_by(queue, 1015).empty());
  EXPECT_EQ(due_by(queue, 1017).size(), 1u);
  uint64_t next = 0;
  ASSERT_TRUE(queue.next_deadline(next));
  EXPECT_EQ(next, 1032u);  // not 1033: a late call does not shift the ones after it
  // 40 ms late: every missed period comes due, once each.
  EXPECT_EQ(due_by(queue, 1072), (std::vector<uint32_t>{id, id, id}));
  ASSERT_TRUE(queue.next_deadline(next));
  // The three calls were for 1032, 1048 and 1064, so the next deadline stays on the 16 ms grid at
  // 1080.
  EXPECT_EQ(next, 1080u);
}

TEST(TimerQueue, HandsOutTimersInDeadlineOrderAndForgetsRemovedOnes) {
  os::TimerQueue queue;
  const uint32_t slow = queue.add(10, ignore, nullptr, 0);
  const uint32_t fast = queue.add(4, ignore, nullptr, 0);
  const uint32_t gone = queue.add(3, ignore, nullptr, 0);
  EXPECT_TRUE(queue.remove(gone));
  EXPECT_FALSE(queue.remove(gone));
  // From 0, fast comes due at 4 and 8, slow at 10 and fast again at 12.
  EXPECT_EQ(due_by(queue, 12), (std::vector<uint32_t>{fast, fast, slow, fast}));
  // A period of zero is refused with id 0 and adds nothing, leaving only slow and fast.
  EXPECT_EQ(queue.add(0, ignore, nullptr, 0), 0u);
  EXPECT_EQ(queue.size(), 2u);
}

TEST(Event, AutoResetRemembersOneSignal) {
  os::Event event;
  EXPECT_FALSE(event.wait(0));
  event.set();
  event.set();
  EXPECT_TRUE(event.wait(0));
  // The two sets before were kept as one, so this wait times out.
  EXPECT_FALSE(event.wait(10));
  std::thread setter([&] { event.set(); });
  EXPECT_TRUE(event.wait(10000));
  setter.join();
}

struct SlowTick {
  os::Event entered;
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  std::atomic<uint16_t> controlWord{0};
};

void slow_tick(void* context) {
  auto* tick = static_cast<SlowTick*>(context);
  tick->controlWord = fpu::control_word();
  // Only the first call sleeps, so the kill below arrives while a call is in flight.
  if (tick->calls++ == 0) {
    tick->entered.set();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tick->finished = true;
  }
}

TEST(TimerThread, KillWaitsForTheCallInFlightAndStopsTheTimer) {
  const uint16_t saved = fpu::control_word();
  // Starting the timer under the program's word means a thread that merely inherited its starter's
  // word would fail the last check.
  fpu::set_control_word(fpu::kProgramWord);
  SlowTick tick;
  const size_t before = os::timer_event_count();
  const uint32_t id = os::time_set_event(1, slow_tick, &tick);
  fpu::set_control_word(saved);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(os::timer_event_count(), before + 1);
  ASSERT_TRUE(tick.entered.wait(10000));

  EXPECT_TRUE(os::time_kill_event(id));
  EXPECT_TRUE(tick.finished);
  const int calls = tick.calls;
  // At a period of 1 ms, twenty milliseconds would show new calls if the timer still ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(tick.calls, calls);
  EXPECT_FALSE(os::time_kill_event(id));
  EXPECT_EQ(os::timer_event_count(), before);
  // The timer thread runs at the default precision, whatever its starter used.
  EXPECT_EQ(tick.controlWord, fpu::kThreadDefault);
}

TEST(TimerThread, RefusesAPeriodOfZero) { EXPECT_EQ(os::time_set_event(0, ignore, nullptr), 0u); }

}  // namespace
