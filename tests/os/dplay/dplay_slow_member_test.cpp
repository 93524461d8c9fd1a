// A session with a member that cannot keep up: an honest member broadcasts guaranteed messages
// as a game's state, another honest member takes them, and one member reads its link at a
// fraction of their rate, or not at all. The slow one goes, and costs nobody else anything
// meanwhile: every broadcast reaches the honest member promptly, and the host holds no more
// than its bounds for the slow one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/dplay_helpers.h"
#include "net/raw_link.h"
#include "os/dplay/dplay_state.h"

using namespace dptest;
using Clock = std::chrono::steady_clock;

namespace {

// The broadcast: 50 messages a second of 8 KiB, twice a 4 KiB game state at 50 Hz, so that the
// system's buffers for the slow member fill within seconds.
constexpr int kPerSecond = 50;
constexpr size_t kMessage = 8u << 10;
constexpr int kMessages = 20 * kPerSecond;
// No honest message may come later than this. Promptly it comes within milliseconds; held back
// by the slow member it came later and later, for as long as that member stayed. The bound is
// generous for a loaded machine that runs everything through an emulator.
constexpr auto kLate = std::chrono::milliseconds(3000);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct SlowMember : ::testing::Test, HostedWithPlayer {
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open("Slow"));
    sender = join_session("Slow");
    receiver = join_session("Slow");
    ASSERT_TRUE(sender && receiver);
    b = create_player(*sender, "b");
    r = create_player(*receiver, "r");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(next_message(*host));  // b and r
    ASSERT_TRUE(next_message(*receiver));                          // b
  }

  std::unique_ptr<os::DirectPlay> sender, receiver;
  os::DPID b = 0, r = 0;
};

// What a run saw.
struct Seen {
  std::mutex lock;
  std::vector<Clock::time_point> sentAt;
  std::vector<Clock::duration> lateness;  // per message, as the honest member took it
  int failedSends = 0;
  size_t mostWaiting = 0;                              // on the host, for its links
  std::atomic<bool> slowGone{false}, toldGone{false};  // to the host's program, the honest's
};

TEST_F(SlowMember, GoesWhileEveryHonestBroadcastComesPromptlyAndTheHostStaysInItsBounds) {
  const struct {
    const char* name;
    int divisor;  // of the broadcast's rate; 0 reads nothing
  } cases[] = {{"a fifth of the rate", 5}, {"nothing", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("a member that reads ") + c.name);
    RawMember slow(port, instance, *host);
    ASSERT_NE(slow.machine, 0);
    const auto joined = next_message_except(*receiver, os::DPSYS_DESTROYPLAYERORGROUP);
    ASSERT_TRUE(joined && joined->player == slow.player);
    Seen run;
    run.lateness.assign(kMessages, Clock::duration::max());
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    // The host's program, a game's loop: it notes the slow member's going.
    std::thread hostProgram([&] {
      while (!stop)
        if (auto m = next_message(*host, 10);
            m && m->system == os::DPSYS_DESTROYPLAYERORGROUP && m->player == slow.player)
          run.slowGone = true;
    });
    std::thread slowReader([&] {
      size_t read = 0;
      while (!stop && c.divisor != 0) {
        const double due = seconds(Clock::now() - start) * kPerSecond * kMessage / c.divisor;
        if (due > static_cast<double>(read)) {
          const size_t most = static_cast<size_t>(due) - read;
          if (!slow.link.skim(most)) break;
          read += most;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    std::thread honest([&] {
      while (!stop) {
        auto m = next_message(*receiver, 10);
        if (m && m->system == os::DPSYS_DESTROYPLAYERORGROUP && m->player == slow.player)
          run.toldGone = true;
        if (!m || m->from != b || m->bytes.size() != kMessage) continue;
        uint32_t i;
        std::memcpy(&i, m->bytes.data(), sizeof i);
        std::lock_guard guard(run.lock);
        if (i < run.sentAt.size()) run.lateness[i] = Clock::now() - run.sentAt[i];
      }
    });
    std::thread watch([&] {
      while (!stop) {
        const size_t waiting = host->bytes_waiting();
        {
          std::lock_guard guard(run.lock);
          run.mostWaiting = std::max(run.mostWaiting, waiting);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::string bytes(kMessage, 's');
    for (uint32_t i = 0; i < kMessages; ++i) {
      // On time, or at once when late, but never faster than the rate.
      std::this_thread::sleep_until(
          std::max(Clock::now(), start + i * std::chrono::seconds(1) / kPerSecond));
      std::memcpy(bytes.data(), &i, sizeof i);
      {
        std::lock_guard guard(run.lock);
        run.sentAt.push_back(Clock::now());
      }
      if (send(*sender, b, 0, bytes) != os::DP_OK) ++run.failedSends;
    }
    // The last ones have the bound's time to come; the slow member a hang's time to go.
    std::this_thread::sleep_for(kLate);
    for (int i = 0; i < kMessageWait / 10 && !(run.slowGone && run.toldGone); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    for (auto* t : {&hostProgram, &slowReader, &honest, &watch}) t->join();

    EXPECT_TRUE(run.slowGone) << "the slow member was never dropped";
    EXPECT_TRUE(run.toldGone) << "the honest member never learnt of it";
    EXPECT_EQ(run.failedSends, 0);
    int late = 0;
    Clock::duration worst{};
    for (const auto& l : run.lateness) {
      late += l > kLate;
      if (l != Clock::duration::max()) worst = std::max(worst, l);
    }
    EXPECT_EQ(late, 0) << "of " << kMessages << " broadcasts came later than " << kLate.count()
                       << " ms or never; the latest that came took " << seconds(worst) << " s";
    // The links of the session's four machines, each within its room.
    EXPECT_LE(run.mostWaiting, 3 * os::dplay::kLinkRoom);
  }
}

// The host's own program reading nothing holds nobody back either: what waits for it beyond its
// share of the queue is its loss, and the broadcast goes on to the others.
TEST_F(SlowMember, AHostProgramThatReadsNothingHoldsNobodyBack) {
  const std::string bytes(kMessage, 'q');
  const int messages = 2 * static_cast<int>(os::dplay::kMaxShareBytes / kMessage);
  int got = 0;
  for (int i = 0; i < messages; ++i) {
    ASSERT_EQ(send(*sender, b, 0, bytes), os::DP_OK);
    // A few in flight at a time, as a game sends them.
    for (; got < i - 8; ++got) {
      auto m = next_player_message(*receiver, kMessageWait);
      ASSERT_TRUE(m) << "the broadcast stopped after " << got << " of " << messages;
    }
  }
  for (; got < messages; ++got) ASSERT_TRUE(next_player_message(*receiver, kMessageWait)) << got;
  uint32_t queued = 0;
  ASSERT_EQ(host->GetMessageCount(0, &queued), os::DP_OK);
  EXPECT_EQ(queued, os::dplay::kMaxShareBytes / kMessage) << "the sender's share";
}

}  // namespace
