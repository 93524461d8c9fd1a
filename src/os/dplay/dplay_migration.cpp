// Machines leaving, and host migration: when the host goes, the machine with the lowest number
// takes over and the others link up to it again, with their players, or the session is lost.
#include <algorithm>

#include "os/dplay/dplay_state.h"

namespace os::dplay {

namespace {

constexpr auto kMigration = milliseconds(5000);  // to link up to a new host, and to be rejoined

// A rejoining machine's players as it has them now: those it no longer has go, the others are
// taken, and the session learns of both.
void take_rejoined_players(State& s, const dpwire::Join& j) {
  std::vector<DPID> gone;
  for (const auto& p : s.players)
    if (owner_of(p.id) == j.machine && !listed(j.players, p.id)) gone.push_back(p.id);
  for (DPID id : gone) {
    remove_player(s, id, true);
    broadcast(s, dpwire::PlayerDel{id}, j.machine);
  }
  for (const auto& p : j.players)
    if (add_player(s, p)) {
      announce(s, DPSYS_CREATEPLAYERORGROUP, p);
      broadcast(s, dpwire::PlayerAdd{p}, j.machine);
    }
}

// A machine left: its players go with it, and the host tells everyone.
void remove_machine(State& s, uint16_t number) {
  std::vector<DPID> gone;
  for (const auto& p : s.players)
    if (owner_of(p.id) == number) gone.push_back(p.id);
  for (DPID id : gone) {
    remove_player(s, id, true);
    if (s.role == Role::Host) broadcast(s, dpwire::PlayerDel{id}, number);
  }
  const bool known =
      std::erase_if(s.machines, [&](const auto& m) { return m.number == number; }) > 0;
  s.channels.erase(number);
  if (s.role == Role::Host && known) {
    s.numbers.give_back(number, Clock::now());
    broadcast(s, dpwire::MachineDel{number}, number);
  }
}

void lose_session(State& s) {
  s.role = Role::Lost;
  s.link = nullptr;
  s.awaitingRejoins = false;
  for (auto& l : s.links) l->dead = true;
  announce(s, DPSYS_SESSIONLOST);
}

void become_host(State& s) {
  s.role = Role::Host;
  s.hostMachine = s.self;
  s.link = nullptr;
  s.channels.clear();  // each machine proves itself again, and agrees new keys, as it links up
  std::vector<uint16_t> used;
  for (const auto& m : s.machines) used.push_back(m.number);
  s.numbers = IdPool(s.limits.machineNumbers, s.limits.numberRest);
  s.numbers.resume(used, s.lastMachine, Clock::now());
  announce(s, DPSYS_HOST);
  s.awaitingRejoins = true;
  s.deadline = Clock::now() + kMigration;
}

// Links up to the machine that takes over as host: it knocks, and rejoins once challenged.
void rejoin(State& s, uint16_t next) {
  const dpwire::Machine* m = machine(s, next);
  auto l = std::make_unique<Link>();
  l->sock = net::tcp_connect_start({m->ip, m->tcpPort});
  if (!l->sock) return lose_session(s);
  l->ip = m->ip;
  l->machine = next;
  l->connecting = true;
  send_frame(s, *l, dpwire::Knock{});
  l->knocked = true;
  s.hostMachine = next;
  s.role = Role::Migrating;
  s.deadline = Clock::now() + kMigration;
  s.link = l.get();
  s.links.push_back(std::move(l));
}

// The host is gone: the lowest-numbered machine left takes over, if the session allows it.
void host_left(State& s) {
  s.link = nullptr;
  if (!(s.session.flags & DPSESSION_MIGRATEHOST)) return lose_session(s);
  remove_machine(s, s.hostMachine);
  uint16_t next = s.self;
  for (const auto& m : s.machines) next = std::min(next, m.number);
  if (next == s.self) return become_host(s);
  rejoin(s, next);
}

}  // namespace

bool challenge(State& s, Link& l) {
  if (l.challenge) return false;
  l.challenge = dpwire::new_nonce();
  send_frame(s, l, dpwire::Challenge{*l.challenge});
  return true;
}

// A machine of the session links up again after the host changed: only with a rejoin that it
// signed over this link's challenge, for this host, as it is. Any other is refused and changes
// nothing: the machine's place stays open for it.
bool take_rejoin(State& s, Link& l, const dpwire::Join& j) {
  dpwire::Machine* m = machine(s, j.machine);
  if (!m || j.machine == s.self || link_of(s, j.machine) || !(m->proof == j.identity) ||
      !l.challenge || !dpwire::is_signed(j, *l.challenge, s.identity.pub))
    return refuse(s, l, DPERR_CANTADDPLAYER);
  const dpwire::KeyPair half = dpwire::new_exchange();
  const auto keys = dpwire::host_keys(half, j.exchange);
  if (!keys || j.players.size() > dpwire::kMaxMachinePlayers)
    return refuse(s, l, DPERR_CANTADDPLAYER);
  for (const auto& p : j.players)
    if (owner_of(p.id) != j.machine) return false;
  l.machine = j.machine;
  s.channels[j.machine] = Channel{keys->send, keys->receive, 0, {}};
  m->ip = l.ip;
  m->tcpPort = j.tcpPort;
  m->udpPort = j.udpPort;
  take_rejoined_players(s, j);
  send_frame(s, l, welcome_for(s, l.machine, half.pub));
  return true;
}

bool answer_challenge(State& s, Link& l, const dpwire::Challenge& c) {
  const dpwire::Machine* next = machine(s, s.hostMachine);
  if (s.role != Role::Migrating || !l.knocked || !next) return false;
  s.exchange = dpwire::new_exchange();
  dpwire::Join join{s.session.instance, s.self, s.tcpPort, s.udpPort, s.exchange.pub, {}};
  for (const auto& p : s.players)
    if (owner_of(p.id) == s.self) join.players.push_back(p);
  dpwire::sign(join, c.nonce, next->proof, s.identity);
  l.knocked = false;
  std::vector<uint8_t> later = std::move(l.later);
  l.later.clear();
  send_frame(s, l, join);
  l.out.insert(l.out.end(), later.begin(), later.end());
  return true;
}

bool take_new_host_welcome(State& s, Link& l, const dpwire::Welcome& w) {
  if (s.role != Role::Migrating || l.knocked || !take_welcome(s, w, l.ip, true)) return false;
  s.role = Role::Peer;
  return true;
}

void link_lost(State& s, Link& l) {
  if (&l == s.link) {
    if (s.role == Role::Peer)
      host_left(s);
    else if (s.role == Role::Migrating)
      lose_session(s);
  } else if (s.role == Role::Host && l.machine != 0) {
    remove_machine(s, l.machine);
  }
}

// A migration that takes too long loses the session; the machines that have not linked up to
// the new host by the deadline leave it.
void check_migration(State& s, Clock::time_point now) {
  if (s.role == Role::Migrating && now >= s.deadline) lose_session(s);
  if (s.role == Role::Host && s.awaitingRejoins && now >= s.deadline) {
    s.awaitingRejoins = false;
    std::vector<uint16_t> silent;
    for (const auto& m : s.machines)
      if (m.number != s.self && !link_of(s, m.number)) silent.push_back(m.number);
    for (uint16_t n : silent) remove_machine(s, n);
  }
}

}  // namespace os::dplay
