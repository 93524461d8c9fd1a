// The relay: players' messages and changes of the player table, as they go out on the links and
// datagrams, as the host passes them on to the other machines, and as each machine takes them.
#include <algorithm>
#include <variant>

#include "os/dplay/dplay_state.h"

namespace os::dplay {

namespace {

constexpr size_t kCompactAfter = 1u << 20;  // bytes sent before a link's buffer is moved down
// Frames queued on a link this close after the first of an entry, of the same origin, share it.
constexpr auto kSameEntry = milliseconds(10);

// What the host does with a message from one of the session's machines.
void host_message(State& s, uint16_t origin, DPID from, DPID to, const std::vector<uint8_t>& bytes,
                  bool guaranteed) {
  if (!player(s, from) || (to != DPID_ALLPLAYERS && !player(s, to))) return;  // gone meanwhile
  deliver_here(s, from, to, bytes);
  relay(s, from, to, bytes, guaranteed, origin);
}

// Sends the message as a sealed datagram; false when it must go by the link.
bool send_datagram(State& s, Link& l, DPID from, DPID to, const std::vector<uint8_t>& bytes) {
  const net::Endpoint at =
      &l == s.link ? s.hostUdp : net::Endpoint{l.ip, udp_port_of(s, l.machine)};
  Channel* c = &l == s.link ? &s.hostChannel : channel_of(s, l.machine);
  // The last number is never used: rather than repeat one under the key, the message goes by
  // the link.
  if (at.port == 0 || !c || c->sent + 1 == dpwire::kLastSeq) return false;
  dpwire::Datagram d{s.self, from, to, bytes, {}, c->sent++};
  dpwire::seal(d, c->send);
  const auto packet = dpwire::encode_packet(d);
  (void)net::send_datagram(s.udp, at, packet.data(), packet.size());  // datagrams may be lost
  return true;
}

bool host_player_add(State& s, Link& l, const dpwire::PlayerAdd& a) {
  if (owner_of(a.player.id) != l.machine) return false;
  // Our runtimes never go beyond their share of players: one that does is told and goes.
  if (!player(s, a.player.id) && players_of(s, l.machine) >= dpwire::kMaxMachinePlayers)
    return refuse(s, l, DPERR_CANTADDPLAYER);
  if (add_player(s, a.player)) {
    announce(s, DPSYS_CREATEPLAYERORGROUP, a.player);
    broadcast(s, a, l.machine, l.machine);
  }
  return true;
}

bool host_player_del(State& s, Link& l, const dpwire::PlayerDel& d) {
  if (owner_of(d.id) != l.machine) return false;
  if (player(s, d.id)) {
    remove_player(s, d.id, true);
    broadcast(s, d, l.machine, l.machine);
  }
  return true;
}

}  // namespace

void send_frame(State& s, Link& l, const dpwire::Frame& f, uint16_t origin) {
  if (l.dead) return;
  const std::vector<uint8_t> bytes = dpwire::encode_frame(f);
  // A far end that takes nothing in would hold ever more memory: beyond its room the link goes,
  // as it does when it falls behind by time (see dplay_worker.cpp).
  if (l.queued() + bytes.size() > (s.role == Role::Host ? kLinkRoom : kMaxOut)) {
    l.dead = true;
    return;
  }
  if (l.knocked) {
    l.later.insert(l.later.end(), bytes.begin(), bytes.end());
    return;
  }
  if (l.outSent > kCompactAfter) {
    l.out.erase(l.out.begin(), l.out.begin() + static_cast<std::ptrdiff_t>(l.outSent));
    l.outSent = 0;
  }
  l.out.insert(l.out.end(), bytes.begin(), bytes.end());
  const uint64_t end = l.written + l.waiting();
  const auto now = Clock::now();
  if (!l.frames.empty() && l.frames.back().origin == origin &&
      now - l.frames.back().at < kSameEntry) {
    l.frames.back().end = end;
    l.frames.back().size += bytes.size();
  } else {
    l.frames.push_back({end, now, origin, bytes.size()});
  }
  if (origin != 0) {
    size_t& waiting = l.waitingFrom[origin];
    if (waiting < kSenderRoom && waiting + bytes.size() >= kSenderRoom) ++s.crowding[origin];
    waiting += bytes.size();
  }
  s.wake.wake();
}

namespace {

void taken_off(State& s, Link& l, uint16_t origin, size_t size) {
  const auto it = l.waitingFrom.find(origin);
  if (it == l.waitingFrom.end()) return;
  if (it->second >= kSenderRoom && it->second - size < kSenderRoom) {
    if (--s.crowding[origin] <= 0) s.crowding.erase(origin);
  }
  it->second -= size;
  if (it->second == 0) l.waitingFrom.erase(it);
}

}  // namespace

void settle(State& s, Link& l) {
  // What the system holds for the link counts as waiting until the far end has it: the
  // system's buffers may take megabytes of a reader that takes nothing.
  l.taken = l.written - std::min<uint64_t>(l.written, net::unacknowledged(l.sock));
  while (!l.frames.empty() && l.frames.front().end <= l.taken) {
    taken_off(s, l, l.frames.front().origin, l.frames.front().size);
    l.frames.pop_front();
  }
}

void release(State& s, Link& l) {
  for (const auto& q : l.frames) taken_off(s, l, q.origin, q.size);
  l.frames.clear();
}

bool keeps_up(const Link& l, Clock::time_point now) {
  return l.frames.empty() || now - l.frames.front().at < kKeepUp;
}

bool overdue(const Link& l, Clock::time_point now) {
  return !l.frames.empty() && now - l.frames.front().at > kOverdue;
}

bool crowded(const State& s, uint16_t machine) {
  if (s.crowding.count(machine) == 0) return false;
  const auto now = Clock::now();
  return std::any_of(s.links.begin(), s.links.end(), [&](const auto& l) {
    const auto it = l->waitingFrom.find(machine);
    return it != l->waitingFrom.end() && it->second >= kSenderRoom && keeps_up(*l, now);
  });
}

void broadcast(State& s, const dpwire::Frame& f, uint16_t except, uint16_t origin) {
  for (auto& l : s.links)
    if (l->machine != 0 && l->machine != except && l.get() != s.link) send_frame(s, *l, f, origin);
}

void tell_session(State& s, const dpwire::Frame& f) {
  if (s.role == Role::Host)
    broadcast(s, f, 0);
  else if (s.link)
    send_frame(s, *s.link, f);
}

void send_message(State& s, Link& l, DPID from, DPID to, const std::vector<uint8_t>& bytes,
                  bool guaranteed, uint16_t origin) {
  if (!guaranteed && !l.connecting && bytes.size() <= dpwire::kMaxUdpData && s.udp &&
      send_datagram(s, l, from, to, bytes))
    return;
  send_frame(s, l, dpwire::Data{from, to, bytes}, origin);
}

// A message for the players of this machine: every one but the sender, or the addressee.
void deliver_here(State& s, DPID from, DPID to, const std::vector<uint8_t>& bytes) {
  for (const auto& p : s.players) {
    if (owner_of(p.id) != s.self || p.id == from || (to != DPID_ALLPLAYERS && p.id != to)) continue;
    Waiting w;
    w.origin = owner_of(from);
    w.from = from;
    w.to = p.id;
    w.bytes = bytes;
    enqueue(s, std::move(w));
  }
}

// The host passes a message on to the other machines concerned.
void relay(State& s, DPID from, DPID to, const std::vector<uint8_t>& bytes, bool guaranteed,
           uint16_t origin) {
  for (auto& l : s.links)
    if (l->machine != 0 && l->machine != origin && l.get() != s.link &&
        (to == DPID_ALLPLAYERS || owner_of(to) == l->machine))
      send_message(s, *l, from, to, bytes, guaranteed, origin == s.self ? 0 : origin);
}

bool host_relayed_frame(State& s, Link& l, const dpwire::Frame& f) {
  if (auto* a = std::get_if<dpwire::PlayerAdd>(&f)) return host_player_add(s, l, *a);
  if (auto* d = std::get_if<dpwire::PlayerDel>(&f)) return host_player_del(s, l, *d);
  if (auto* m = std::get_if<dpwire::Data>(&f)) {
    if (owner_of(m->from) != l.machine) return false;
    host_message(s, l.machine, m->from, m->to, m->bytes, true);
    return true;
  }
  return false;
}

bool peer_relayed_frame(State& s, const dpwire::Frame& f) {
  if (auto* a = std::get_if<dpwire::PlayerAdd>(&f)) {
    if (owner_of(a->player.id) != s.self && add_player(s, a->player))
      announce(s, DPSYS_CREATEPLAYERORGROUP, a->player);
    return true;
  }
  if (auto* d = std::get_if<dpwire::PlayerDel>(&f)) {
    if (owner_of(d->id) != s.self) remove_player(s, d->id, true);
    return true;
  }
  if (auto* m = std::get_if<dpwire::Data>(&f)) {
    if (owner_of(m->from) != s.self && player(s, m->from))
      deliver_here(s, m->from, m->to, m->bytes);
    return true;
  }
  return false;
}

bool datagram_counts(State& s, const dpwire::Datagram& d) {
  if (d.machine == s.self || !player(s, d.from)) return false;
  if (s.role == Role::Host) {
    // From a machine of the session, speaking for its own players, under its key, once.
    Channel* c = channel_of(s, d.machine);
    return c && link_of(s, d.machine) && owner_of(d.from) == d.machine &&
           dpwire::authentic(d, c->receive) && c->taken.take(d.seq);
  }
  return s.role == Role::Peer && d.machine == s.hostMachine && owner_of(d.from) != s.self &&
         dpwire::authentic(d, s.hostChannel.receive) && s.hostChannel.taken.take(d.seq);
}

void take_datagram(State& s, const dpwire::Datagram& d) {
  if (s.role == Role::Host)
    host_message(s, d.machine, d.from, d.to, d.bytes, false);
  else
    deliver_here(s, d.from, d.to, d.bytes);
}

}  // namespace os::dplay
