// The device record's rules: down and up events, state edges, hit counts, the 32-entry queue.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "input/input_device.h"

namespace {

// One step on a record: 'd' downEvent, 'u' upEvent, 'S' setDownState true, 's' false, 'f' flush.
struct Step {
  char op;
  int32_t code;
};

// Any op letter outside the five is ignored.
void apply(InputDevice& d, const std::vector<Step>& steps) {
  for (const Step& s : steps) switch (s.op) {
      case 'd': d.downEvent(s.code); break;
      case 'u': d.upEvent(s.code); break;
      case 'S': d.setDownState(s.code, true); break;
      case 's': d.setDownState(s.code, false); break;
      case 'f': d.flush(); break;
    }
}

// A down event sets the flag, counts a hit and queues the code, while an up event only clears the
// flag. setDownState counts and queues only on a change from up to down.
TEST(InputDevice, EventsHitsAndQueue) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    int32_t code;
    bool down;
    int32_t hits;
    std::vector<int32_t> queued;  // what getKey hands out, oldest first
  } cases[] = {
      {"press", {{'d', 30}}, 30, true, 1, {30}},
      {"press and release", {{'d', 30}, {'u', 30}}, 30, false, 1, {30}},
      {"release alone changes only the flag", {{'u', 30}}, 30, false, 0, {}},
      {"second press while down counts again", {{'d', 30}, {'d', 30}}, 30, true, 2, {30, 30}},
      {"state down twice is one edge", {{'S', 2}, {'S', 2}}, 2, true, 1, {2}},
      {"state edges", {{'S', 2}, {'s', 2}, {'S', 2}}, 2, true, 2, {2, 2}},
      {"state up without down", {{'s', 2}}, 2, false, 0, {}},
      {"flush keeps a held key down", {{'d', 57}, {'f', 0}}, 57, true, 0, {}},
      {"release after a flush clears only the flag",
       {{'d', 57}, {'f', 0}, {'u', 57}},
       57,
       false,
       0,
       {}},
      {"order is kept", {{'d', 1}, {'d', 200}, {'d', 1}}, 1, true, 2, {1, 200, 1}},
  };
  for (const auto& c : cases) {
    InputDevice d;
    apply(d, c.steps);
    EXPECT_EQ(d.down[c.code], c.down ? 1 : 0) << c.name;
    EXPECT_EQ(d.hits[c.code], c.hits) << c.name;
    std::vector<int32_t> got;
    while (const int32_t k = d.getKey()) got.push_back(k);
    EXPECT_EQ(got, c.queued) << c.name;
  }
}

// The queue holds 32 entries; the 33rd press is counted in hits but not queued, and put stays at
// 32.
TEST(InputDevice, QueueHoldsThirtyTwoAndCountsEveryPress) {
  InputDevice d;
  for (int i = 0; i < 33; ++i) d.downEvent(i % 2 ? 30 : 31);
  EXPECT_EQ(d.hits[31] + d.hits[30], 33);
  EXPECT_EQ(d.put, 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(d.getKey(), i % 2 ? 30 : 31) << i;
  EXPECT_EQ(d.getKey(), 0);
  // After draining, get equals put, and reading on takes nothing.
  EXPECT_EQ(d.get, 32) << "an empty queue takes nothing";

  // Room again once taken; entries wrap around the 32 slots.
  d.downEvent(5);
  // put keeps counting past 32, and the slot is put masked with 31, so entry 33 lands in slot 0.
  EXPECT_EQ(d.put, 33);
  EXPECT_EQ(d.queue[32 & 31], 5);
  EXPECT_EQ(d.getKey(), 5);
}

// keyHit returns the count and clears it. flush zeroes the queue indices and the hit counts but
// keeps axes and held keys, while reset clears those too.
TEST(InputDevice, KeyHitClearsAndFlushResetsCounters) {
  InputDevice d;
  d.downEvent(10);
  d.downEvent(10);
  EXPECT_EQ(d.keyHit(10), 2);
  EXPECT_EQ(d.keyHit(10), 0);
  d.downEvent(11);
  d.axes[3] = 0.5f;
  d.flush();
  EXPECT_EQ(d.put, 0);
  EXPECT_EQ(d.get, 0);
  EXPECT_EQ(d.keyHit(11), 0);
  EXPECT_EQ(d.getAxis(3), 0.5f) << "axes survive a flush";
  d.reset();
  EXPECT_EQ(d.getAxis(3), 0.0f);
  EXPECT_FALSE(d.keyDown(11));
}

// Codes below 0 or from 256 up are ignored by every call. The copy taken before the loop shows
// that the hit counts are untouched.
TEST(InputDevice, IndicesOutsideTheRecordReadZeroAndWriteNothing) {
  InputDevice d;
  const InputDevice before = d;
  for (int32_t code : {-1, 256, 1000, INT32_MIN}) {
    d.downEvent(code);
    d.setDownState(code, true);
    d.upEvent(code);
    EXPECT_FALSE(d.keyDown(code));
    EXPECT_EQ(d.keyHit(code), 0);
  }
  EXPECT_EQ(d.put, 0);
  EXPECT_EQ(std::memcmp(d.hits, before.hits, sizeof d.hits), 0);
  EXPECT_EQ(d.getAxis(32), 0.0f);
  EXPECT_EQ(d.getAxis(-1), 0.0f);
}

}  // namespace
