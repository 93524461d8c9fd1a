// The session's player and machine tables, and the receive queue the program reads.
#include <algorithm>
#include <cstring>

#include "os/dplay/dplay_state.h"

namespace os::dplay {

namespace {

// The messages of this machine's own players to each other.
constexpr size_t kMaxOwnBytes = 16u << 20;
constexpr size_t kMaxOwn = 65536;

// A player's system message: the record, its name's text right behind it.
template <typename Record>
void write_player_message(const Waiting& w, Record r, uint8_t* out) {
  r.dwType = w.system;
  r.dwPlayerType = DPPLAYERTYPE_PLAYER;
  r.dpId = w.player;
  r.dpnName = {sizeof(DPNAME), 0, reinterpret_cast<const char*>(out + sizeof r), nullptr};
  std::memcpy(out, &r, sizeof r);
  std::memcpy(out + sizeof r, w.name.c_str(), w.name.size() + 1);
}

}  // namespace

// --- the tables ---

dpwire::Machine* machine(State& s, uint16_t number) {
  for (auto& m : s.machines)
    if (m.number == number) return &m;
  return nullptr;
}

dpwire::Player* player(State& s, DPID id) {
  for (auto& p : s.players)
    if (p.id == id) return &p;
  return nullptr;
}

bool local(State& s, DPID id) { return owner_of(id) == s.self && player(s, id); }

size_t players_of(const State& s, uint16_t number) {
  return static_cast<size_t>(std::count_if(
      s.players.begin(), s.players.end(), [&](const auto& p) { return owner_of(p.id) == number; }));
}

Link* link_of(State& s, uint16_t number) {
  for (auto& l : s.links)
    if (l->machine == number && !l->dead) return l.get();
  return nullptr;
}

Channel* channel_of(State& s, uint16_t number) {
  const auto it = s.channels.find(number);
  return it == s.channels.end() ? nullptr : &it->second;
}

uint16_t udp_port_of(State& s, uint16_t number) {
  const dpwire::Machine* m = machine(s, number);
  return m ? m->udpPort : 0;
}

bool listed(const std::vector<dpwire::Player>& list, DPID id) {
  return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.id == id; });
}

bool add_player(State& s, const dpwire::Player& p) {
  if (player(s, p.id) || s.players.size() >= dpwire::kMaxPlayers) return false;
  s.players.push_back(p);
  return true;
}

void remove_player(State& s, DPID id, bool announced) {
  auto it =
      std::find_if(s.players.begin(), s.players.end(), [&](const auto& p) { return p.id == id; });
  if (it == s.players.end()) return;
  if (announced) announce(s, DPSYS_DESTROYPLAYERORGROUP, *it);
  s.players.erase(it);
}

// --- the receive queue ---

namespace {

// A machine's messages wait only within its share, so that one that floods this machine
// crowds out nobody else's, whatever the others sent; system messages always wait, as the
// player table follows them.
bool share_full(const State& s, uint16_t origin) {
  const auto it = s.shares.find(origin);
  return it != s.shares.end() && it->second.full();
}

}  // namespace

void enqueue(State& s, Waiting w, bool always) {
  const size_t n = w.size();
  const bool other = w.origin != 0 && w.origin != s.self;
  if (!always &&
      (other ? share_full(s, w.origin) : s.own.count >= kMaxOwn || s.own.bytes + n > kMaxOwnBytes))
    return;
  Share& share = other ? s.shares[w.origin] : s.own;
  share.bytes += n;
  ++share.count;
  w.own = !other;
  const uint16_t lane = other ? w.origin : 0;
  s.queue.push(lane, std::move(w));
}

// Takes the first waiting message off the queue.
void dequeue(State& s) {
  const Waiting& w = s.queue.front();
  const size_t n = w.size();
  if (w.own) {
    s.own.bytes -= n;
    --s.own.count;
  } else if (auto it = s.shares.find(w.origin); it != s.shares.end()) {
    it->second.bytes -= n;
    if (--it->second.count == 0) s.shares.erase(it);
  }
  s.queue.pop();
}

void ReceiveQueue::push(uint16_t lane, Waiting w) {
  std::deque<Entry>& entries = lanes_[lane];
  // A lane's message takes the turn after its last, and never one before the present.
  const uint64_t turn = std::max(entries.empty() ? 0 : entries.back().turn, turn_) + 1;
  entries.push_back({turn, arrivals_++, std::move(w)});
  ++count_;
}

std::map<uint16_t, std::deque<ReceiveQueue::Entry>>::const_iterator ReceiveQueue::next() const {
  auto best = lanes_.begin();
  for (auto it = lanes_.begin(); it != lanes_.end(); ++it) {
    const Entry &x = it->second.front(), &y = best->second.front();
    if (std::pair(x.turn, x.arrival) < std::pair(y.turn, y.arrival)) best = it;
  }
  return best;
}

const Waiting& ReceiveQueue::front() const { return next()->second.front().w; }

void ReceiveQueue::pop() {
  auto it = lanes_.find(next()->first);
  turn_ = it->second.front().turn;
  it->second.pop_front();
  if (it->second.empty()) lanes_.erase(it);
  --count_;
}

void ReceiveQueue::clear() {
  lanes_.clear();
  turn_ = arrivals_ = 0;
  count_ = 0;
}

void announce(State& s, uint32_t type, const dpwire::Player& p) {
  Waiting w;
  w.origin = owner_of(p.id);
  w.system = type;
  w.player = p.id;
  w.name = p.name;
  enqueue(s, std::move(w), true);
}

void announce(State& s, uint32_t type) {
  Waiting w;
  w.system = type;
  enqueue(s, std::move(w), type == DPSYS_SESSIONLOST);
}

void write_waiting(const State& s, const Waiting& w, uint8_t* out, size_t needed) {
  if (w.system == DPSYS_CREATEPLAYERORGROUP) {
    DPMSG_CREATEPLAYERORGROUP r{};
    r.dwCurrentPlayers = static_cast<uint32_t>(s.players.size());
    write_player_message(w, r, out);
  } else if (w.system == DPSYS_DESTROYPLAYERORGROUP) {
    write_player_message(w, DPMSG_DESTROYPLAYERORGROUP{}, out);
  } else if (w.system != 0) {
    const DPMSG_GENERIC r{w.system};
    std::memcpy(out, &r, sizeof r);
  } else if (needed > 0) {
    std::memcpy(out, w.bytes.data(), needed);
  }
}

}  // namespace os::dplay
