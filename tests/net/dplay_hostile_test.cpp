// A host under traffic that breaks the rules: links and datagrams from a machine that is not a
// runtime of this project. Whatever such a machine sends, the host drops it (and the link it
// came on), creates and delivers nothing in its name, and goes on serving the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dplay_helpers.h"
#include "os/dplay_socket.h"
#include "os/dplay_wire.h"

using namespace dptest;
namespace net = os::net;
namespace wire = os::dpwire;

namespace {

// A TCP link to the host driven by hand.
class RawLink {
 public:
  // A failed connection is recorded as a test failure but does not end the test here; the object
  // still exists and later calls on it simply find nothing.
  explicit RawLink(uint16_t port) : sock_(net::tcp_connect({net::kLoopback, port}, 1000)) {
    EXPECT_TRUE(sock_) << "no link to the host";
  }

  void send(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    // At most 1000 tries; a try that writes nothing waits 1 ms, so a link that never takes bytes
    // gives up after about a second and leaves the rest unsent.
    for (int i = 0; i < 1000 && sent < bytes.size(); ++i) {
      const long n = net::send_some(sock_, bytes.data() + sent, bytes.size() - sent);
      if (n < 0) return;  // the host may drop the link while it is being written
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sent += static_cast<size_t>(n);
    }
  }
  void send(const wire::Frame& f) { send(wire::encode_frame(f)); }

  // The next frame from the host; nullopt when none comes or the link ends.
  std::optional<wire::Frame> frame(int timeoutMs = kMessageWait) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      // A frame is taken only once its length prefix is known and not zero and the whole frame is
      // buffered: a length of 10 needs 14 bytes in in_, the 4-byte prefix plus the body.
      if (auto length = wire::frame_length(in_); length && *length && in_.size() >= 4 + *length) {
        auto f = wire::decode_frame({in_.data() + 4, *length});
        // Consumed bytes are removed, so a second frame that came in the same read is found by the
        // next call without waiting.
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
    // Data that arrives is appended and the loop goes on; the answer is true only when recv_some
    // reported the end, false when the deadline passes or a wait finds nothing.
    while (std::chrono::steady_clock::now() < until)
      if (!read(until)) return ended_;
    return false;
  }

  // Joins the session as a new machine; its number, or 0.
  uint16_t join(const os::GUID& instance, uint64_t token) {
    // The first frame back must be a Welcome; its machine number is the answer, and 0 stands for
    // any other reply or none.
    send(wire::Join{instance, 0, 0, 0, token, {}});
    auto f = frame();
    const auto* w = f ? std::get_if<wire::Welcome>(&*f) : nullptr;
    EXPECT_TRUE(w) << "no welcome";
    return w ? w->machine : 0;
  }

 private:
  bool read(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Running out of time leaves ended_ unset, which lets closed() tell silence from a dropped
    // link.
    if (left.count() <= 0 || !net::wait_readable(sock_, static_cast<int>(left.count()))) return false;
    uint8_t chunk[4096];
    const long n = net::recv_some(sock_, chunk, sizeof chunk);
    // A negative count from recv_some is the only thing that marks the link as ended.
    if (n < 0) {
      ended_ = true;
      return false;
    }
    in_.insert(in_.end(), chunk, chunk + n);
    return true;
  }

  net::Socket sock_;
  // Bytes received but not yet taken as frames; may hold a partial frame between calls.
  std::vector<uint8_t> in_;
  bool ended_ = false;
};

class HostileTraffic : public ::testing::Test {
 protected:
  void SetUp() override {
    host = host_session("Arena");
    port = os::directplay_port();
    // h is the host's own player, listed first by expect_session_serves.
    h = create_player(*host, "h");
    auto peer = tcpip("127.0.0.1");
    // A second object enumerating over TCP/IP finds the session's instance GUID, which every raw
    // join needs.
    const auto found = enumerate(*peer);
    ASSERT_EQ(found.size(), 1u);
    instance = found[0].instance;
    honest = join_session("Arena");
    ASSERT_TRUE(honest);
    p = create_player(*honest, "p");
    // The host's notice of p is consumed here, so each later next_message on the host starts with
    // what the test provokes.
    auto created = next_message(*host);
    ASSERT_TRUE(created && created->system == os::DPSYS_CREATEPLAYERORGROUP);
  }

  // The session still works: the honest machine's message is the next thing the host gets.
  void expect_session_serves(const std::string& marker) {
    // The marker goes through the host's own queue, so anything the hostile traffic got delivered
    // would come out first and fail the sender or bytes check.
    ASSERT_EQ(send(*honest, p, h, marker), os::DP_OK);
    auto m = next_message(*host);
    ASSERT_TRUE(m) << "the host no longer serves the session";
    EXPECT_EQ(m->from, p) << "got system message " << m->system;
    EXPECT_EQ(m->bytes, marker);
    // Exactly h and p with the flags shown: a player forged over a raw link would lengthen the
    // list.
    EXPECT_THAT(players(*host), ::testing::ElementsAre(Listed{h, "h", true}, Listed{p, "p", false}));
  }

  std::unique_ptr<os::DirectPlay> host, honest;
  uint16_t port = 0;
  os::GUID instance{};
  os::DPID h = 0, p = 0;
};

// Puts the body behind a 4-byte prefix whose low two bytes hold its length, low byte first, and
// whose upper two stay zero: a 3-byte body gets 03 00 00 00. It frames bodies encode_frame would
// not produce, such as an unknown type.
std::vector<uint8_t> framed(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(4 + body.size());
  out[0] = static_cast<uint8_t>(body.size());
  out[1] = static_cast<uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

TEST_F(HostileTraffic, LinksThatBreakTheRulesAreDropped) {
  // The last byte is dropped and the low length byte lowered by one to match, so the frame is
  // complete on the wire but its body is too short to be a Join.
  auto truncatedJoin = wire::encode_frame(wire::Join{instance, 0, 1, 2, 3, {}});
  truncatedJoin.pop_back();
  truncatedJoin[0] -= 1;
  const wire::Welcome welcome{2, 1, {}, {{1, 0, 1, 1, 1}}, {}};
  const struct {
    const char* what;
    bool joinFirst;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a length beyond any frame", false, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
      {"a length of zero", false, {0, 0, 0, 0}},
      {"an unknown frame type", false, framed({0x7F, 1, 2})},
      {"a cut-off join", false, truncatedJoin},
      {"a message before joining", false, wire::encode_frame(wire::Data{p, h, {'x'}})},
      {"a player of another machine", true, wire::encode_frame(wire::PlayerAdd{{(1u << 16) | 9, "forged"}})},
      {"the removal of another machine's player", true, wire::encode_frame(wire::PlayerDel{p})},
      {"a message in another machine's name", true, wire::encode_frame(wire::Data{p, h, {'f'}})},
      {"a second join", true, wire::encode_frame(wire::Join{instance, 0, 1, 2, 3, {}})},
      {"a welcome sent to the host", true, wire::encode_frame(welcome)},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new link, since the one before should have been closed.
    RawLink raw(port);
    // Cases marked joinFirst come after a real welcome, so what is refused there is the authority
    // the frame claims, not a missing join.
    if (c.joinFirst) {
      ASSERT_NE(raw.join(instance, 1234), 0);
    }
    raw.send(c.bytes);
    EXPECT_TRUE(raw.closed()) << "the link was kept";
    // A new marker each round, so a message left from an earlier round cannot pass for this one.
    expect_session_serves("still here " + std::to_string(round++));
  }
}

TEST_F(HostileTraffic, AJoinForAnotherSessionIsRefused) {
  RawLink raw(port);
  os::GUID other = instance;
  // Flipping one bit of Data1 gives a GUID that differs from the session's in exactly that bit.
  other.Data1 ^= 1;
  raw.send(wire::Join{other, 0, 1, 2, 3, {}});
  auto f = raw.frame();
  ASSERT_TRUE(f);
  ASSERT_TRUE(std::holds_alternative<wire::Refuse>(*f));
  EXPECT_EQ(std::get<wire::Refuse>(*f).result, os::DPERR_NOSESSIONS);
  EXPECT_TRUE(raw.closed());
  // Rejoining under a number the session does not know, or without its token, is refused too.
  RawLink stranger(port);
  stranger.send(wire::Join{instance, 77, 1, 2, 3, {}});
  f = stranger.frame();
  ASSERT_TRUE(f);
  // Only the kind of answer is checked here, not its result code.
  EXPECT_TRUE(std::holds_alternative<wire::Refuse>(*f));
  expect_session_serves("after the refusals");
}

TEST_F(HostileTraffic, IdleLinksCannotKeepMachinesOut) {
  std::vector<std::unique_ptr<RawLink>> idle;
  // Twelve links are opened and never send a byte; the vector keeps them open until the test ends.
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<RawLink>(port));
  // Gives the host time to accept them before the real join.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto late = join_session("Arena");
  ASSERT_TRUE(late);
  const os::DPID q = create_player(*late, "late");
  auto m = next_message(*host);
  ASSERT_TRUE(m);
  // The newcomer's creation must be the next thing the host reports.
  EXPECT_EQ(m->player, q);
}

TEST_F(HostileTraffic, DatagramsCountOnlyWithTheirSendersTokenAndPlayers) {
  const uint64_t token = 0x5EC2E7;
  RawLink raw(port);
  const uint16_t machine = raw.join(instance, token);
  ASSERT_NE(machine, 0);
  // The machine number goes in the upper 16 bits and 1 below, so machine 3 would give 0x30001; the
  // host accepts it as a player of this link's machine.
  const os::DPID r = (static_cast<os::DPID>(machine) << 16) | 1;
  raw.send(wire::PlayerAdd{{r, "raw"}});
  auto created = next_message(*host);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->player, r);

  // Port 0 lets the system pick the local port.
  net::Socket udp = net::udp_bind(0, nullptr);
  auto datagram = [&](const wire::Datagram& d) {
    const auto bytes = wire::encode_packet(d);
    net::send_datagram(udp, {net::kLoopback, port}, bytes.data(), bytes.size());
  };
  // The text without its terminating NUL.
  auto bytes = [](const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); };
  // Each of these four has one wrong field: the token with its lowest bit flipped, the honest
  // machine's player, a machine number one lower, and a receiver that is no player.
  datagram({machine, token ^ 1, r, h, bytes("a wrong token")});
  datagram({machine, token, p, h, bytes("another machine's player")});
  datagram({static_cast<uint16_t>(machine - 1), token, p, h, bytes("another machine's number")});
  datagram({machine, token, r, 0x7FFF0001, bytes("nobody")});
  // Bytes that form no packet, and a datagram of 3000 bytes.
  const std::vector<uint8_t> garbage(40, 0xA5), oversized(3000, 0);
  net::send_datagram(udp, {net::kLoopback, port}, garbage.data(), garbage.size());
  net::send_datagram(udp, {net::kLoopback, port}, oversized.data(), oversized.size());
  // A real enumeration request with its last byte cut off.
  auto cut = wire::encode_packet(wire::EnumRequest{{}, 5});
  cut.pop_back();
  net::send_datagram(udp, {net::kLoopback, port}, cut.data(), cut.size());
  datagram({machine, token, r, h, bytes("genuine")});

  // The genuine datagram must be the first thing the host delivers, so none sent before it
  // counted.
  auto m = next_message(*host);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->from, r);
  EXPECT_EQ(m->bytes, "genuine");
  // The TCP link still carries this machine's messages after its datagrams were refused.
  raw.send(wire::Data{r, h, bytes("by link")});
  m = next_message(*host);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bytes, "by link");

  auto asking = tcpip("127.0.0.1");
  EXPECT_EQ(enumerate(*asking).size(), 1u) << "the host still answers enumerations";
}

}  // namespace
