// The numbers a session hands out: never-used ones first, then those given back, oldest first,
// each only after its rest; a new host goes on where the old one left off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "os/dplay/dplay_ids.h"

using os::IdPool;
using std::chrono::seconds;

namespace {

const IdPool::Clock::time_point t0{};

TEST(IdPool, GivesFreshNumbersThenRestedOnesOldestFirst) {
  IdPool pool(3, seconds(10));
  EXPECT_EQ(pool.take(t0), 1);
  EXPECT_EQ(pool.take(t0), 2);
  EXPECT_EQ(pool.take(t0), 3);
  EXPECT_EQ(pool.take(t0), std::nullopt) << "all in use";
  pool.give_back(2, t0);
  pool.give_back(1, t0 + seconds(1));
  EXPECT_EQ(pool.take(t0 + seconds(9)), std::nullopt) << "2 still rests";
  EXPECT_EQ(pool.take(t0 + seconds(10)), 2);
  EXPECT_EQ(pool.take(t0 + seconds(10)), std::nullopt) << "1 rests a second longer";
  EXPECT_EQ(pool.take(t0 + seconds(11)), 1);
}

TEST(IdPool, EndlessJoiningAndLeavingNeverUsesItUp) {
  IdPool pool(0x7FFF, seconds(10));
  auto now = t0;
  for (int i = 0; i < 200000; ++i) {
    const auto n = pool.take(now);
    ASSERT_TRUE(n) << "join " << i;
    pool.give_back(*n, now);
    now += std::chrono::milliseconds(1);  // a thousand joins a second
  }
}

TEST(IdPool, ANewHostGoesOnAfterTheHighestNumberKnown) {
  IdPool pool(10, seconds(10));
  pool.resume({1, 4, 6}, 6, t0);
  EXPECT_EQ(pool.take(t0), 7);
  EXPECT_EQ(pool.take(t0), 8);
  EXPECT_EQ(pool.take(t0), 9);
  EXPECT_EQ(pool.take(t0), 10);
  EXPECT_EQ(pool.take(t0 + seconds(1)), std::nullopt)
      << "those that left under the old host rest too";
  std::vector<uint16_t> rested;
  while (auto n = pool.take(t0 + seconds(10))) rested.push_back(*n);
  EXPECT_THAT(rested, ::testing::ElementsAre(2, 3, 5));
}

TEST(IdPool, NumbersNeverHandedOutAreNotTakenBack) {
  IdPool pool(5, seconds(0));
  pool.give_back(4, t0);
  pool.give_back(0, t0);
  for (uint16_t n = 1; n <= 5; ++n) EXPECT_EQ(pool.take(t0), n);
  EXPECT_EQ(pool.take(t0), std::nullopt);
}

}  // namespace
