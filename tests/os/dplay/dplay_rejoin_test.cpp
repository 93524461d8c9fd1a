// Host migration among strangers: the machine that took over first is driven by hand, keeps the
// rejoins it was sent, and leaves; at the next host, it and a member driven by hand send those
// rejoins again, changed or as they were. Each is refused, and changes nothing: the honest
// machines rejoin in their own places and are served.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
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

// A machine driven by hand that joined with an identity and ports of its own, as a runtime does,
// and notes what the host tells it of the other machines and their players.
struct HandMachine {
  RawLink link;
  wire::KeyPair exchange = wire::new_exchange();
  wire::Identity identity = wire::new_identity();
  net::Socket listener, udp;
  uint16_t tcpPort = 0, udpPort = 0;
  wire::Welcome table;
  std::map<uint16_t, wire::Machine> machines;
  std::vector<wire::Player> players;

  HandMachine(uint16_t port, const os::GUID& instance) : link(port) {
    listener = net::tcp_listen(0, &tcpPort);
    udp = net::udp_bind(0, &udpPort);
    wire::Join j{instance, 0, tcpPort, udpPort, exchange.pub, {}};
    wire::sign(j, {}, {}, identity);
    link.send(j);
    auto f = link.frame();
    EXPECT_TRUE(f && std::holds_alternative<wire::Welcome>(*f)) << "not welcomed";
    if (f && std::holds_alternative<wire::Welcome>(*f)) table = std::get<wire::Welcome>(*f);
    for (const auto& m : table.machines) machines[m.number] = m;
    players = table.players;
  }
  uint16_t number() const { return table.machine; }
  // Takes the host's frames until the player is known.
  void learn_until(os::DPID player) {
    while (!listed(player)) {
      auto f = link.frame();
      ASSERT_TRUE(f) << "never heard of player " << player;
      if (auto* a = std::get_if<wire::MachineAdd>(&*f)) machines[a->machine.number] = a->machine;
      if (auto* p = std::get_if<wire::PlayerAdd>(&*f)) players.push_back(p->player);
    }
  }
  bool listed(os::DPID player) const {
    for (const auto& p : players)
      if (p.id == player) return true;
    return false;
  }
};

// The answer of the host at `port` to a rejoin: made of its challenge by `make`, after knocking
// (or without asking for one).
using MakeRejoin = std::function<wire::Join(const wire::Nonce&)>;
std::optional<wire::Frame> rejoin_answer(RawLink& link, bool knock, const MakeRejoin& make) {
  wire::Nonce challenge{};
  if (knock) {
    link.send(wire::Knock{});
    auto f = link.frame();
    if (!f || !std::holds_alternative<wire::Challenge>(*f)) {
      ADD_FAILURE() << "no challenge";
      return std::nullopt;
    }
    challenge = std::get<wire::Challenge>(*f).nonce;
  }
  link.send(make(challenge));
  return link.frame();
}

// Until the message is heard: datagrams may be lost, and a machine may still be linking up.
bool heard(os::DirectPlay& from, os::DPID sender, os::DirectPlay& to, os::DPID addressee,
           const std::string& text, bool guaranteed) {
  for (int i = 0; i < kMessageWait / 20; ++i) {
    if (send(from, sender, addressee, text, guaranteed) == os::DP_OK)
      for (auto m = next_player_message(to, 20); m; m = next_player_message(to, 0))
        if (m->from == sender && m->bytes == text) return true;
  }
  return false;
}

uint16_t port_when_host(os::DirectPlay& dp) {
  for (int i = 0; i < kMessageWait / 10; ++i) {
    if (const uint16_t port = dp.session_port()) return port;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

TEST(HostileMigration, RejoinsSentAgainChangedOrForAnotherHostAreRefusedAndTheMachinesRejoin) {
  HostedWithPlayer session;
  ASSERT_NO_FATAL_FAILURE(session.open("Chain"));
  auto& host = session.host;
  const os::DPID h = session.h;
  const os::GUID instance = session.instance;
  const uint16_t port = session.port;

  // The first to join, which takes over when the host leaves.
  HandMachine successor(port, instance);
  ASSERT_EQ(successor.number(), 2);
  auto a = join_session("Chain");
  auto b = join_session("Chain");
  auto c = join_session("Chain");
  ASSERT_TRUE(a && b && c);
  const os::DPID pa = create_player(*a, "a"), pb = create_player(*b, "b"),
                 pc = create_player(*c, "c");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(next_message(*host));
  HandMachine member(port, instance);
  const os::DPID pm = player_of(member.number(), 1);
  member.link.send(wire::PlayerAdd{{pm, "m"}});
  successor.learn_until(pm);
  const uint16_t na = wire::owner_of(pa), nb = wire::owner_of(pb), nc = wire::owner_of(pc);

  // The host leaves; the successor takes the rejoins of the three runtimes, keeps them, and
  // welcomes them.
  ASSERT_EQ(host->Close(), os::DP_OK);
  const wire::KeyPair successorHalf = wire::new_exchange();
  std::map<uint16_t, wire::Join> kept;
  std::map<uint16_t, RawLink> rejoined;
  while (kept.size() < 3) {
    ASSERT_TRUE(net::wait_readable(successor.listener, kMessageWait)) << "the runtimes never came";
    RawLink l(net::tcp_accept(successor.listener, nullptr));
    auto knock = l.frame();
    ASSERT_TRUE(knock && std::holds_alternative<wire::Knock>(*knock)) << "no knock";
    const wire::Nonce nonce = wire::new_nonce();
    l.send(wire::Challenge{nonce});
    auto f = l.frame();
    ASSERT_TRUE(f && std::holds_alternative<wire::Join>(*f)) << "no rejoin";
    const wire::Join j = std::get<wire::Join>(*f);
    EXPECT_TRUE(wire::is_signed(j, nonce, successor.identity.pub));
    kept[j.machine] = j;
    rejoined.emplace(j.machine, std::move(l));
  }
  wire::Welcome w;
  w.host = successor.number();
  w.session = successor.table.session;
  w.exchange = successorHalf.pub;
  for (auto& [n, m] : successor.machines)
    if (n != 1) {
      m.ip = 0;
      if (kept.count(n)) {
        m.tcpPort = kept[n].tcpPort;
        m.udpPort = kept[n].udpPort;
      }
      w.machines.push_back(m);
    }
  for (const auto& p : successor.players)
    if (p.id != h) w.players.push_back(p);
  for (auto& [n, l] : rejoined) {
    w.machine = n;
    l.send(w);
  }

  // The successor leaves the first of them, which takes over as the next host.
  rejoined.at(na).close();
  const uint16_t next = port_when_host(*a);
  ASSERT_NE(next, 0) << "the next machine never took over";
  const wire::Proof nextIdentity = successor.machines.at(na).proof;
  // The member's own rejoin at the first migration, as it signed it for the successor.
  wire::Join memberOld{instance,       member.number(),          member.tcpPort,
                       member.udpPort, wire::new_exchange().pub, {{pm, "m"}}};
  wire::sign(memberOld, wire::new_nonce(), successor.identity.pub, member.identity);
  auto changed = [](wire::Join j, uint16_t tcp, uint16_t udp, std::optional<wire::Player> ghost) {
    j.tcpPort = tcp;
    j.udpPort = udp;
    if (ghost) j.players.push_back(*ghost);
    return j;
  };
  const struct {
    const char* what;
    bool knock;
    MakeRejoin make;
  } attacks[] = {
      {"the former host sends b's rejoin as it received it", true,
       [&](const wire::Nonce&) { return kept[nb]; }},
      {"the same without asking for a challenge", false,
       [&](const wire::Nonce&) { return kept[nb]; }},
      {"c's rejoin with the former host's ports", true,
       [&](const wire::Nonce&) {
         return changed(kept[nc], successor.tcpPort, successor.udpPort, std::nullopt);
       }},
      {"the same with a ghost player", true,
       [&](const wire::Nonce&) {
         return changed(kept[nc], successor.tcpPort, successor.udpPort,
                        wire::Player{player_of(nc, 99), "ghost"});
       }},
      {"the member's own rejoin again, with other ports and a ghost", true,
       [&](const wire::Nonce&) {
         return changed(memberOld, successor.tcpPort, successor.udpPort,
                        wire::Player{player_of(member.number(), 99), "ghost"});
       }},
      {"the member's rejoin for this challenge but signed for another host", true,
       [&](const wire::Nonce& challenge) {
         wire::Join j = memberOld;
         wire::sign(j, challenge, successor.identity.pub, member.identity);
         return j;
       }},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.what);
    RawLink forger(next);
    const auto answer = rejoin_answer(forger, attack.knock, attack.make);
    ASSERT_TRUE(answer && std::holds_alternative<wire::Refuse>(*answer)) << "not refused";
    EXPECT_EQ(std::get<wire::Refuse>(*answer).result, os::DPERR_CANTADDPLAYER);
    EXPECT_TRUE(forger.closed()) << "the link was kept";
  }

  // The member's honest rejoin, and the runtimes', are welcomed in their own places.
  RawLink memberLink(next);
  const auto answer = rejoin_answer(memberLink, true, [&](const wire::Nonce& challenge) {
    wire::Join j{instance,       member.number(),          member.tcpPort,
                 member.udpPort, wire::new_exchange().pub, {{pm, "m"}}};
    wire::sign(j, challenge, nextIdentity, member.identity);
    return j;
  });
  ASSERT_TRUE(answer && std::holds_alternative<wire::Welcome>(*answer)) << "the member refused";
  EXPECT_EQ(std::get<wire::Welcome>(*answer).machine, member.number());
  rejoined.clear();
  EXPECT_TRUE(heard(*b, pb, *a, pa, "b is back", true));
  EXPECT_TRUE(heard(*c, pc, *a, pa, "c is back", true));
  // Datagrams go to the ports the machines themselves announced.
  EXPECT_TRUE(heard(*a, pa, *b, pb, "to b", false));
  EXPECT_TRUE(heard(*a, pa, *c, pc, "to c", false));
  EXPECT_TRUE(heard(*b, pb, *c, pc, "b to c", false));
  std::vector<os::DPID> listed;
  for (const auto& p : players(*a)) listed.push_back(p.id);
  EXPECT_THAT(listed, ::testing::UnorderedElementsAre(pa, pb, pc, pm)) << "no ghost";
}

}  // namespace
