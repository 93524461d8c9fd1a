// Opening a session: creating it, joining it (the machine's side), and the host taking joins
// and handing out its tables.
#include <algorithm>
#include <cstring>
#include <variant>

#include "os/dplay/dplay_state.h"

namespace os::dplay {

namespace {

constexpr int kConnectMs = 3000;
constexpr int kWelcomeMs = 3000;

GUID random_guid() {
  GUID g;
  const uint64_t a = random64(), b = random64();
  std::memcpy(&g, &a, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&g) + 8, &b, 8);
  return g;
}

// --- the tables as the host hands them out ---

// The table as a machine receives it: 0 stands for "the host's address as you reach it".
std::vector<dpwire::Machine> machines_to_send(const State& s) {
  std::vector<dpwire::Machine> out = s.machines;
  for (auto& m : out)
    if (m.number == s.self || net::is_loopback(m.ip)) m.ip = 0;
  return out;
}

// The machines of a welcome, each once, with the host's address filled in; false when the host
// is not among them.
bool welcome_machines(State& s, const dpwire::Welcome& w, uint32_t hostIp,
                      std::vector<dpwire::Machine>& table) {
  bool hostListed = false;
  for (dpwire::Machine m : w.machines) {
    if (std::any_of(table.begin(), table.end(),
                    [&](const auto& t) { return t.number == m.number; }))
      continue;
    if (m.ip == 0) m.ip = hostIp;
    if (m.number == w.host) hostListed = true;
    s.lastMachine = std::max(s.lastMachine, m.number);
    table.push_back(m);
  }
  return hostListed;
}

// The players of a welcome, this machine's own kept as they are.
void take_welcome_players(State& s, const dpwire::Welcome& w, bool announceChanges) {
  std::vector<dpwire::Player> next;
  for (const auto& p : s.players) {
    if (owner_of(p.id) == s.self || listed(w.players, p.id))
      next.push_back(p);
    else if (announceChanges)
      announce(s, DPSYS_DESTROYPLAYERORGROUP, p);
  }
  for (const auto& p : w.players) {
    if (owner_of(p.id) == s.self || next.size() >= dpwire::kMaxPlayers || listed(next, p.id))
      continue;
    next.push_back(p);
    if (announceChanges) announce(s, DPSYS_CREATEPLAYERORGROUP, p);
  }
  s.players = std::move(next);
}

// --- the host taking joins ---

bool take_new_machine(State& s, Link& l, const dpwire::Join& j) {
  if (!j.players.empty()) return false;
  const auto fromThere = std::count_if(s.links.begin(), s.links.end(), [&](const auto& x) {
    return x->machine != 0 && x.get() != s.link && !x->dead && x->ip == l.ip;
  });
  if (s.machines.size() >= dpwire::kMaxMachines ||
      static_cast<size_t>(fromThere) >= dpwire::kMaxAddressMachines)
    return refuse(s, l, DPERR_NONEWPLAYERS);
  const std::optional<uint16_t> number = s.numbers.take(Clock::now());
  if (!number) return refuse(s, l, DPERR_NONEWPLAYERS);
  // A half of the host's own for each machine: a join that repeats another's half (seen on the
  // wire) must not get that machine's keys.
  const dpwire::KeyPair half = dpwire::new_exchange();
  const auto keys = dpwire::host_keys(half, j.exchange);
  if (!keys) {
    s.numbers.give_back(*number, Clock::now());
    return false;
  }
  l.machine = *number;
  s.lastMachine = std::max(s.lastMachine, l.machine);
  s.channels[l.machine] = Channel{keys->send, keys->receive, 0, {}};
  // The identity is taken as given: it counts only when the machine rejoins, signed under it.
  s.machines.push_back({l.machine, l.ip, j.tcpPort, j.udpPort, j.identity});
  send_frame(s, l, welcome_for(s, l.machine, half.pub));
  broadcast(s, dpwire::MachineAdd{machines_to_send(s).back()}, l.machine);
  return true;
}

// --- joining ---

int ms_left(Clock::time_point until) {
  return static_cast<int>(std::max<long long>(
      0, std::chrono::duration_cast<milliseconds>(until - Clock::now()).count()));
}

// Sends the join, before the worker runs.
void send_join(Link& l, const dpwire::Join& join, Clock::time_point until) {
  l.out = dpwire::encode_frame(join);
  while (l.waiting() > 0 && !l.dead && ms_left(until) > 0) {
    flush(l);
    if (l.waiting() > 0) net::Poller().wait(10);
  }
}

// Takes the host's answer to the join, before the worker runs.
HRESULT await_welcome(State& s, Link& l, Clock::time_point until) {
  while (!l.dead && !l.ended && ms_left(until) > 0) {
    if (!net::wait_readable(l.sock, ms_left(until))) break;
    read(l);
    // An answer that came just before the close still counts.
    const std::span<const uint8_t> in(l.in);
    const auto length = dpwire::frame_length(in);
    if (!length) continue;
    if (*length == 0) break;
    if (in.size() - 4 < *length) continue;
    const auto frame = dpwire::decode_frame(in.subspan(4, *length));
    l.in.erase(l.in.begin(), l.in.begin() + 4 + *length);
    if (!frame) break;
    if (const auto* r = std::get_if<dpwire::Refuse>(&*frame)) return r->result;
    const auto* w = std::get_if<dpwire::Welcome>(&*frame);
    if (!w || !take_welcome(s, *w, l.ip, false)) break;
    return DP_OK;
  }
  return DPERR_NOCONNECTION;
}

bool start_as_peer(State& s, std::unique_ptr<Link>& l) {
  s.playerSeqs = IdPool(0xFFFF, s.limits.numberRest);
  s.role = Role::Peer;
  s.link = l.get();
  s.links.push_back(std::move(l));
  if (start_worker(s)) return true;
  s.links.clear();
  s.link = nullptr;
  s.role = Role::None;
  return false;
}

// A listener and a UDP socket on any free ports, and a link to the host.
std::unique_ptr<Link> connect_to_host(State& s, net::Endpoint at) {
  s.listener = net::tcp_listen(0, &s.tcpPort);
  s.udp = net::udp_bind(0, &s.udpPort);
  auto l = std::make_unique<Link>();
  if (s.listener && s.udp) l->sock = net::tcp_connect(at, kConnectMs);
  if (!l->sock) return nullptr;
  l->ip = at.ip;
  return l;
}

// --- creating ---

// One port number for both: a free TCP port may be taken for UDP, so a few are tried.
bool listen_on_session_port(State& s) {
  for (int attempt = 0; attempt < 8 && !s.udp; ++attempt) {
    s.listener = net::tcp_listen(directplay_port(), &s.tcpPort);
    if (s.listener) s.udp = net::udp_bind(s.tcpPort, &s.udpPort);
    if (!s.udp) s.listener.reset();
    if (directplay_port() != 0) break;
  }
  return static_cast<bool>(s.udp);
}

dpwire::Session new_session(const DPSESSIONDESC2& d, const char* name) {
  dpwire::Session session;
  session.instance = random_guid();
  session.application = d.guidApplication;
  session.flags = d.dwFlags;
  session.maxPlayers = d.dwMaxPlayers;
  session.user[0] = d.dwUser1;
  session.user[1] = d.dwUser2;
  session.user[2] = d.dwUser3;
  session.user[3] = d.dwUser4;
  session.name = name;
  return session;
}

void take_machine_add(State& s, Link& l, dpwire::Machine m) {
  if (m.number == s.self) return;
  if (m.ip == 0) m.ip = l.ip;
  if (dpwire::Machine* known = machine(s, m.number))
    *known = m;
  else if (s.machines.size() < dpwire::kMaxMachines)
    s.machines.push_back(m);
  s.lastMachine = std::max(s.lastMachine, m.number);
}

}  // namespace

dpwire::Welcome welcome_for(const State& s, uint16_t number, const dpwire::Key& hostHalf) {
  dpwire::Welcome w;
  w.machine = number;
  w.host = s.self;
  w.session = s.session;
  w.session.currentPlayers = static_cast<uint32_t>(s.players.size());
  w.machines = machines_to_send(s);
  w.players = s.players;
  w.exchange = hostHalf;
  return w;
}

// Takes the host's table; with `announceChanges`, the changes to the players known so far reach
// the program as system messages (a rejoin after the host changed). False when it cannot hold.
bool take_welcome(State& s, const dpwire::Welcome& w, uint32_t hostIp, bool announceChanges) {
  if (announceChanges && w.machine != s.self) return false;
  const auto keys = dpwire::machine_keys(s.exchange, w.exchange);
  std::vector<dpwire::Machine> table;
  if (!keys || !welcome_machines(s, w, hostIp, table)) return false;
  s.hostChannel = Channel{keys->send, keys->receive, 0, {}};
  s.self = w.machine;
  s.hostMachine = w.host;
  s.session = w.session;
  std::erase_if(table, [&](const auto& m) { return m.number == s.self; });
  table.push_back({s.self, 0, s.tcpPort, s.udpPort, s.identity.pub});
  s.lastMachine = std::max(s.lastMachine, s.self);
  s.machines = std::move(table);
  s.hostUdp = {hostIp, udp_port_of(s, s.hostMachine)};
  take_welcome_players(s, w, announceChanges);
  return true;
}

HRESULT create_session(State& s, const DPSESSIONDESC2& d) {
  const char* name = d.lpszSessionNameA ? d.lpszSessionNameA : "";
  if (strnlen(name, dpwire::kMaxName + 1) > dpwire::kMaxName) return DPERR_INVALIDPARAMS;
  if (!listen_on_session_port(s)) return DPERR_CANTCREATESESSION;
  s.session = new_session(d, name);
  s.numbers = IdPool(s.limits.machineNumbers, s.limits.numberRest);
  s.self = s.hostMachine = s.lastMachine = s.numbers.take(Clock::now()).value_or(1);
  s.playerSeqs = IdPool(0xFFFF, s.limits.numberRest);
  s.identity = dpwire::new_identity();
  s.machines = {{s.self, 0, s.tcpPort, s.udpPort, s.identity.pub}};
  s.players.clear();
  s.role = Role::Host;
  if (start_worker(s)) return DP_OK;
  s.role = Role::None;
  s.listener.reset();
  s.udp.reset();
  return DPERR_CANTCREATESESSION;
}

HRESULT join_session(State& s, const GUID& instance) {
  const auto f = std::find_if(s.found.begin(), s.found.end(),
                              [&](const Found& x) { return x.session.instance == instance; });
  if (f == s.found.end()) return DPERR_NOSESSIONS;
  std::unique_ptr<Link> l = connect_to_host(s, f->at);
  HRESULT hr = DPERR_NOCONNECTION;
  if (l) {
    s.identity = dpwire::new_identity();
    s.exchange = dpwire::new_exchange();
    s.session.instance = instance;
    const auto until = Clock::now() + milliseconds(kWelcomeMs);
    dpwire::Join join{instance, 0, s.tcpPort, s.udpPort, s.exchange.pub, {}};
    dpwire::sign(join, {}, {}, s.identity);
    send_join(*l, join, until);
    hr = await_welcome(s, *l, until);
    if (!hr_failed(hr) && start_as_peer(s, l)) return DP_OK;
  }
  s.listener.reset();
  s.udp.reset();
  return hr_failed(hr) ? hr : DPERR_NOCONNECTION;
}

bool refuse(State& s, Link& l, HRESULT result) {
  send_frame(s, l, dpwire::Refuse{result});
  l.closeWhenSent = true;
  return true;
}

bool take_join(State& s, Link& l, const dpwire::Join& j) {
  if (!(j.instance == s.session.instance)) return refuse(s, l, DPERR_NOSESSIONS);
  return j.machine == 0 ? take_new_machine(s, l, j) : take_rejoin(s, l, j);
}

bool take_host_frame(State& s, Link& l, const dpwire::Frame& f) {
  if (auto* w = std::get_if<dpwire::Welcome>(&f)) return take_new_host_welcome(s, l, *w);
  if (auto* c = std::get_if<dpwire::Challenge>(&f)) return answer_challenge(s, l, *c);
  if (std::holds_alternative<dpwire::Refuse>(f)) return false;
  if (s.role != Role::Peer) return false;  // the new host speaks first with its table
  if (auto* a = std::get_if<dpwire::MachineAdd>(&f)) {
    take_machine_add(s, l, a->machine);
    return true;
  }
  if (auto* d = std::get_if<dpwire::MachineDel>(&f)) {
    if (d->number != s.self && d->number != s.hostMachine)
      std::erase_if(s.machines, [&](const auto& m) { return m.number == d->number; });
    return true;
  }
  return peer_relayed_frame(s, f);
}

}  // namespace os::dplay
