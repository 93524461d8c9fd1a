// The worker thread of an open session: it accepts links, moves their bytes, takes their frames
// and the datagrams, and at the close sends what is left.
#include <algorithm>
#include <system_error>
#include <variant>

#include "base/fpu.h"
#include "os/end_requests.h"
#include "os/dplay_state.h"

namespace os::dplay {

namespace {

constexpr auto kPendingLink = milliseconds(10000);  // a link that never says who it is
constexpr size_t kMaxPendingLinks = 8;
constexpr auto kAcceptPause = milliseconds(250);  // while the process has no descriptor left
constexpr auto kCloseFlush = milliseconds(1000);
constexpr auto kCloseDrain = milliseconds(300);
constexpr size_t kMaxInput = dpwire::kMaxFrame + 4;  // a link is not read beyond one frame

// --- frames and datagrams ---

// False when the link broke the rules, and goes.
bool take_frame(State& s, Link& l, const dpwire::Frame& f) {
  if (s.role != Role::Host) return &l == s.link && take_host_frame(s, l, f);
  if (&l == s.link) return false;
  if (l.machine != 0) return host_relayed_frame(s, l, f);
  const auto* j = std::get_if<dpwire::Join>(&f);
  return j && take_join(s, l, *j);
}

bool held_back(const State& s, const Link& l) {
  return s.role == Role::Host && l.machine != 0 && share_full(s, l.machine);
}

// Takes the complete frames a link has brought.
void take_frames(State& s, Link& l) {
  size_t at = 0;
  while (!l.dead && !held_back(s, l)) {
    const std::span<const uint8_t> rest(l.in.data() + at, l.in.size() - at);
    const auto length = dpwire::frame_length(rest);
    if (!length) break;
    if (*length == 0) {
      l.dead = true;
      break;
    }
    if (rest.size() - 4 < *length) break;
    auto frame = dpwire::decode_frame(rest.subspan(4, *length));
    at += 4 + *length;
    if (!frame || !take_frame(s, l, *frame)) l.dead = true;
  }
  l.in.erase(l.in.begin(), l.in.begin() + static_cast<std::ptrdiff_t>(at));
}

void read_datagrams(State& s) {
  uint8_t buffer[dpwire::kMaxDatagram + 1];
  for (int i = 0; i < 64; ++i) {
    net::Endpoint from;
    const long n = net::recv_datagram(s.udp, buffer, sizeof buffer, &from);
    if (n == -1) return;
    if (n < 0 || static_cast<size_t>(n) > dpwire::kMaxDatagram) continue;
    const auto packet = dpwire::decode_packet({buffer, static_cast<size_t>(n)});
    if (!packet) continue;
    if (const auto* q = std::get_if<dpwire::EnumRequest>(&*packet))
      answer_enumeration(s, *q, from);
    else if (const auto* d = std::get_if<dpwire::Datagram>(&*packet))
      take_datagram(s, *d);
  }
}

// --- links coming and going ---

// Links that have not said who they are make room for new ones, oldest first, so that idle
// connections cannot keep a machine from joining.
void make_room_for_pending(State& s) {
  std::vector<Link*> pending;
  for (auto& l : s.links)
    if (l->machine == 0 && l.get() != s.link && !l->dead) pending.push_back(l.get());
  if (pending.size() >= kMaxPendingLinks)
    (*std::min_element(pending.begin(), pending.end(),
                       [](const Link* x, const Link* y) { return x->since < y->since; }))
        ->dead = true;
}

void accept_links(State& s) {
  for (;;) {
    net::Endpoint from;
    bool noDescriptor = false;
    net::Socket sock = net::tcp_accept(s.listener, &from, &noDescriptor);
    if (!sock) {
      // The connection waits in the backlog until a descriptor is free; polling meanwhile
      // would find it again at once, and again.
      if (noDescriptor) s.acceptPausedUntil = Clock::now() + kAcceptPause;
      return;
    }
    make_room_for_pending(s);
    auto l = std::make_unique<Link>();
    l->sock = std::move(sock);
    l->ip = from.ip;
    s.links.push_back(std::move(l));
  }
}

void check_deadlines(State& s) {
  const auto now = Clock::now();
  check_migration(s, now);
  for (auto& l : s.links)
    if (l->machine == 0 && l.get() != s.link && now - l->since > kPendingLink) l->dead = true;
}

void drop_dead_links(State& s) {
  std::vector<std::unique_ptr<Link>> dead;
  for (auto& l : s.links)
    if (l->dead) dead.push_back(std::move(l));
  std::erase(s.links, nullptr);
  for (auto& l : dead) link_lost(s, *l);
}

// --- the loop ---

// What one round of the loop waits for.
struct Polls {
  net::Poller poller;
  std::vector<std::pair<Link*, size_t>> slots;
  size_t listenSlot = SIZE_MAX;
  size_t udpSlot = SIZE_MAX;
};

void add_polls(State& s, Polls& p) {
  p.poller.clear();
  p.slots.clear();
  p.poller.add(s.wake.read, net::Poller::kIn);
  const bool accepting = s.listener && Clock::now() >= s.acceptPausedUntil;
  p.listenSlot = accepting ? p.poller.add(s.listener, net::Poller::kIn) : SIZE_MAX;
  p.udpSlot = s.udp ? p.poller.add(s.udp, net::Poller::kIn) : SIZE_MAX;
  for (auto& l : s.links) {
    short events = l->connecting || l->waiting() > 0 ? net::Poller::kOut : 0;
    // A link whose frames wait to be taken is not read further, nor one whose machine has
    // filled its share of the receive queue.
    if (!l->connecting && l->in.size() <= kMaxInput && !held_back(s, *l)) events |= net::Poller::kIn;
    if (events == 0) continue;  // else a far end's hang-up would wake the poll at once, again and again
    p.slots.emplace_back(l.get(), p.poller.add(l->sock, events));
  }
}

void take_polls(State& s, const Polls& p) {
  s.wake.drain();
  if (p.listenSlot != SIZE_MAX && p.poller.readable(p.listenSlot)) accept_links(s);
  if (p.udpSlot != SIZE_MAX && p.poller.readable(p.udpSlot)) read_datagrams(s);
  for (auto [l, slot] : p.slots) {
    if (l->connecting) {
      if (p.poller.writable(slot) || p.poller.failed(slot)) {
        l->connecting = false;
        if (!net::connect_finished(l->sock)) l->dead = true;
      }
      continue;
    }
    if (p.poller.readable(slot)) read(*l);
  }
}

void move_frames(State& s) {
  // A machine that does not host takes frames from its host only; links to it wait until it
  // becomes host.
  for (auto& l : s.links)
    if (!l->connecting && (s.role == Role::Host || l.get() == s.link)) take_frames(s, *l);
  for (auto& l : s.links)
    if (!l->connecting) flush(*l);
}

// --- the close ---

// What is still to go goes out, for a while.
void flush_all(State& s) {
  net::Poller poller;
  const auto until = Clock::now() + kCloseFlush;
  for (;;) {
    poller.clear();
    bool busy = false;
    for (auto& l : s.links) {
      if (!l->connecting && !l->dead) flush(*l);
      if (!l->connecting && !l->dead && l->waiting() > 0) {
        busy = true;
        poller.add(l->sock, net::Poller::kOut);
      }
    }
    if (!busy || Clock::now() >= until) break;
    poller.wait(20);
  }
}

void read_to_end(Link& l) {
  uint8_t chunk[4096];
  while (!l.dead) {
    const long n = net::recv_some(l.sock, chunk, sizeof chunk);
    if (n < 0) l.dead = true;
    if (n <= 0) break;
  }
}

// Reading on until the far end closes keeps our last bytes from being thrown away by a reset.
void drain_all(State& s) {
  net::Poller poller;
  const auto until = Clock::now() + kCloseDrain;
  for (;;) {
    poller.clear();
    std::vector<Link*> open;
    for (auto& l : s.links)
      if (!l->connecting && !l->dead) {
        open.push_back(l.get());
        poller.add(l->sock, net::Poller::kIn);
      }
    if (open.empty() || Clock::now() >= until) break;
    poller.wait(20);
    for (size_t i = 0; i < open.size(); ++i)
      if (poller.readable(i)) read_to_end(*open[i]);
  }
}

// At the close: what is still to go goes out, then each link is ended in order.
void finish_links(State& s) {
  flush_all(s);
  for (auto& l : s.links)
    if (!l->connecting && !l->dead) net::shutdown_send(l->sock);
  drain_all(s);
}

void run(State& s) {
  fpu::set_control_word(fpu::kThreadDefault);
  std::unique_lock guard(s.lock);
  Polls polls;
  while (!s.stopping) {
    add_polls(s, polls);
    guard.unlock();
    polls.poller.wait(100);
    guard.lock();
    if (s.stopping) break;
    take_polls(s, polls);
    move_frames(s);
    check_deadlines(s);
    drop_dead_links(s);
  }
  guard.unlock();
  finish_links(s);
}

}  // namespace

void flush(Link& l) {
  while (!l.dead && l.waiting() > 0) {
    const long n = net::send_some(l.sock, l.out.data() + l.outSent, l.waiting());
    if (n < 0) l.dead = true;
    if (n <= 0) break;
    l.outSent += static_cast<size_t>(n);
  }
  if (l.waiting() == 0) {
    l.out.clear();
    l.outSent = 0;
    if (l.closeWhenSent) l.dead = true;
  }
}

void read(Link& l) {
  uint8_t chunk[65536];
  while (!l.dead && l.in.size() <= kMaxInput) {
    const long n = net::recv_some(l.sock, chunk, sizeof chunk);
    if (n < 0) l.dead = true;
    if (n <= 0) break;
    l.in.insert(l.in.end(), chunk, chunk + n);
  }
}

bool start_worker(State& s) {
  try {
    s.stopping = false;
    s.worker = std::thread([&s] { run_thread_body([&s] { run(s); }); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void end_session(State& s) {
  {
    std::lock_guard guard(s.lock);
    s.stopping = true;
  }
  s.wake.wake();
  if (s.worker.joinable()) s.worker.join();
  s.links.clear();
  s.link = nullptr;
  s.listener.reset();
  s.udp.reset();
  s.tcpPort = s.udpPort = 0;
  s.machines.clear();
  s.players.clear();
  s.queue.clear();
  s.queuedBytes = 0;
  s.shares.clear();
  s.keys.clear();
  s.enumSources.clear();
  s.awaitingRejoins = false;
  s.role = Role::None;
  s.stopping = false;
}

}  // namespace os::dplay
