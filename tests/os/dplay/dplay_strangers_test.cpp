// A session among strangers: a peer of the session (or one who only sees its traffic) sends
// copies of datagrams it caught, keys it read off the wire, and floods; each is refused or held
// to its own share, and the honest machines are served afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/dplay_helpers.h"
#include "os/winsock/session_sockets.h"
#include "os/dplay/dplay_wire.h"
#include "net/raw_link.h"

using namespace dptest;
namespace net = os::net;
namespace wire = os::dpwire;

namespace {

// The player messages that arrive until `last` does, every copy included.
std::vector<std::string> player_messages_until(os::DirectPlay& dp, const std::string& last) {
  std::vector<std::string> got;
  while (got.empty() || got.back() != last) {
    auto m = next_player_message(dp, kMessageWait);
    if (!m) {
      ADD_FAILURE() << "\"" << last << "\" never came";
      break;
    }
    got.push_back(m->bytes);
  }
  return got;
}

void send_packet(const net::Socket& udp, uint16_t port, const wire::Datagram& d) {
  const auto bytes = wire::encode_packet(d);
  (void)net::send_datagram(udp, {net::kLoopback, port}, bytes.data(), bytes.size());
}

struct HostedSession : ::testing::Test, HostedWithPlayer {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open("Strangers")); }
  // A runtime that joins now is admitted, and its player heard.
  void expect_newcomer_served() {
    auto late = join_session("Strangers");
    ASSERT_TRUE(late) << "the newcomer was not admitted";
    const os::DPID q = create_player(*late, "late");
    ASSERT_EQ(send(*late, q, h, "newcomer"), os::DP_OK);
    EXPECT_EQ(player_messages_until(*host, "newcomer").back(), "newcomer");
  }
};

TEST_F(HostedSession, ACopyOfADatagramCountsOnce) {
  RawMember raw(port, instance, *host);
  ASSERT_NE(raw.machine, 0);
  net::Socket udp = net::udp_bind(0, nullptr);
  const wire::Datagram first = raw.sealed(h, "first", 0), second = raw.sealed(h, "second", 1);
  for (int i = 0; i < 3; ++i) send_packet(udp, port, first);
  send_packet(udp, port, second);
  for (int i = 0; i < 3; ++i) send_packet(udp, port, first);  // later, and from elsewhere
  send_packet(udp, port, raw.sealed(h, "last", 2));
  EXPECT_EQ(player_messages_until(*host, "last"),
            (std::vector<std::string>{"first", "second", "last"}));
}

TEST_F(HostedSession, ABurstOfAMembersDatagramsIsTakenWhole) {
  // More than a machine's share of one turn of the host's socket: the rest wait for the next.
  RawMember raw(port, instance, *host);
  ASSERT_NE(raw.machine, 0);
  net::Socket udp = net::udp_bind(0, nullptr);
  std::vector<std::string> sent;
  for (uint64_t i = 0; i < 100; ++i) {
    sent.push_back("burst " + std::to_string(i));
    send_packet(udp, port, raw.sealed(h, sent.back(), i));
  }
  EXPECT_EQ(player_messages_until(*host, sent.back()), sent);
}

// A host of a session driven by hand: it answers the search, takes one machine's join and
// speaks to it.
class FakeHost {
 public:
  FakeHost() {
    PortPair ports = bind_port_pair();
    port = ports.port;
    listener = std::move(ports.tcp);
    udp = std::move(ports.udp);
    os::set_directplay_port(port);
    session.instance = {0x1234, 5, 6, {7}};
    session.flags = kMigrating;
    session.name = "Fake";
  }

  // Answers searches until the machine links up, then takes its join and welcomes it; false
  // when it never comes.
  // *seen receives the bytes of both frames, as one who watches the link reads them.
  bool admit(wire::Join* join, std::vector<uint8_t>* seen) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMessageWait);
    while (std::chrono::steady_clock::now() < until) {
      answer_searches();
      if (!net::wait_readable(listener, 20)) continue;
      link.emplace(net::tcp_accept(listener, nullptr));
      auto f = link->frame();
      if (!f || !std::holds_alternative<wire::Join>(*f)) return false;
      *join = std::get<wire::Join>(*f);
      const auto keys = wire::host_keys(exchange, join->exchange);
      if (!keys) return false;
      key = keys->send;
      wire::Welcome w{2,           1, session, {{1, 0, port, port, {}}}, {{hostPlayer, "fake"}},
                      exchange.pub};
      *seen = wire::encode_frame(*f);
      const auto welcomed = wire::encode_frame(w);
      seen->insert(seen->end(), welcomed.begin(), welcomed.end());
      link->send(w);
      return true;
    }
    return false;
  }

  void send(uint16_t toPort, const wire::Datagram& d) const { send_packet(udp, toPort, d); }

  net::Socket listener, udp;
  uint16_t port = 0;
  wire::Session session;
  std::optional<RawLink> link;
  wire::KeyPair exchange = wire::new_exchange();
  wire::Key key{};  // what it seals its datagrams to the machine under
  const os::DPID hostPlayer = player_of(1, 1);

 private:
  void answer_searches() {
    uint8_t buffer[wire::kMaxDatagram + 1];
    net::Endpoint from;
    for (long n; (n = net::recv_datagram(udp, buffer, sizeof buffer, &from)) != -1;) {
      const auto packet =
          n > 0 ? wire::decode_packet({buffer, static_cast<size_t>(n)}) : std::nullopt;
      const auto* q = packet ? std::get_if<wire::EnumRequest>(&*packet) : nullptr;
      if (!q) continue;
      const auto reply = wire::encode_packet(wire::EnumReply{q->nonce, port, session});
      (void)net::send_datagram(udp, from, reply.data(), reply.size());
    }
  }
};

// A runtime that joined a host driven by hand.
struct JoinedMember : ::testing::Test {
  void SetUp() override {
    auto joining = std::async(std::launch::async, [] { return join_session("Fake"); });
    ASSERT_TRUE(fake.admit(&join, &seen));
    member = joining.get();
    ASSERT_TRUE(member);
    p = create_player(*member, "p");
  }
  // A datagram from the host's player, sealed under the key given.
  wire::Datagram from_host(const std::string& text, uint64_t seq, const wire::Key& key) const {
    wire::Datagram d{1, fake.hostPlayer, p, bytes_of(text), {}, seq};
    wire::seal(d, key);
    return d;
  }
  wire::Datagram from_host(const std::string& text, uint64_t seq) const {
    return from_host(text, seq, fake.key);
  }

  FakeHost fake;
  wire::Join join;
  std::vector<uint8_t> seen;
  std::unique_ptr<os::DirectPlay> member;
  os::DPID p = 0;
};

TEST_F(JoinedMember, ACopyOfTheHostsDatagramCountsOnce) {
  const wire::Datagram first = from_host("first", 0);
  for (int i = 0; i < 3; ++i) fake.send(join.udpPort, first);
  fake.send(join.udpPort, from_host("second", 1));
  for (int i = 0; i < 3; ++i) fake.send(join.udpPort, first);
  fake.send(join.udpPort, from_host("last", 2));
  EXPECT_EQ(player_messages_until(*member, "last"),
            (std::vector<std::string>{"first", "second", "last"}));
}

TEST_F(JoinedMember, NoKeyReadOffTheLinkSealsADatagramForTheHost) {
  // Every run of key length in what crossed the link, as a key; a few at a time, each few
  // followed by a genuine datagram, so that none is lost to a full socket buffer.
  uint64_t seq = 0;
  int forged = 0;
  for (size_t at = 0; at + sizeof(wire::Key) <= seen.size(); ++at) {
    wire::Key k;
    std::copy_n(seen.begin() + static_cast<std::ptrdiff_t>(at), k.size(), k.begin());
    fake.send(join.udpPort, from_host("forged", seq++, k));
    if (at % 16 != 15 && at + sizeof(wire::Key) < seen.size()) continue;
    const std::string mark = "genuine " + std::to_string(at);
    fake.send(join.udpPort, from_host(mark, seq++));
    for (const std::string& got : player_messages_until(*member, mark)) forged += got == "forged";
  }
  EXPECT_EQ(forged, 0);
}

TEST_F(JoinedMember, WhatTheHostSentJustBeforeItLeftIsTaken) {
  // The bytes and the close arrive together: the frames before the close still count.
  fake.link->send(wire::Data{fake.hostPlayer, p, bytes_of("last words")});
  fake.link->close();
  const auto m = next_player_message(*member);
  ASSERT_TRUE(m) << "lost with the link";
  EXPECT_EQ(m->bytes, "last words");
}

TEST_F(JoinedMember, PlayerChangesAreBusyWhereMessagesAreWhileTheHostTakesNothing) {
  // Messages ever shorter, until even the shortest waits.
  os::HRESULT hr = os::DP_OK;
  for (size_t size : {1u << 20, 1u << 14, 1u << 8, 1u}) {
    hr = os::DP_OK;
    for (int i = 0; i < 4096 && hr == os::DP_OK; ++i)
      hr = send(*member, p, fake.hostPlayer, std::string(size, 'x'));
    ASSERT_EQ(hr, os::DPERR_BUSY) << "the host took everything";
  }
  const os::DPNAME name{sizeof name, 0, "q", nullptr};
  os::DPID q = 0;
  EXPECT_EQ(member->CreatePlayer(&q, &name, nullptr, nullptr, 0, 0), os::DPERR_BUSY);
  EXPECT_EQ(member->DestroyPlayer(p), os::DPERR_BUSY);
  EXPECT_EQ(players(*member),
            (std::vector<Listed>{{fake.hostPlayer, "fake", false}, {p, "p", true}}))
      << "a busy call changed the table";
  // Once the host takes what waited, the calls go through again.
  for (int i = 0; i < kMessageWait / 10 && hr == os::DPERR_BUSY; ++i) {
    fake.link->skim(SIZE_MAX);
    hr = member->CreatePlayer(&q, &name, nullptr, nullptr, 0, 0);
    if (hr == os::DPERR_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(hr, os::DP_OK);
}

TEST_F(HostedSession, AJoinThatRepeatsAnothersHalfOfTheExchangeGetsKeysOfItsOwn) {
  // The second joiner has only the first one's public half, seen on the wire; were the keys the
  // same, the host's datagrams for it could be passed on to the first as the host's.
  const wire::KeyPair exchange = wire::new_exchange();
  RawLink first(port), second(port);
  wire::Welcome toFirst, toSecond;
  ASSERT_NE(first.join(instance, exchange, &toFirst), 0);
  ASSERT_NE(second.join(instance, exchange, &toSecond), 0);
  EXPECT_NE(toFirst.exchange, toSecond.exchange);
  EXPECT_NE(sending_key(exchange, toFirst), sending_key(exchange, toSecond));
}

TEST_F(HostedSession, AJoinWaitingToBeReadIsNeverPushedOutByNewConnections) {
  // Connections that come and go as fast as they can, while an honest machine joins again and
  // again. They come from the address other tests take free ports on: the ports they leave
  // resting after the close are then never offered as free.
  std::atomic<bool> done{false};
  std::atomic<int> churned{0};
  std::vector<std::thread> churners;
  for (int t = 0; t < 3; ++t)
    churners.emplace_back([&] {
      while (!done) {
        net::Socket s = net::tcp_connect({net::kLoopback, port}, 1000);
        ++churned;
      }
    });
  int welcomed = 0;
  const int joins = 10;
  for (int i = 0; i < joins; ++i) {
    RawLink honest(port, 0, kMessageWait);
    honest.send(wire::Join{instance, 0, 0, 0, wire::new_exchange().pub, {}});
    auto f = honest.frame();
    welcomed += f && std::holds_alternative<wire::Welcome>(*f);
  }
  done = true;
  for (auto& t : churners) t.join();
  EXPECT_EQ(welcomed, joins) << "among " << churned << " churning connections";
  expect_newcomer_served();
}

uint32_t message_count(os::DirectPlay& dp) {
  uint32_t count = 0;
  EXPECT_EQ(dp.GetMessageCount(0, &count), os::DP_OK);
  return count;
}

// The size of the program's queue once it stops growing: the flood taken as far as it will be.
uint32_t settled_count(os::DirectPlay& dp) {
  uint32_t count = 0, before = 0;
  for (int quiet = 0; quiet < 5;) {
    before = count;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    count = message_count(dp);
    quiet = count == before && count > 0 ? quiet + 1 : 0;
  }
  return count;
}

// Gives the messages sent last a while to be queued before the program reads: were they read
// at once, the room the reading frees would take them whether or not there was room for them.
void until_count(os::DirectPlay& dp, uint32_t count) {
  for (int i = 0; i < 100 && message_count(dp) < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Members, from addresses of their own, that each send more short messages than a share of
// the queue holds: together, as many as the whole queue held before shares were kept apart.
struct Flooders {
  static constexpr int kMembers = 16, kMessages = 4100;
  std::vector<std::unique_ptr<RawMember>> members;
  Flooders(uint16_t port, const os::GUID& instance, os::DirectPlay& host) {
    for (int i = 0; i < kMembers; ++i)
      members.push_back(std::make_unique<RawMember>(port, instance, host, 0x7F000002 + i % 2));
  }
  void flood(os::DPID to) {
    std::vector<uint8_t> bytes;
    for (auto& m : members)
      for (int i = 0; i < kMessages; ++i) {
        const auto frame = wire::encode_frame(wire::Data{m->player, to, {'f'}});
        bytes.insert(bytes.end(), frame.begin(), frame.end());
      }
    const size_t each = bytes.size() / members.size();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < members.size(); ++i)
      threads.emplace_back([&, i] {
        members[i]->link.send({bytes.begin() + static_cast<std::ptrdiff_t>(i * each),
                               bytes.begin() + static_cast<std::ptrdiff_t>((i + 1) * each)});
      });
    for (auto& t : threads) t.join();
  }
};

struct FairShares : HostedSession {
  void SetUp() override {
    HostedSession::SetUp();
    honest = join_session("Strangers");
    ASSERT_TRUE(honest);
    p = create_player(*honest, "p");
    auto created = next_message(*host);
    ASSERT_TRUE(created && created->player == p);
  }
  std::unique_ptr<os::DirectPlay> honest;
  os::DPID p = 0;
};

TEST_F(FairShares, FloodsOfOthersLeaveTheHonestSendersShareOfTheHostsQueue) {
  Flooders flooders(port, instance, *host);
  flooders.flood(h);
  const uint32_t flooded = settled_count(*host);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(send(*honest, p, h, "ping " + std::to_string(i)), os::DP_OK);
  until_count(*host, flooded + 2);
  const auto got = player_messages_until(*host, "ping 1");
  EXPECT_EQ(std::count(got.begin(), got.end(), "ping 0"), 1);
}

TEST_F(FairShares, FloodsOfOthersLeaveTheHonestSendersShareOfAMembersQueue) {
  auto member = join_session("Strangers");
  ASSERT_TRUE(member);
  const os::DPID m = create_player(*member, "m");
  ASSERT_EQ(next_message(*host)->player, m);
  for (int i = 0; i < 3000 && players(*honest).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Flooders flooders(port, instance, *host);
  flooders.flood(m);
  const uint32_t flooded = settled_count(*member);
  const int sent = 20;
  for (int i = 0; i < sent; ++i)
    ASSERT_EQ(send(*honest, p, m, "from p " + std::to_string(i)), os::DP_OK);
  until_count(*member, flooded + sent);
  const std::string last = "from p " + std::to_string(sent - 1);
  const auto got = player_messages_until(*member, last);
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const std::string& x) { return x.starts_with("from p"); }),
            sent);
}

void ask(const net::Socket& udp, uint16_t port, uint32_t nonce) {
  const auto request = wire::encode_packet(wire::EnumRequest{{}, nonce});
  (void)net::send_datagram(udp, {net::kLoopback, port}, request.data(), request.size());
}

// The answers that come to the sockets until they have been quiet for a while.
int answers(const std::vector<net::Socket>& sockets) {
  int n = 0;
  uint8_t buffer[wire::kMaxDatagram + 1];
  for (auto quiet = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - quiet < std::chrono::seconds(1);) {
    for (const auto& udp : sockets)
      while (net::recv_datagram(udp, buffer, sizeof buffer, nullptr) > 0) {
        ++n;
        quiet = std::chrono::steady_clock::now();
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return n;
}

TEST_F(HostedSession, RequestsFromAMachinesAddressDoNotSpendItsSearches) {
  std::atomic<bool> done{false};
  std::thread asker([&] {
    net::Socket udp = net::udp_bind(0, nullptr);
    for (uint32_t nonce = 1; !done; ++nonce) {
      ask(udp, port, nonce);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the asker's burst is spent
  int found = 0;
  const int searches = 5;
  for (int i = 0; i < searches; ++i) found += enumerate(*tcpip("127.0.0.1")).size() == 1;
  done = true;
  asker.join();
  EXPECT_EQ(found, searches);
}

TEST_F(HostedSession, EnumerationsAreBoundedForAnyNumberOfSourcesAndAskingAgainCostsNothing) {
  std::vector<net::Socket> sources;
  for (uint32_t i = 0; i < 100; ++i) sources.push_back(net::udp_bind(0, nullptr, 0x7F000002 + i));
  const auto start = std::chrono::steady_clock::now();
  const int each = 10;
  // A few at a time, so that the host's socket buffer holds them all.
  for (int round = 0; round < each; ++round)
    for (size_t i = 0; i < sources.size(); ++i) {
      ask(sources[i], port, static_cast<uint32_t>(i * 100 + round));
      if (i % 25 == 24) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  const int asked = each * static_cast<int>(sources.size());
  const int answered = answers(sources);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(answered, 1);
  EXPECT_LE(answered, 64 + static_cast<int>(64 * seconds) + 1)
      << "of " << asked << " in " << seconds << " s";

  // One source asking again and again under one nonce is answered once.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<net::Socket> one;
  one.push_back(net::udp_bind(0, nullptr));
  for (int i = 0; i < 5; ++i) ask(one[0], port, 42);
  EXPECT_EQ(answers(one), 1);
  EXPECT_EQ(enumerate(*tcpip("127.0.0.1")).size(), 1u) << "an honest search is answered afterwards";
}

// Takes the host's messages, as a game's loop would, until stopped; notes the player who left.
struct Drain {
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::vector<os::DPID> left;
  std::thread thread;
  explicit Drain(os::DirectPlay& dp)
      : thread([this, &dp] {
          while (!stop)
            if (auto m = next_message(dp, 10); m && m->system == os::DPSYS_DESTROYPLAYERORGROUP) {
              std::lock_guard guard(lock);
              left.push_back(m->player);
            }
        }) {}
  bool gone(os::DPID player) {
    std::lock_guard guard(lock);
    return std::find(left.begin(), left.end(), player) != left.end();
  }
  ~Drain() { finish(); }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

TEST_F(HostedSession, AReaderThatKeepsUpStaysAndHoldsTheFloodBackAndOneThatTakesNothingGoes) {
  RawMember flooder(port, instance, *host), reader(port, instance, *host),
      silent(port, instance, *host);
  ASSERT_NE(flooder.machine, 0);
  Drain drain(*host);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread flood([&] {
    const auto frame = wire::encode_frame(
        wire::Data{flooder.player, 0, std::vector<uint8_t>(wire::kMaxData, 'f')});
    while (!stop && flooder.link.send_all(frame, stop)) ++frames;
  });
  // The reader takes a few MiB a second, each of the flood's frames as it comes, for longer
  // than one that falls behind is given: the flood waits for it.
  for (int i = 0; i < 200 && !drain.gone(reader.player); ++i) {
    reader.link.skim(256u << 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_FALSE(drain.gone(reader.player))
      << "the reader was dropped after " << frames << " frames of the flood";
  // The silent member, which took nothing, is the one that went.
  for (int i = 0; i < kMessageWait / 10 && !drain.gone(silent.player); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(drain.gone(silent.player)) << "the silent member was kept";
  stop = true;
  flood.join();
  drain.finish();
  reader.link.send(wire::Data{reader.player, h, bytes_of("still here")});
  const auto got =
      player_messages_until(*host, "still here");  // after the flood's last (too long to show)
  EXPECT_TRUE(!got.empty() && got.back() == "still here");
  EXPECT_TRUE(reader.link.skim(SIZE_MAX)) << "the reader was dropped at the end";
}

}  // namespace
