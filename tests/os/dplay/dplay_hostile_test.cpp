// A host under traffic that breaks the rules: links and datagrams from a machine that is not a
// runtime of this project. Whatever such a machine sends, the host drops it (and the link it
// came on), creates and delivers nothing in its name, and goes on serving the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/descriptors.h"
#include "net/dplay_helpers.h"
#include "net/raw_link.h"
#include "os/winsock/session_sockets.h"
#include "os/dplay/dplay_wire.h"

using namespace dptest;
namespace net = os::net;
namespace wire = os::dpwire;

namespace {

// A hosted session with the host's player h and one honest machine holding player p. Each test
// aims raw links or datagrams at the host, then checks that the session still works.
class HostileTraffic : public ::testing::Test, protected HostedWithPlayer {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open("Arena"));
    honest = join_session("Arena");
    ASSERT_TRUE(honest);
    p = create_player(*honest, "p");
    // Takes the create-player system message off the host's queue here, so a test's first
    // next_message sees only what its own traffic caused.
    auto created = next_message(*host);
    ASSERT_TRUE(created && created->system == os::DPSYS_CREATEPLAYERORGROUP);
  }

  // The session still works: the honest machine's message is the next thing the host gets.
  void expect_session_serves(const std::string& marker) {
    ASSERT_EQ(send(*honest, p, h, marker), os::DP_OK);
    auto m = next_message(*host);
    ASSERT_TRUE(m) << "the host no longer serves the session";
    // A system message here would mean the hostile traffic made the host announce some change
    // first.
    EXPECT_EQ(m->from, p) << "got system message " << m->system;
    EXPECT_EQ(m->bytes, marker);
    // Exactly h and p, so a forged player added or p removed by hostile traffic fails here.
    EXPECT_THAT(players(*host),
                ::testing::ElementsAre(Listed{h, "h", true}, Listed{p, "p", false}));
  }

  std::unique_ptr<os::DirectPlay> honest;
  os::DPID p = 0;
};

// Frames any body by hand: four header bytes with the length little-endian in the first two and
// zero in the other two, then the body. For {0x7F, 1, 2} it gives {3, 0, 0, 0, 0x7F, 1, 2}.
std::vector<uint8_t> framed(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(4 + body.size());
  out[0] = static_cast<uint8_t>(body.size());
  out[1] = static_cast<uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

// A machine that joins now is admitted, and its player is heard by the host.
void expect_newcomer_served(os::DirectPlay& host, os::DPID h, const char* session,
                            const std::string& marker) {
  // A fresh machine searches for and joins the session, showing that the host still admits
  // newcomers after the hostile traffic.
  auto late = join_session(session);
  ASSERT_TRUE(late) << "the newcomer was not admitted";
  const os::DPID q = create_player(*late, "late");
  ASSERT_NE(q, 0u);
  ASSERT_EQ(send(*late, q, h, marker), os::DP_OK);
  auto m = next_player_message(host);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->from, q);
  EXPECT_EQ(m->bytes, marker);
}

// The host's answer on the link is a refusal with that result.
void expect_refused(RawLink& raw, os::HRESULT result) {
  // A missing frame or any other frame type fails as "not told why"; only a Refuse has its result
  // compared.
  auto f = raw.frame();
  ASSERT_TRUE(f && std::holds_alternative<wire::Refuse>(*f)) << "not told why";
  EXPECT_EQ(std::get<wire::Refuse>(*f).result, result);
}

// CPU time of all the process's threads, the host's worker included, in seconds. It tells a host
// that spins from one that sleeps.
double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_F(HostileTraffic, LinksThatBreakTheRulesAreDropped) {
  // Encodes a valid Join, drops its last byte and lowers the length in the first header byte by
  // one. The header then agrees with the shorter frame, and only the Join inside is cut off.
  auto truncatedJoin = wire::encode_frame(wire::Join{instance, 0, 1, 2, wire::Key{3}, {}});
  truncatedJoin.pop_back();
  truncatedJoin[0] -= 1;
  // A Welcome arriving at the host breaks the rules whatever its fields hold.
  const wire::Welcome welcome{2, 1, {}, {{1, 0, 1, 1, {}}}, {}};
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
      {"a player of another machine", true,
       wire::encode_frame(wire::PlayerAdd{{(1u << 16) | 9, "forged"}})},
      {"the removal of another machine's player", true, wire::encode_frame(wire::PlayerDel{p})},
      {"a message in another machine's name", true, wire::encode_frame(wire::Data{p, h, {'f'}})},
      {"a second join", true, wire::encode_frame(wire::Join{instance, 0, 1, 2, wire::Key{3}, {}})},
      {"a welcome sent to the host", true, wire::encode_frame(welcome)},
  };
  // Numbers each round's marker, "still here 0", "still here 1" and so on, so a leftover message
  // cannot pass for this round's.
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new link per case, since each rule break should cost the link it came on.
    RawLink raw(port);
    if (c.joinFirst) {
      // joinFirst cases break rules that only a joined member can break, so the link completes a
      // join first. The test treats a machine number of zero as not admitted.
      ASSERT_NE(raw.join(instance, wire::new_exchange()), 0);
    }
    raw.send(c.bytes);
    // The host must close the link by itself. The session check that follows still fails a host
    // that closed the link but lost its state.
    EXPECT_TRUE(raw.closed()) << "the link was kept";
    expect_session_serves("still here " + std::to_string(round++));
  }
}

TEST_F(HostileTraffic, AJoinForAnotherSessionIsRefused) {
  RawLink raw(port);
  os::GUID other = instance;
  // Flipping the lowest bit of Data1 gives a GUID that differs from the session's instance in one
  // bit only.
  other.Data1 ^= 1;
  raw.send(wire::Join{other, 0, 1, 2, wire::Key{3}, {}});
  auto f = raw.frame();
  ASSERT_TRUE(f);
  ASSERT_TRUE(std::holds_alternative<wire::Refuse>(*f));
  EXPECT_EQ(std::get<wire::Refuse>(*f).result, os::DPERR_NOSESSIONS);
  EXPECT_TRUE(raw.closed());
  // Rejoining under a number the session does not know, or without its token, is refused too.
  RawLink stranger(port);
  // Machine number 77 was never handed out here, and the key is newly made, so neither matches
  // anything the host holds.
  stranger.send(wire::Join{instance, 77, 1, 2, wire::new_key(), {}});
  f = stranger.frame();
  ASSERT_TRUE(f);
  EXPECT_TRUE(std::holds_alternative<wire::Refuse>(*f));
  expect_session_serves("after the refusals");
}

TEST_F(HostileTraffic, IdleLinksCannotKeepMachinesOut) {
  std::vector<std::unique_ptr<RawLink>> idle;
  // Twelve connections that never send a byte must not take up every place a newcomer needs.
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<RawLink>(port));
  // Lets the host accept the idle links before the real join is tried.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto late = join_session("Arena");
  ASSERT_TRUE(late);
  const os::DPID q = create_player(*late, "late");
  // A created-player message for q shows that the late machine got in despite the idle links.
  auto m = next_message(*host);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->player, q);
}

TEST_F(HostileTraffic, DatagramsCountOnlyUnderTheirSendersKeyAndForItsPlayers) {
  const wire::KeyPair exchange = wire::new_exchange();
  RawLink raw(port);
  wire::Welcome table;
  // table receives the Welcome. Its machine list and exchange half give sending_key below the key
  // this machine seals with.
  const uint16_t machine = raw.join(instance, exchange, &table);
  ASSERT_NE(machine, 0);
  const wire::Key key = sending_key(exchange, table);
  // Player ids carry the machine number in the high 16 bits: machine 3 and player 1 give 0x30001.
  const os::DPID r = (static_cast<os::DPID>(machine) << 16) | 1;
  raw.send(wire::PlayerAdd{{r, "raw"}});
  auto created = next_message(*host);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->player, r);

  net::Socket udp = net::udp_bind(0, nullptr);
  uint64_t seq = 0;
  // Each datagram, forged or genuine, gets the next sequence number. Only the key, the sender and
  // the addressee set the forged ones apart from the genuine one.
  auto datagram = [&](wire::Datagram d, const wire::Key& k) {
    d.seq = seq++;
    wire::seal(d, k);
    const auto bytes = wire::encode_packet(d);
    (void)net::send_datagram(udp, {net::kLoopback, port}, bytes.data(), bytes.size());
  };
  auto bytes = bytes_of;
  // Right machine and player, but sealed under a key the host never agreed with this machine.
  datagram({machine, r, h, bytes("a wrong key"), {}}, wire::new_key());
  // Right key, but the sender claims p, the honest machine's player.
  datagram({machine, p, h, bytes("another machine's player"), {}}, key);
  // Right key, but it claims a machine number one below its own.
  datagram({static_cast<uint16_t>(machine - 1), p, h, bytes("another machine's number"), {}}, key);
  // Addressed to a player that no machine in the session holds.
  datagram({machine, r, 0x7FFF0001, bytes("nobody"), {}}, key);
  // Bytes that do not decode as a packet, and a datagram far larger than the others here.
  const std::vector<uint8_t> garbage(40, 0xA5), oversized(3000, 0);
  (void)net::send_datagram(udp, {net::kLoopback, port}, garbage.data(), garbage.size());
  (void)net::send_datagram(udp, {net::kLoopback, port}, oversized.data(), oversized.size());
  // An enumeration request cut one byte short.
  auto cut = wire::encode_packet(wire::EnumRequest{{}, 5});
  cut.pop_back();
  (void)net::send_datagram(udp, {net::kLoopback, port}, cut.data(), cut.size());
  datagram({machine, r, h, bytes("genuine"), {}}, key);

  // The first message delivered must be the genuine one, so none of the datagrams above reached
  // the program.
  auto m = next_message(*host);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->from, r);
  EXPECT_EQ(m->bytes, "genuine");
  // The bad datagrams did not cost the member its link: a message sent over it still arrives.
  raw.send(wire::Data{r, h, bytes("by link")});
  m = next_message(*host);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->bytes, "by link");

  // An ordinary search still finds exactly the one session.
  auto asking = tcpip("127.0.0.1");
  EXPECT_EQ(enumerate(*asking).size(), 1u) << "the host still answers enumerations";
}

// A joined raw member reads the machine table from its Welcome. It then forges datagrams between
// the host and the honest machine, sealed under each key it could make. None of them may be
// delivered.
TEST_F(HostileTraffic, AMemberCannotSpeakForAnotherMachineOverUdp) {
  const wire::KeyPair exchange = wire::new_exchange();
  RawLink raw(port);
  wire::Welcome table;
  ASSERT_NE(raw.join(instance, exchange, &table), 0);
  const wire::Key key = sending_key(exchange, table);
  const wire::Machine *hostEntry = nullptr, *honestEntry = nullptr;
  // Finds the host's entry and the entry of the machine that owns p; both must be listed.
  for (const auto& m : table.machines) {
    if (m.number == table.host) hostEntry = &m;
    if (m.number == wire::owner_of(p)) honestEntry = &m;
  }
  ASSERT_TRUE(hostEntry && honestEntry);

  // All the member knows of the others is their identities and the host's half of the
  // exchange: it seals under its own keys and under keys made of what it was told.
  const wire::Key guesses[] = {key,
                               wire::machine_keys(exchange, table.exchange)->receive,
                               hostEntry->proof,
                               honestEntry->proof,
                               table.exchange,
                               wire::Key{}};
  net::Socket udp = net::udp_bind(0, nullptr);
  // Sends one datagram per guessed key, claiming machine number as and player from, to the given
  // UDP port.
  auto forge = [&](uint16_t as, os::DPID from, os::DPID to, const char* text, uint16_t toPort) {
    for (const wire::Key& k : guesses) {
      wire::Datagram d{as, from, to, bytes_of(text), {}};
      wire::seal(d, k);
      const auto packet = wire::encode_packet(d);
      (void)net::send_datagram(udp, {net::kLoopback, toPort}, packet.data(), packet.size());
    }
  };
  // To the host in the honest machine's name. The next three go to the honest machine in the
  // host's name: to p, to 0, and one claiming p itself as the sender.
  forge(wire::owner_of(p), p, h, "forged as the honest machine", hostEntry->udpPort);
  forge(table.host, h, p, "forged as the host", honestEntry->udpPort);
  forge(table.host, h, 0, "forged as the host to all", honestEntry->udpPort);
  forge(table.host, p, 0, "forged as the honest player itself", honestEntry->udpPort);

  // What the honest machines send without a guarantee still counts, both ways.
  ASSERT_EQ(send(*honest, p, h, "from p", false), os::DP_OK);
  auto m = next_player_message(*host);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->from, p);
  EXPECT_EQ(m->bytes, "from p");
  ASSERT_EQ(send(*host, h, p, "from h", false), os::DP_OK);
  m = next_player_message(*honest);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->from, h);
  EXPECT_EQ(m->bytes, "from h");
  expect_session_serves("after the forgeries");
}

// A session limited to three machine numbers. Each case sets a different rest before a number
// given back can be handed out again.
TEST(HostileJoins, JoiningAndLeavingNeverUsesTheNumbersUp) {
  // Three numbers: the host's and two more, handed out again as soon as they are given back,
  // or only after a rest far longer than the test.
  const struct {
    std::chrono::milliseconds rest;
    int joins;
    // When set, the case's last join must be refused because no number is free.
    bool lastRefused;
  } cases[] = {{std::chrono::milliseconds(0), 10, false},
               {std::chrono::milliseconds(600000), 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest.count());
    // {3, c.rest} gives three numbers and that rest. The host holds one, which leaves two for
    // joining machines.
    auto host = host_session("Small", kMigrating, {3, c.rest});
    const uint16_t port = os::directplay_port();
    const os::DPID h = create_player(*host, "h");
    const auto found = enumerate(*tcpip("127.0.0.1"));
    ASSERT_EQ(found.size(), 1u);
    // With no rest, ten joins cycle through numbers 2 and 3. With a ten-minute rest, joins 0 and 1
    // take 2 and 3, which then rest, so join 2 is refused.
    for (int i = 0; i < c.joins; ++i) {
      SCOPED_TRACE(i);
      RawLink raw(port);
      if (c.lastRefused && i == c.joins - 1) {
        // A bare Join frame rather than raw.join, because a Refuse is expected rather than a
        // Welcome.
        raw.send(wire::Join{found[0].instance, 0, 0, 0, wire::new_key(), {}});
        expect_refused(raw, os::DPERR_NONEWPLAYERS);
        break;
      }
      const uint16_t machine = raw.join(found[0].instance, wire::new_exchange());
      ASSERT_TRUE(machine >= 2 && machine <= 3) << machine;
      const os::DPID r = player_of(machine, 1);
      raw.send(wire::PlayerAdd{{r, "cycler"}});
      auto created = next_message(*host);
      ASSERT_TRUE(created && created->player == r);
      // Closing the link must make the host destroy that machine's player.
      raw.close();  // the machine leaves
      auto gone = next_message(*host);
      ASSERT_TRUE(gone && gone->system == os::DPSYS_DESTROYPLAYERORGROUP && gone->player == r);
    }
    // Only in the no-rest case; with both numbers resting, no newcomer could get in.
    if (!c.lastRefused) expect_newcomer_served(*host, h, "Small", "after the cycling");
  }
}

// A raw member adds one player more than kMaxMachinePlayers. The host refuses with
// DPERR_CANTADDPLAYER and closes the link, yet still admits others.
TEST_F(HostileTraffic, AMachineBeyondItsShareOfPlayersIsToldAndOthersStillJoin) {
  RawLink raw(port);
  const uint16_t machine = raw.join(instance, wire::new_exchange());
  ASSERT_NE(machine, 0);
  for (uint16_t i = 1; i <= wire::kMaxMachinePlayers + 1; ++i)
    raw.send(wire::PlayerAdd{{player_of(machine, i), "bot"}});
  expect_refused(raw, os::DPERR_CANTADDPLAYER);
  EXPECT_TRUE(raw.closed());

  // Our own runtime keeps to its share and says so.
  for (size_t i = 1; i < wire::kMaxMachinePlayers; ++i)
    EXPECT_NE(create_player(*honest, "more"), 0u);
  const os::DPNAME name{sizeof name, 0, "one too many", nullptr};
  os::DPID id = 0;
  EXPECT_EQ(honest->CreatePlayer(&id, &name, nullptr, nullptr, 0, 0), os::DPERR_CANTADDPLAYER);

  expect_newcomer_served(*host, h, "Arena", "a newcomer");
}

// Every link comes from the one address elsewhere. Once kMaxAddressMachines of them are members,
// one more Join from it is refused, while a newcomer from the other address still gets in.
TEST_F(HostileTraffic, OneAddressCannotHoldEveryPlaceInTheSession) {
  const uint32_t elsewhere = 0x7F000002;
  std::vector<std::unique_ptr<RawLink>> held;
  for (size_t i = 0; i < wire::kMaxAddressMachines; ++i) {
    held.push_back(std::make_unique<RawLink>(port, elsewhere));
    ASSERT_NE(held.back()->join(instance, wire::new_exchange()), 0) << i;
  }
  RawLink more(port, elsewhere);
  more.send(wire::Join{instance, 0, 0, 0, wire::new_key(), {}});
  expect_refused(more, os::DPERR_NONEWPLAYERS);
  expect_newcomer_served(*host, h, "Arena", "from another address");
}

TEST_F(HostileTraffic, AFloodFillsOnlyItsSendersShareOfTheQueue) {
  RawMember raw(port, instance, *host);
  ASSERT_NE(raw.machine, 0);
  // More messages than the whole receive queue holds, while the host's program reads nothing.
  std::vector<uint8_t> flood;
  // 70000 one-byte data frames, sent as one buffer.
  for (int i = 0; i < 70000; ++i) {
    const auto frame = wire::encode_frame(wire::Data{raw.player, h, {'x'}});
    flood.insert(flood.end(), frame.begin(), frame.end());
  }
  raw.link.send(flood);
  // Until the host has taken all it will take.
  uint32_t count = 0, before = 1;
  // Polls every 100 ms until the count has stayed the same, and above zero, for five polls in a
  // row. That is half a second in which the host took no more of the flood.
  for (int quiet = 0; quiet < 5;) {
    before = count;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(host->GetMessageCount(0, &count), os::DP_OK);
    quiet = count == before && count > 0 ? quiet + 1 : 0;
  }
  ASSERT_EQ(send(*honest, p, h, "through the flood"), os::DP_OK);
  // The host takes it before its program reads anything (or never, when the queue is full).
  for (int i = 0; i < 100 && before == count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(host->GetMessageCount(0, &count), os::DP_OK);
  }
  // Reads up to the honest message, waiting up to 10000 ms for each. Every message before it must
  // be from the flood.
  for (uint32_t read = 0;; ++read) {
    auto m = next_message(*host, 10000);
    ASSERT_TRUE(m) << "the honest message was lost after " << read << " of the flood";
    if (m->from == p) {
      EXPECT_EQ(m->bytes, "through the flood");
      break;
    }
    ASSERT_EQ(m->from, raw.player);
  }
}

TEST_F(HostileTraffic, EnumerationsAreAnsweredOnlyAtTheProtocolsSizeAndABoundedRate) {
  net::Socket udp = net::udp_bind(0, nullptr);
  const auto small = wire::encode_packet(wire::EnumRequest{{}, 5});
  // The first 26 bytes of an encoded request with nonce 5, without the padding.
  const std::vector<uint8_t> shortRequest(small.begin(),
                                          small.begin() + 26);  // without the padding
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i)
    (void)net::send_datagram(udp, {net::kLoopback, port}, shortRequest.data(), shortRequest.size());
  const int asked = 200;
  for (int i = 0; i < asked; ++i) {
    // Nonces start at 7, so a reply with a lower nonce would answer one of the short requests.
    const auto request = wire::encode_packet(wire::EnumRequest{{}, static_cast<uint32_t>(7 + i)});
    (void)net::send_datagram(udp, {net::kLoopback, port}, request.data(), request.size());
  }
  int replies = 0;
  uint8_t buffer[wire::kMaxDatagram + 1];
  // Collects replies until a full second passes with none.
  while (net::wait_readable(udp, 1000)) {
    const long n = net::recv_datagram(udp, buffer, sizeof buffer, nullptr);
    if (n <= 0) continue;
    const auto packet = wire::decode_packet({buffer, static_cast<size_t>(n)});
    const auto* reply = packet ? std::get_if<wire::EnumReply>(&*packet) : nullptr;
    ASSERT_TRUE(reply);
    EXPECT_GE(reply->nonce, 7u) << "a request of another size was answered";
    // A reply never larger than a request, so answering never sends out more bytes than came in.
    EXPECT_LE(static_cast<size_t>(n), wire::kEnumRequestSize);
    ++replies;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(replies, 1);
  // The burst, then the steady rate over all the time the test took.
  EXPECT_LE(replies, 8 + static_cast<int>(8 * seconds) + 1);
  EXPECT_LT(replies, asked);

  auto asking = tcpip("127.0.0.1");
  EXPECT_EQ(enumerate(*asking).size(), 1u)
      << "an honest search from that address is still answered";
}

// After the host left, a member of the session that never held another machine's key cannot
// rejoin the new host in that machine's place (nor in its own under another key), and the
// honest machine still links up.
TEST_F(HostileTraffic, AForgedRejoinAfterTheHostLeftIsRefused) {
  // A second honest machine, with player q, gives the forger another machine's place to claim.
  auto second = join_session("Arena");
  ASSERT_TRUE(second);
  const os::DPID q = create_player(*second, "q");
  ASSERT_NE(q, 0u);
  auto created = next_message(*host);
  ASSERT_TRUE(created && created->player == q);
  RawMember raw(port, instance, *host);
  ASSERT_NE(raw.machine, 0);
  // The machine that owns p must hold the lowest number left, so it is expected to become the new
  // host.
  const uint16_t newHost = wire::owner_of(p), other = wire::owner_of(q);
  ASSERT_LT(newHost, other);
  ASSERT_LT(newHost, raw.machine);

  EXPECT_EQ(host->Close(), os::DP_OK);
  uint16_t newPort = 0;
  // Polls every 10 ms, for up to 30 seconds, until the honest machine reports a port for the
  // session it now hosts.
  for (int i = 0; i < 3000 && newPort == 0; ++i) {
    newPort = honest->session_port();
    if (newPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(newPort, 0) << "the lowest machine left never took over";
  const struct {
    const char* what;
    uint16_t machine;
    std::vector<wire::Player> players;
  } cases[] = {
      {"another machine's number", other, {{q, "forged"}}},
      {"its own number under another key", raw.machine, {{raw.player, "raw"}}},
      {"the new host's own number", newHost, {}},
      {"a number the session never had", 77, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawLink forger(newPort);
    // Each forged rejoin offers a newly made key, so none matches the key its claimed number
    // joined under.
    forger.send(wire::Join{instance, c.machine, 1, 2, wire::new_key(), c.players});
    expect_refused(forger, os::DPERR_CANTADDPLAYER);
    EXPECT_TRUE(forger.closed()) << "the link was kept";
  }

  // The machine whose place was claimed is still heard, in its own name, through the new host.
  std::optional<Message> heard;
  // Resends every 10 ms, since the second machine may link up to the new host only after a delay.
  for (int i = 0; i < 3000 && !heard; ++i) {
    send(*second, q, p, "after the move");
    heard = next_player_message(*honest, 10);
  }
  ASSERT_TRUE(heard) << "the honest machine never linked up to the new host";
  EXPECT_EQ(heard->from, q);
  EXPECT_EQ(heard->bytes, "after the move");
}

TEST_F(HostileTraffic, AHostWithoutDescriptorsAcceptsAgainOnceSomeAreFree) {
  std::optional<RawLink> raw;
  double spent;
  {
    // For this block every descriptor but one is taken; the link below takes that last one.
    NoDescriptors none(1);
    raw.emplace(port);  // the last descriptor: the host cannot take the connection
    raw->send(wire::Join{instance, 0, 0, 0, wire::new_key(), {}});
    // Meanwhile the connection waits; a host that polled it again and again would spend the
    // whole second (under load less, which passes all the same).
    const double cpu = process_seconds();
    const auto wall = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // CPU seconds of the whole process per wall-clock second of the sleep. A host spinning on the
    // waiting connection would come near 1.
    spent = (process_seconds() - cpu) /
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  }
  EXPECT_LT(spent, 0.5) << "the host spun while no descriptor was free";
  // The descriptors are back once the block ends, and the Welcome must arrive within 5000 ms.
  auto f = raw->frame(5000);
  ASSERT_TRUE(f && std::holds_alternative<wire::Welcome>(*f)) << "the waiting machine is admitted";
  expect_session_serves("after the descriptors came back");
}

}  // namespace
