// The worker thread of an open session: it accepts links, moves their bytes, takes their frames
// and the datagrams, and at the close sends what is left.
#include <algorithm>
#include <map>
#include <span>
#include <system_error>
#include <variant>

#include "os/dplay/dplay_state.h"
#include "os/process/end_requests.h"
#include "os/process/threads.h"

namespace os::dplay {

namespace {

constexpr auto kPendingLink = milliseconds(10000);  // a link that never says who it is
constexpr size_t kMaxPendingLinks = 8;
constexpr auto kPendingGrace = milliseconds(1000);  // a new link's time to send its join
constexpr auto kAcceptPause = milliseconds(250);    // while the process has no descriptor left
constexpr auto kCloseFlush = milliseconds(1000);
constexpr auto kCloseDrain = milliseconds(300);
constexpr size_t kMaxInput = dpwire::kMaxFrame + 4;  // a link is not read beyond one frame
// Each round of the loop gives every link, and the datagram socket, a turn of bounded work, so
// that however much one machine or one address offers, the others are served every round:
// what waits beyond its turn is the offerer's own.
constexpr size_t kTurnFrames = 256;
constexpr size_t kTurnBytes = 256u << 10;
constexpr int kTurnDatagrams = 256;
constexpr int kMachineDatagrams = 32;       // of one machine in a turn of the datagram socket
constexpr size_t kDeferredDatagrams = 128;  // of one machine, left for the turns after

// --- frames and datagrams ---

// False when the link broke the rules, and goes.
bool take_frame(State& s, Link& l, const dpwire::Frame& f) {
  if (s.role != Role::Host) return &l == s.link && take_host_frame(s, l, f);
  if (&l == s.link) return false;
  if (l.machine != 0) return host_relayed_frame(s, l, f);
  if (std::holds_alternative<dpwire::Knock>(f)) return challenge(s, l);
  const auto* j = std::get_if<dpwire::Join>(&f);
  return j && take_join(s, l, *j);
}

// A machine is not read while its messages fill their room on a link that keeps up and has not
// taken them yet. The program's receive queue holds nobody back: what a machine sends beyond
// its share there is lost to this machine's program only, as everywhere in the session.
bool held_back(const State& s, const Link& l) {
  return s.role == Role::Host && l.machine != 0 && crowded(s, l.machine);
}

void slow_down(const State& s) {
  if (s.limits.workDelay.count() > 0) std::this_thread::sleep_for(s.limits.workDelay);
}

// The length of the complete frame at the front of the bytes; 0 when none is there yet (a
// length that no frame may have counts as one, which ends the link).
size_t complete_frame(std::span<const uint8_t> in) {
  const auto length = dpwire::frame_length(in);
  if (!length) return 0;
  if (*length == 0) return 4;
  return in.size() - 4 >= *length ? 4 + *length : 0;
}

// Takes, in one turn, the complete frames a link has brought.
void take_frames(State& s, Link& l) {
  size_t at = 0;
  for (size_t n = 0; n < kTurnFrames && at < kTurnBytes && !l.dead && !held_back(s, l); ++n) {
    const std::span<const uint8_t> rest(l.in.data() + at, l.in.size() - at);
    const size_t size = complete_frame(rest);
    if (size == 0) break;
    if (size == 4) {  // no frame is empty: the length is one no frame may have
      l.dead = true;
      break;
    }
    auto frame = dpwire::decode_frame(rest.subspan(4, size - 4));
    at += size;
    slow_down(s);
    if (!frame || !take_frame(s, l, *frame)) l.dead = true;
  }
  l.in.erase(l.in.begin(), l.in.begin() + static_cast<std::ptrdiff_t>(at));
}

// A link with a frame still to take, which it may take now.
bool frames_waiting(const State& s, const Link& l) {
  return !l.dead && !l.connecting && complete_frame(l.in) != 0 && !held_back(s, l) &&
         (s.role == Role::Host || &l == s.link);
}

// A machine's datagrams beyond its share of a turn wait for the next turns, a few of them: when
// more come than the host takes, what is dropped is the sender's own.
void take_in_turn(State& s, const dpwire::Datagram& d, std::map<uint16_t, int>& taken) {
  if (s.role == Role::Host && ++taken[d.machine] > kMachineDatagrams) {
    auto& later = s.deferred[d.machine];
    if (later.size() < kDeferredDatagrams) later.push_back(d);
    return;
  }
  slow_down(s);
  take_datagram(s, d);
}

// A turn of the datagram socket: first what waited from the turns before, then what came.
void take_datagrams(State& s, bool readable) {
  std::map<uint16_t, int> taken;  // in this turn, per machine
  std::map<uint16_t, std::deque<dpwire::Datagram>> waited;
  std::swap(waited, s.deferred);
  for (auto& [machine, list] : waited)
    for (const auto& d : list) take_in_turn(s, d, taken);
  uint8_t buffer[dpwire::kMaxDatagram + 1];
  for (int i = 0; readable && i < kTurnDatagrams; ++i) {
    net::Endpoint from;
    const long n = net::recv_datagram(s.udp, buffer, sizeof buffer, &from);
    if (n == -1) return;
    if (n < 0 || static_cast<size_t>(n) > dpwire::kMaxDatagram) continue;
    const auto packet = dpwire::decode_packet({buffer, static_cast<size_t>(n)});
    if (!packet) continue;
    if (const auto* q = std::get_if<dpwire::EnumRequest>(&*packet))
      answer_enumeration(s, *q, from);
    else if (const auto* d = std::get_if<dpwire::Datagram>(&*packet); d && datagram_counts(s, *d))
      take_in_turn(s, *d, taken);
  }
}

// --- links coming and going ---

// Links that have not said who they are make room for new ones, so that idle connections
// cannot keep a machine from joining: the idle before those that sent part of a join, oldest
// first, and only once they have had their time to send it. False when none may go yet: the
// new connections wait meanwhile.
// The links that may make room now; nothing when there is room without them.
std::vector<Link*> due_for_room(const State& s, Clock::time_point now) {
  std::vector<Link*> due;
  size_t pending = 0;
  for (const auto& l : s.links)
    if (l->machine == 0 && l.get() != s.link && !l->dead) {
      ++pending;
      if (now - l->since >= kPendingGrace) due.push_back(l.get());
    }
  return pending < kMaxPendingLinks ? std::vector<Link*>{nullptr} : due;
}

bool make_room_for_pending(State& s, Clock::time_point now) {
  const std::vector<Link*> due = due_for_room(s, now);
  if (due.empty()) return false;
  if (due[0] == nullptr) return true;
  (*std::min_element(due.begin(), due.end(), [](const Link* x, const Link* y) {
    return std::pair(!x->in.empty(), x->since) < std::pair(!y->in.empty(), y->since);
  }))->dead = true;
  return true;
}

// Called once the links that have yet to join have taken their turns, so that a join already
// sent is taken before new connections may push its link out.
void accept_links(State& s) {
  while (make_room_for_pending(s, Clock::now())) {
    net::Endpoint from;
    bool noDescriptor = false;
    net::Socket sock = net::tcp_accept(s.listener, &from, &noDescriptor);
    if (!sock) {
      // The connection waits in the backlog until a descriptor is free; polling meanwhile
      // would find it again at once, and again.
      if (noDescriptor) s.acceptPausedUntil = Clock::now() + kAcceptPause;
      return;
    }
    auto l = std::make_unique<Link>();
    l->sock = std::move(sock);
    l->ip = from.ip;
    s.links.push_back(std::move(l));
  }
}

// A link whose far end has not taken its oldest frame for seconds goes, on the host and towards
// it alike: its reader cannot keep up, and what waits for it costs no other link anything. (A
// link to a new host that is still being set up has the migration's deadline instead.)
void check_readers(State& s, Clock::time_point now) {
  for (auto& l : s.links)
    if (!l->connecting && !l->knocked && (l->machine != 0 || l.get() == s.link) && overdue(*l, now))
      l->dead = true;
}

void check_deadlines(State& s) {
  const auto now = Clock::now();
  check_migration(s, now);
  check_readers(s, now);
  for (auto& l : s.links)
    if (l->machine == 0 && l.get() != s.link && now - l->since > kPendingLink) l->dead = true;
}

void drop_dead_links(State& s) {
  std::vector<std::unique_ptr<Link>> dead;
  for (auto& l : s.links)
    if (l->dead) {
      release(s, *l);
      dead.push_back(std::move(l));
    }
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
  bool workWaiting = false;  // frames or datagrams wait: the poll only looks, and the round goes on
};

void add_polls(State& s, Polls& p) {
  p.poller.clear();
  p.slots.clear();
  p.workWaiting = !s.deferred.empty();
  p.poller.add(s.wake.read, net::Poller::kIn);
  const auto now = Clock::now();
  const bool accepting = s.listener && now >= s.acceptPausedUntil && !due_for_room(s, now).empty();
  p.listenSlot = accepting ? p.poller.add(s.listener, net::Poller::kIn) : SIZE_MAX;
  p.udpSlot = s.udp ? p.poller.add(s.udp, net::Poller::kIn) : SIZE_MAX;
  for (auto& l : s.links) {
    short events = l->connecting || l->waiting() > 0 ? net::Poller::kOut : 0;
    // A link whose frames wait to be taken is not read further, nor one whose machine is held
    // back.
    if (frames_waiting(s, *l)) p.workWaiting = true;
    if (!l->connecting && !l->ended && complete_frame(l->in) == 0 && !held_back(s, *l))
      events |= net::Poller::kIn;
    if (events == 0)
      continue;  // else a far end's hang-up would wake the poll at once, again and again
    p.slots.emplace_back(l.get(), p.poller.add(l->sock, events));
  }
}

void take_polls(State& s, const Polls& p) {
  s.wake.drain();
  const bool datagrams = p.udpSlot != SIZE_MAX && p.poller.readable(p.udpSlot);
  if (datagrams || !s.deferred.empty()) take_datagrams(s, datagrams);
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

// Between the turns of a round, the program's calls that wait for the lock go first.
void let_callers_in(State& s, std::unique_lock<std::mutex>& guard) {
  if (s.callers == 0) return;
  guard.unlock();
  while (s.callers > 0) std::this_thread::yield();
  guard.lock();
}

// One link's turn of a round.
void take_turn(State& s, Link& l, std::unique_lock<std::mutex>& guard) {
  const bool joining = l.machine == 0;
  if (!l.connecting && (s.role == Role::Host || &l == s.link)) take_frames(s, l);
  if (l.ended && !frames_waiting(s, l)) l.dead = true;
  if (joining && !l.connecting) flush(l);
  let_callers_in(s, guard);
}

// A machine that does not host takes frames from its host only; links to it wait until it
// becomes host. The calls let in meanwhile add no links and take none away. The links that
// have yet to join take their turns first, new connections among them, and have their answers
// sent at once: a join is answered within the round, however long the session's machines keep
// the round busy.
void move_frames(State& s, std::unique_lock<std::mutex>& guard, bool accepting) {
  std::vector<Link*> joining, joined;
  for (auto& l : s.links)
    (l->machine == 0 && l.get() != s.link ? joining : joined).push_back(l.get());
  for (Link* l : joining) take_turn(s, *l, guard);
  if (accepting) {
    const size_t known = s.links.size();
    accept_links(s);
    for (size_t i = known; i < s.links.size(); ++i) {
      read(*s.links[i]);
      take_turn(s, *s.links[i], guard);
    }
  }
  for (Link* l : joined) take_turn(s, *l, guard);
  for (auto& l : s.links)
    if (!l->connecting) {
      flush(*l);
      settle(s, *l);
    }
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
  std::unique_lock guard(s.lock);
  Polls polls;
  while (!s.stopping) {
    add_polls(s, polls);
    guard.unlock();
    polls.poller.wait(polls.workWaiting ? 0 : 100);
    guard.lock();
    if (s.stopping) break;
    take_polls(s, polls);
    let_callers_in(s, guard);
    move_frames(s, guard, polls.listenSlot != SIZE_MAX && polls.poller.readable(polls.listenSlot));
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
    l.written += static_cast<uint64_t>(n);
  }
  if (l.waiting() == 0) {
    l.out.clear();
    l.outSent = 0;
    if (l.closeWhenSent) l.dead = true;
  }
}

void read(Link& l) {
  uint8_t chunk[65536];
  while (!l.dead && !l.ended) {
    const long n = net::recv_some(l.sock, chunk, sizeof chunk);
    if (n < 0) l.ended = true;
    if (n <= 0) break;
    l.in.insert(l.in.end(), chunk, chunk + n);
    if (l.in.size() > kMaxInput || complete_frame(l.in) != 0) break;
  }
}

bool start_worker(State& s) {
  try {
    s.stopping = false;
    s.worker = start_thread("korvo-net", [&s] { run_thread_body([&s] { run(s); }); });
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
  s.own = {};
  s.shares.clear();
  s.channels.clear();
  s.enumSources.clear();
  s.enumBudget = {};
  s.crowding.clear();
  s.deferred.clear();
  s.awaitingRejoins = false;
  s.role = Role::None;
  s.stopping = false;
}

}  // namespace os::dplay
