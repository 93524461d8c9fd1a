// A host that cannot do all the work offered: its worker is slowed on purpose, and its program
// takes one message at a time, slowly. Whatever one member or the machines of one address send,
// an honest member's guaranteed messages and a newcomer's join are served while it lasts; what
// waits, or is dropped, is the flood's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/dplay_helpers.h"
#include "net/raw_link.h"
#include "os/winsock/session_sockets.h"
#include "os/dplay/dplay_wire.h"

using namespace dptest;
namespace net = os::net;
namespace wire = os::dpwire;

namespace {

// The host's program, slower than the traffic: one message every 10 ms.
class SlowProgram {
 public:
  explicit SlowProgram(os::DirectPlay& dp)
      : thread_([this, &dp] {
          while (!stop_) {
            if (auto m = next_message(dp, 0); m && m->from != os::DPID_SYSMSG) {
              std::lock_guard guard(lock_);
              got_.push_back(*m);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~SlowProgram() {
    stop_ = true;
    thread_.join();
  }
  // True once it has read that message, within the time a hang takes.
  bool read(os::DPID from, const std::string& text) {
    for (int i = 0; i < kMessageWait / 10; ++i) {
      {
        std::lock_guard guard(lock_);
        for (const auto& m : got_)
          if (m.from == from && m.bytes == text) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Message> got_;
  std::thread thread_;
};

// Threads that send their bytes again and again until stopped.
class Flood {
 public:
  template <typename Send>
  void add(Send send) {
    threads_.emplace_back([this, send] {
      while (!stop_ && send(stop_)) {
      }
    });
  }
  ~Flood() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

std::vector<uint8_t> frames(std::initializer_list<wire::Frame> kinds, int times) {
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i)
    for (const auto& f : kinds) {
      const auto bytes = wire::encode_frame(f);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  return out;
}

struct SlowHost : ::testing::Test, HostedWithPlayer {
  void SetUp() override {
    os::DirectPlayLimits limits;
    limits.workDelay = std::chrono::microseconds(100);
    ASSERT_NO_FATAL_FAILURE(open("Overload", kMigrating, limits));
    honest = join_session("Overload");
    ASSERT_TRUE(honest);
    p = create_player(*honest, "p");
    auto created = next_message(*host);
    ASSERT_TRUE(created && created->player == p);
  }
  // While the flood lasts: the honest member's guaranteed messages are read, and a newcomer is
  // admitted and heard.
  void expect_served(SlowProgram& program, int messages) {
    for (int i = 0; i < messages; ++i) {
      const std::string text = "ping " + std::to_string(i);
      ASSERT_EQ(send(*honest, p, h, text), os::DP_OK);
      EXPECT_TRUE(program.read(p, text)) << text << " was never read";
    }
    auto late = join_session("Overload", 20);  // searching again, as a player would
    ASSERT_TRUE(late) << "the newcomer was not admitted";
    const os::DPID q = create_player(*late, "late");
    ASSERT_EQ(send(*late, q, h, "newcomer"), os::DP_OK);
    EXPECT_TRUE(program.read(q, "newcomer")) << "the newcomer was never heard";
  }

  std::unique_ptr<os::DirectPlay> honest;
  os::DPID p = 0;
};

TEST_F(SlowHost, ShortFramesOfSixteenMachinesOfOneAddressLeaveTheOthersServed) {
  std::vector<std::unique_ptr<RawMember>> members;
  for (int i = 0; i < 16; ++i)
    members.push_back(std::make_unique<RawMember>(port, instance, *host, 0x7F000002));
  SlowProgram program(*host);
  Flood flood;
  // Half of them to the host's player; half to one nobody has, which the host never holds
  // back, as it costs only the taking.
  for (size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[i];
    const os::DPID to = i % 2 ? h : player_of(999, 1);
    const auto bytes = frames({wire::Data{m->player, to, {'f'}}}, 4096);
    flood.add([&m, bytes](const std::atomic<bool>& stop) { return m->link.send_all(bytes, stop); });
  }
  expect_served(program, 2);
}

TEST_F(SlowHost, AMembersFloodOfSealedDatagramsLeavesTheOthersServed) {
  RawMember flooder(port, instance, *host);
  SlowProgram program(*host);
  Flood flood;
  net::Socket udp = net::udp_bind(0, nullptr);
  uint64_t seq = 0;
  flood.add([&](const std::atomic<bool>&) {
    for (int i = 0; i < 16; ++i) {
      const auto bytes = wire::encode_packet(flooder.sealed(h, "flood", seq++));
      (void)net::send_datagram(udp, {net::kLoopback, port}, bytes.data(), bytes.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  });
  expect_served(program, 2);
}

TEST_F(SlowHost, AMembersPlayerChurnLeavesTheOthersServed) {
  RawMember churner(port, instance, *host);
  SlowProgram program(*host);
  Flood flood;
  const os::DPID ghost = player_of(churner.machine, 2);
  const auto bytes = frames({wire::PlayerAdd{{ghost, "churn"}}, wire::PlayerDel{ghost}}, 2048);
  flood.add([&](const std::atomic<bool>& stop) { return churner.link.send_all(bytes, stop); });
  expect_served(program, 20);
}

}  // namespace
