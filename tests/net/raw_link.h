#pragma once
// Machines of a session driven by hand, for the tests that attack a host: a TCP link, and a
// member with a player, every wait bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dplay_helpers.h"
#include "os/winsock/session_sockets.h"
#include "os/dplay/dplay_wire.h"

namespace dptest {

// A TCP link to the host driven by hand.
class RawLink {
 public:
  explicit RawLink(uint16_t port, uint32_t fromIp = 0, int connectMs = 1000)
      : sock_(os::net::tcp_connect({os::net::kLoopback, port}, connectMs, fromIp)) {
    EXPECT_TRUE(sock_) << "no link to the host";
  }
  // The far end of a connection that a test's listener accepted.
  explicit RawLink(os::net::Socket accepted) : sock_(std::move(accepted)) {}

  void send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    for (int i = 0; i < 1000 && sent < bytes.size(); ++i) {
      const long n = os::net::send_some(sock_, bytes.data() + sent, bytes.size() - sent);
      if (n < 0) return;  // the host may drop the link while it is being written
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sent += static_cast<size_t>(n);
    }
  }
  void send(const os::dpwire::Frame& f) { send(os::dpwire::encode_frame(f)); }
  void close() { sock_.reset(); }
  // Reads and throws away what has come, at most `most` bytes; false once the link has ended.
  bool skim(size_t most) {
    uint8_t chunk[65536];
    for (size_t got = 0; got < most;) {
      const long n = os::net::recv_some(sock_, chunk, std::min(sizeof chunk, most - got));
      if (n < 0) return !(ended_ = true);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  // Sends all the bytes, waiting while the far end takes nothing; false when the link ends.
  bool send_all(const std::vector<uint8_t>& bytes, const std::atomic<bool>& stop) {
    for (size_t sent = 0; sent < bytes.size() && !stop;) {
      const long n = os::net::send_some(sock_, bytes.data() + sent, bytes.size() - sent);
      if (n < 0) return false;
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  bool connected() const { return static_cast<bool>(sock_); }

  // The next frame from the host; nullopt when none comes or the link ends.
  std::optional<os::dpwire::Frame> frame(int timeoutMs = kMessageWait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      if (auto length = os::dpwire::frame_length(in_);
          length && *length && in_.size() >= 4 + *length) {
        auto f = os::dpwire::decode_frame({in_.data() + 4, *length});
        in_.erase(in_.begin(), in_.begin() + 4 + *length);
        return f;
      }
      if (!read(until)) return std::nullopt;
    }
    return std::nullopt;
  }

  // True when the host ends the link within the time (frames still coming are read over).
  bool closed(int timeoutMs = kMessageWait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until)
      if (!read(until)) return ended_;
    return false;
  }

  // Joins the session as a new machine; its number, or 0. *welcome receives the host's table.
  uint16_t join(const os::GUID& instance, const os::dpwire::KeyPair& exchange,
                os::dpwire::Welcome* welcome = nullptr) {
    send(os::dpwire::Join{instance, 0, 0, 0, exchange.pub, {}});
    auto f = frame();
    const auto* w = f ? std::get_if<os::dpwire::Welcome>(&*f) : nullptr;
    EXPECT_TRUE(w) << "no welcome";
    if (w && welcome) *welcome = *w;
    return w ? w->machine : 0;
  }

 private:
  bool read(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !os::net::wait_readable(sock_, static_cast<int>(left.count())))
      return false;
    uint8_t chunk[4096];
    const long n = os::net::recv_some(sock_, chunk, sizeof chunk);
    if (n < 0) {
      ended_ = true;
      return false;
    }
    in_.insert(in_.end(), chunk, chunk + n);
    return true;
  }

  os::net::Socket sock_;
  std::vector<uint8_t> in_;
  bool ended_ = false;
};

// The key a machine that joined with `exchange` seals its datagrams under.
inline os::dpwire::Key sending_key(const os::dpwire::KeyPair& exchange,
                                   const os::dpwire::Welcome& w) {
  const auto keys = os::dpwire::machine_keys(exchange, w.exchange);
  EXPECT_TRUE(keys) << "the host's half of the exchange is no key";
  return keys ? keys->send : os::dpwire::Key{};
}

inline std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }
inline os::DPID player_of(uint16_t machine, uint16_t n) {
  return (static_cast<os::DPID>(machine) << 16) | n;
}

// The next player message, passing over system messages; nullopt when none comes in the time.
inline std::optional<Message> next_player_message(os::DirectPlay& dp, int timeoutMs = 3000) {
  for (;;) {
    auto m = next_message(dp, timeoutMs);
    if (!m || m->from != os::DPID_SYSMSG) return m;
  }
}

// A member of a hosted session driven by hand, with a player the host knows; it seals its
// datagrams under the key it agreed with the host.
struct RawMember {
  RawLink link;
  os::dpwire::KeyPair exchange = os::dpwire::new_exchange();
  os::dpwire::Key key{};
  uint16_t machine = 0;
  os::DPID player = 0;
  os::dpwire::Datagram sealed(os::DPID to, const std::string& text, uint64_t seq) const {
    os::dpwire::Datagram d{machine, player, to, bytes_of(text), {}, seq};
    os::dpwire::seal(d, key);
    return d;
  }
  RawMember(uint16_t port, const os::GUID& instance, os::DirectPlay& host, uint32_t fromIp = 0)
      : link(port, fromIp) {
    os::dpwire::Welcome table;
    machine = link.join(instance, exchange, &table);
    key = sending_key(exchange, table);
    player = player_of(machine, 1);
    link.send(os::dpwire::PlayerAdd{{player, "raw"}});
    auto created = next_message(host);
    EXPECT_TRUE(created && created->player == player)
        << "the host never heard of the member's player";
  }
};

}  // namespace dptest
