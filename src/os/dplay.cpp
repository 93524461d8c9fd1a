// The DirectPlay object over this layer's protocol (os/dplay_wire.h).
//
// A session has one host. The host listens on the provider's port for TCP links and UDP
// datagrams, answers enumerations, numbers the machines that join, and relays every message and
// every change of the player table. A joined machine keeps one TCP link to the host, plus a
// listener of its own and a UDP socket, announced when it joins, so that it can take over: when
// the host goes and the session migrates its host, the remaining machine with the lowest number
// becomes host (DPSYS_HOST) and the others link up to it again; otherwise, or when that fails,
// the session is lost (DPSYS_SESSIONLOST).
//
// What comes from the network is checked before it counts: frames and datagrams are decoded
// against fixed limits, a machine may only create, destroy and speak for players carrying its
// own machine number, a datagram counts only with a tag under the key that its machine shares
// with the host, and the queues and buffers that peers fill are bounded: per machine (its
// players, its share of the receive queue, whose overflow holds back its link rather than
// another machine's messages) and per source address (machines joined, enumerations answered).
// Machine and player numbers are handed out again, after a rest, once they have all been used.
//
// One worker thread per open session moves the bytes; the program thread's calls and the worker
// share the session state under one lock.
#include "os/dplay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fpu.h"
#include "os/dplay_ids.h"
#include "os/dplay_socket.h"
#include "os/dplay_wire.h"

namespace os {

const GUID DPSPGUID_TCPIP = {0x36E95EE0, 0x8577, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};
const GUID DPAID_TotalSize = {0x1318F560, 0x912C, 0x11D0, {0x9D, 0xAA, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
const GUID DPAID_ServiceProvider = {0x07D916C0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
const GUID DPAID_INet = {0xC4A54DA0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using dpwire::owner_of;

std::atomic<uint16_t> configuredPort{kDirectPlayPort};

const char kConnectionName[] = "Internet TCP/IP Connection For DirectPlay";

constexpr int kConnectMs = 3000;
constexpr int kWelcomeMs = 3000;
constexpr auto kMigration = milliseconds(5000);  // to link up to a new host, and to be rejoined
constexpr uint32_t kEnumDefaultMs = 1000;
constexpr auto kEnumResend = milliseconds(250);
constexpr auto kSeenLately = milliseconds(3000);  // an asynchronous search forgets silent sessions
constexpr size_t kMaxFound = 64;
constexpr auto kPendingLink = milliseconds(10000);  // a link that never says who it is
constexpr size_t kMaxPendingLinks = 8;
constexpr size_t kMaxOut = 8u << 20;          // bytes waiting to go out on one link
constexpr size_t kMaxQueuedBytes = 16u << 20;  // the receive queue
constexpr size_t kMaxQueued = 65536;
// One other machine's share of the receive queue: room for the largest message, and for many
// small ones.
constexpr size_t kMaxShareBytes = 2u << 20;
constexpr size_t kMaxShare = 4096;
constexpr auto kAcceptPause = milliseconds(250);  // while the process has no descriptor left
// Enumeration answers per source address: a burst, then a steady rate.
constexpr double kEnumBurst = 8, kEnumPerSecond = 8;
constexpr size_t kEnumSources = 64;
constexpr auto kCloseFlush = milliseconds(1000);
constexpr auto kCloseDrain = milliseconds(300);
constexpr size_t kMaxAddress = 4096;
constexpr size_t kAddressHeader = sizeof(GUID) + 4;

uint64_t random64() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) | device();
}

GUID random_guid() {
  GUID g;
  const uint64_t a = random64(), b = random64();
  std::memcpy(&g, &a, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&g) + 8, &b, 8);
  return g;
}

// Addresses: elements of a GUID, a u32 size and the data; the first gives the total size.
void put_element(std::vector<uint8_t>& out, const GUID& type, const void* data, uint32_t size) {
  const auto* t = reinterpret_cast<const uint8_t*>(&type);
  out.insert(out.end(), t, t + sizeof type);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  const auto* d = static_cast<const uint8_t*>(data);
  out.insert(out.end(), d, d + size);
}

std::vector<uint8_t> build_address(const GUID& provider, const GUID* type, const void* data,
                                   uint32_t size) {
  std::vector<uint8_t> body;
  put_element(body, DPAID_ServiceProvider, &provider, sizeof provider);
  if (type) put_element(body, *type, data, size);
  const uint32_t total = static_cast<uint32_t>(kAddressHeader + 4 + body.size());
  std::vector<uint8_t> out;
  put_element(out, DPAID_TotalSize, &total, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct ParsedAddress {
  GUID provider{};
  bool hasProvider = false;
  std::string host;
};

bool parse_address(const void* address, ParsedAddress& out) {
  if (!address) return false;
  const auto* p = static_cast<const uint8_t*>(address);
  GUID type;
  uint32_t size, total;
  std::memcpy(&type, p, sizeof type);
  std::memcpy(&size, p + sizeof type, 4);
  if (!(type == DPAID_TotalSize) || size != 4) return false;
  std::memcpy(&total, p + kAddressHeader, 4);
  if (total < kAddressHeader + 4 || total > kMaxAddress) return false;
  for (size_t at = kAddressHeader + 4; at < total;) {
    if (total - at < kAddressHeader) return false;
    std::memcpy(&type, p + at, sizeof type);
    std::memcpy(&size, p + at + sizeof type, 4);
    at += kAddressHeader;
    if (size > total - at) return false;
    if (type == DPAID_ServiceProvider && size == sizeof(GUID)) {
      std::memcpy(&out.provider, p + at, sizeof(GUID));
      out.hasProvider = true;
    } else if (type == DPAID_INet) {
      const char* text = reinterpret_cast<const char*>(p + at);
      out.host.assign(text, strnlen(text, size));
    }
    at += size;
  }
  return out.hasProvider;
}

// One TCP link: to the host, from a machine of the session, or not yet known.
struct Link {
  net::Socket sock;
  uint16_t machine = 0;  // 0 until its join is taken
  uint32_t ip = 0;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  size_t outSent = 0;
  Clock::time_point since = Clock::now();
  bool connecting = false;  // a migration's link whose connection is under way
  bool closeWhenSent = false;
  bool dead = false;

  size_t waiting() const { return out.size() - outSent; }
};

// A message in the receive queue: a player's bytes, or a system message to write out.
struct Waiting {
  uint16_t origin = 0;  // the machine whose message or player it is; 0 for the session's own
  DPID from = 0;
  DPID to = 0;
  uint32_t system = 0;
  DPID player = 0;
  std::string name;
  std::vector<uint8_t> bytes;

  size_t size() const {
    switch (system) {
      case 0:
        return bytes.size();
      case DPSYS_CREATEPLAYERORGROUP:
        return sizeof(DPMSG_CREATEPLAYERORGROUP) + name.size() + 1;
      case DPSYS_DESTROYPLAYERORGROUP:
        return sizeof(DPMSG_DESTROYPLAYERORGROUP) + name.size() + 1;
      default:
        return sizeof(DPMSG_GENERIC);
    }
  }
};

struct Share {
  size_t bytes = 0;
  size_t count = 0;
  bool full() const { return bytes >= kMaxShareBytes || count >= kMaxShare; }
};

struct EnumSource {
  uint32_t ip = 0;
  double allowance = 0;
  Clock::time_point at;
};

struct Found {
  dpwire::Session session;
  net::Endpoint at;
  Clock::time_point seen;
};

enum class Role { None, Host, Peer, Migrating, Lost };

}  // namespace

void set_directplay_port(uint16_t port) { configuredPort = port; }
uint16_t directplay_port() { return configuredPort; }

HRESULT dplay_create_address(const GUID& serviceProvider, const GUID& dataType, const void* data,
                             uint32_t dataSize, void* address, uint32_t* addressSize) {
  if (!addressSize || (dataSize > 0 && !data) || dataSize > dpwire::kMaxName)
    return DPERR_INVALIDPARAMS;
  const std::vector<uint8_t> block = build_address(serviceProvider, &dataType, data, dataSize);
  const uint32_t room = *addressSize;
  *addressSize = static_cast<uint32_t>(block.size());
  if (!address || room < block.size()) return DPERR_BUFFERTOOSMALL;
  std::memcpy(address, block.data(), block.size());
  return DP_OK;
}

struct DirectPlay::Impl {
  std::mutex lock;

  // The connection.
  bool initialized = false;
  std::string host;  // empty: the whole local network

  // Session search.
  net::Socket enumSocket;
  uint32_t nonces[2] = {};
  std::vector<Found> found;

  // The session.
  Role role = Role::None;
  dpwire::Session session;
  DirectPlayLimits limits;
  uint16_t self = 0, hostMachine = 0, lastMachine = 0;
  IdPool numbers{0, {}};    // of the machines, while hosting
  IdPool playerSeqs{0, {}};  // of this machine's players
  dpwire::Key key{};  // shared with the host
  std::map<uint16_t, dpwire::Key> keys;  // while hosting: the machines' keys
  std::vector<dpwire::Machine> machines;  // this one included
  std::vector<dpwire::Player> players;    // in the order they became known
  net::Socket listener, udp;
  uint16_t tcpPort = 0, udpPort = 0;
  net::Endpoint hostUdp;
  std::vector<std::unique_ptr<Link>> links;
  Link* link = nullptr;  // the link to the host, on a machine that does not host
  Clock::time_point deadline;  // of the migration in progress, or of the rejoins after it
  bool awaitingRejoins = false;
  std::deque<Waiting> queue;
  size_t queuedBytes = 0;
  std::map<uint16_t, Share> shares;  // of the other machines in the queue
  Clock::time_point acceptPausedUntil;
  std::vector<EnumSource> enumSources;

  net::WakePipe wake;
  std::thread worker;
  bool stopping = false;

  // --- tables ---

  dpwire::Machine* machine(uint16_t number) {
    for (auto& m : machines)
      if (m.number == number) return &m;
    return nullptr;
  }
  dpwire::Player* player(DPID id) {
    for (auto& p : players)
      if (p.id == id) return &p;
    return nullptr;
  }
  bool local(DPID id) { return owner_of(id) == self && player(id); }
  size_t players_of(uint16_t number) const {
    return static_cast<size_t>(std::count_if(players.begin(), players.end(),
                                             [&](const auto& p) { return owner_of(p.id) == number; }));
  }
  Link* link_of(uint16_t number) {
    for (auto& l : links)
      if (l->machine == number && !l->dead) return l.get();
    return nullptr;
  }

  // --- the receive queue ---

  // A machine's messages wait only within its share, so that one that floods this machine
  // crowds out nobody else's; system messages always wait, as the player table follows them.
  bool share_full(uint16_t origin) const {
    const auto it = shares.find(origin);
    return it != shares.end() && it->second.full();
  }
  void enqueue(Waiting w, bool always = false) {
    const size_t n = w.size();
    const bool other = w.origin != 0 && w.origin != self;
    if (!always && (queue.size() >= kMaxQueued || queuedBytes + n > kMaxQueuedBytes ||
                    (other && share_full(w.origin))))
      return;
    queuedBytes += n;
    if (other) {
      Share& s = shares[w.origin];
      s.bytes += n;
      ++s.count;
    }
    queue.push_back(std::move(w));
  }
  // Takes the first waiting message off the queue; a machine whose share this frees may be read
  // again.
  void dequeue() {
    const Waiting& w = queue.front();
    const size_t n = w.size();
    queuedBytes -= n;
    if (auto it = shares.find(w.origin); it != shares.end()) {
      const bool wasFull = it->second.full();
      it->second.bytes -= n;
      if (--it->second.count == 0) shares.erase(it);
      if (wasFull) wake.wake();
    }
    queue.pop_front();
  }
  void announce(uint32_t type, const dpwire::Player& p) {
    Waiting w;
    w.origin = owner_of(p.id);
    w.system = type;
    w.player = p.id;
    w.name = p.name;
    enqueue(std::move(w), true);
  }
  void announce(uint32_t type) {
    Waiting w;
    w.system = type;
    enqueue(std::move(w), type == DPSYS_SESSIONLOST);
  }

  // --- sending ---

  void send_frame(Link& l, const dpwire::Frame& f) {
    if (l.dead) return;
    const std::vector<uint8_t> bytes = dpwire::encode_frame(f);
    if (l.waiting() + bytes.size() > kMaxOut) {
      l.dead = true;  // a far end that takes nothing in would hold ever more memory
      return;
    }
    if (l.outSent > (1u << 20)) {
      l.out.erase(l.out.begin(), l.out.begin() + static_cast<std::ptrdiff_t>(l.outSent));
      l.outSent = 0;
    }
    l.out.insert(l.out.end(), bytes.begin(), bytes.end());
    wake.wake();
  }
  // To every machine that has joined, but one.
  void broadcast(const dpwire::Frame& f, uint16_t except) {
    for (auto& l : links)
      if (l->machine != 0 && l->machine != except && l.get() != link) send_frame(*l, f);
  }
  // Announces a change of this machine's players to the session.
  void tell_session(const dpwire::Frame& f) {
    if (role == Role::Host)
      broadcast(f, 0);
    else if (link)
      send_frame(*link, f);
  }
  void send_message(Link& l, DPID from, DPID to, const std::vector<uint8_t>& bytes, bool guaranteed) {
    if (!guaranteed && !l.connecting && bytes.size() <= dpwire::kMaxUdpData && udp) {
      const net::Endpoint at = &l == link ? hostUdp : net::Endpoint{l.ip, udp_port_of(l.machine)};
      const dpwire::Key* k = &l == link ? &key : key_of(l.machine);
      if (at.port != 0 && k) {
        dpwire::Datagram d{self, from, to, bytes, {}};
        dpwire::seal(d, *k);
        const auto packet = dpwire::encode_packet(d);
        net::send_datagram(udp, at, packet.data(), packet.size());
        return;
      }
    }
    send_frame(l, dpwire::Data{from, to, bytes});
  }
  const dpwire::Key* key_of(uint16_t number) const {
    const auto it = keys.find(number);
    return it == keys.end() ? nullptr : &it->second;
  }
  uint16_t udp_port_of(uint16_t number) {
    const dpwire::Machine* m = machine(number);
    return m ? m->udpPort : 0;
  }

  // A message for the players of this machine: every one but the sender, or the addressee.
  void deliver_here(DPID from, DPID to, const std::vector<uint8_t>& bytes) {
    for (const auto& p : players) {
      if (owner_of(p.id) != self || p.id == from || (to != DPID_ALLPLAYERS && p.id != to)) continue;
      Waiting w;
      w.origin = owner_of(from);
      w.from = from;
      w.to = p.id;
      w.bytes = bytes;
      enqueue(std::move(w));
    }
  }
  // The host passes a message on to the other machines concerned.
  void relay(DPID from, DPID to, const std::vector<uint8_t>& bytes, bool guaranteed, uint16_t origin) {
    for (auto& l : links)
      if (l->machine != 0 && l->machine != origin && l.get() != link &&
          (to == DPID_ALLPLAYERS || owner_of(to) == l->machine))
        send_message(*l, from, to, bytes, guaranteed);
  }
  // What the host does with a message from one of the session's machines.
  void host_message(uint16_t origin, DPID from, DPID to, const std::vector<uint8_t>& bytes,
                    bool guaranteed) {
    if (!player(from) || (to != DPID_ALLPLAYERS && !player(to))) return;  // gone meanwhile
    deliver_here(from, to, bytes);
    relay(from, to, bytes, guaranteed, origin);
  }

  // --- the player and machine tables ---

  bool add_player(const dpwire::Player& p) {
    if (player(p.id) || players.size() >= dpwire::kMaxPlayers) return false;
    players.push_back(p);
    return true;
  }
  void remove_player(DPID id, bool announced) {
    auto it = std::find_if(players.begin(), players.end(), [&](const auto& p) { return p.id == id; });
    if (it == players.end()) return;
    if (announced) announce(DPSYS_DESTROYPLAYERORGROUP, *it);
    players.erase(it);
  }
  // A machine left: its players go with it, and the host tells everyone.
  void remove_machine(uint16_t number) {
    std::vector<DPID> gone;
    for (const auto& p : players)
      if (owner_of(p.id) == number) gone.push_back(p.id);
    for (DPID id : gone) {
      remove_player(id, true);
      if (role == Role::Host) broadcast(dpwire::PlayerDel{id}, number);
    }
    const bool known = std::erase_if(machines, [&](const auto& m) { return m.number == number; }) > 0;
    keys.erase(number);
    if (role == Role::Host && known) {
      numbers.give_back(number, Clock::now());
      broadcast(dpwire::MachineDel{number}, number);
    }
  }
  // The table as a machine receives it: 0 stands for "the host's address as you reach it".
  std::vector<dpwire::Machine> machines_to_send() {
    std::vector<dpwire::Machine> out = machines;
    for (auto& m : out)
      if (m.number == self || net::is_loopback(m.ip)) m.ip = 0;
    return out;
  }
  dpwire::Welcome welcome_for(uint16_t number) {
    dpwire::Welcome w;
    w.machine = number;
    w.host = self;
    w.session = session;
    w.session.currentPlayers = static_cast<uint32_t>(players.size());
    w.machines = machines_to_send();
    w.players = players;
    return w;
  }

  // Takes the host's table; with `announce`, the changes to the players known so far reach the
  // program as system messages (a rejoin after the host changed). False when it cannot hold.
  bool take_welcome(const dpwire::Welcome& w, uint32_t hostIp, bool announceChanges) {
    if (announceChanges && w.machine != self) return false;
    bool hostListed = false;
    std::vector<dpwire::Machine> table;
    for (dpwire::Machine m : w.machines) {
      if (std::any_of(table.begin(), table.end(), [&](const auto& t) { return t.number == m.number; }))
        continue;
      if (m.ip == 0) m.ip = hostIp;
      if (m.number == w.host) hostListed = true;
      lastMachine = std::max(lastMachine, m.number);
      table.push_back(m);
    }
    if (!hostListed) return false;
    self = w.machine;
    hostMachine = w.host;
    session = w.session;
    std::erase_if(table, [&](const auto& m) { return m.number == self; });
    table.push_back({self, 0, tcpPort, udpPort, dpwire::commitment(key)});
    lastMachine = std::max(lastMachine, self);
    machines = std::move(table);
    hostUdp = {hostIp, udp_port_of(hostMachine)};

    auto listed = [&](DPID id) {
      return std::any_of(w.players.begin(), w.players.end(), [&](const auto& p) { return p.id == id; });
    };
    std::vector<dpwire::Player> next;
    for (const auto& p : players) {
      if (owner_of(p.id) == self || listed(p.id))
        next.push_back(p);
      else if (announceChanges)
        announce(DPSYS_DESTROYPLAYERORGROUP, p);
    }
    for (const auto& p : w.players) {
      if (owner_of(p.id) == self || next.size() >= dpwire::kMaxPlayers ||
          std::any_of(next.begin(), next.end(), [&](const auto& q) { return q.id == p.id; }))
        continue;
      next.push_back(p);
      if (announceChanges) announce(DPSYS_CREATEPLAYERORGROUP, p);
    }
    players = std::move(next);
    return true;
  }

  // --- frames from the links ---

  // False when the link broke the rules, and goes.
  bool take_frame(Link& l, dpwire::Frame& f) {
    if (role == Role::Host) return &l == link ? false : host_frame(l, f);
    if (&l == link) return host_link_frame(l, f);
    return false;
  }

  bool refuse(Link& l, HRESULT result) {
    send_frame(l, dpwire::Refuse{result});
    l.closeWhenSent = true;
    return true;
  }

  bool take_join(Link& l, const dpwire::Join& j) {
    if (!(j.instance == session.instance)) return refuse(l, DPERR_NOSESSIONS);
    if (j.machine == 0) {
      if (!j.players.empty()) return false;
      const auto fromThere = std::count_if(links.begin(), links.end(), [&](const auto& x) {
        return x->machine != 0 && x.get() != link && !x->dead && x->ip == l.ip;
      });
      if (machines.size() >= dpwire::kMaxMachines || static_cast<size_t>(fromThere) >= dpwire::kMaxAddressMachines)
        return refuse(l, DPERR_NONEWPLAYERS);
      const std::optional<uint16_t> number = numbers.take(Clock::now());
      if (!number) return refuse(l, DPERR_NONEWPLAYERS);
      l.machine = *number;
      lastMachine = std::max(lastMachine, l.machine);
      keys[l.machine] = j.key;
      machines.push_back({l.machine, l.ip, j.tcpPort, j.udpPort, dpwire::commitment(j.key)});
      send_frame(l, welcome_for(l.machine));
      broadcast(dpwire::MachineAdd{machines_to_send().back()}, l.machine);
      return true;
    }
    // A machine of the session links up again after the host changed.
    dpwire::Machine* m = machine(j.machine);
    if (!m || j.machine == self || link_of(j.machine) || !dpwire::matches(m->proof, j.key))
      return refuse(l, DPERR_CANTADDPLAYER);
    if (j.players.size() > dpwire::kMaxMachinePlayers) return refuse(l, DPERR_CANTADDPLAYER);
    for (const auto& p : j.players)
      if (owner_of(p.id) != j.machine) return false;
    l.machine = j.machine;
    keys[j.machine] = j.key;
    m->ip = l.ip;
    m->tcpPort = j.tcpPort;
    m->udpPort = j.udpPort;
    auto listed = [&](DPID id) {
      return std::any_of(j.players.begin(), j.players.end(), [&](const auto& p) { return p.id == id; });
    };
    std::vector<DPID> gone;
    for (const auto& p : players)
      if (owner_of(p.id) == j.machine && !listed(p.id)) gone.push_back(p.id);
    for (DPID id : gone) {
      remove_player(id, true);
      broadcast(dpwire::PlayerDel{id}, j.machine);
    }
    for (const auto& p : j.players)
      if (add_player(p)) {
        announce(DPSYS_CREATEPLAYERORGROUP, p);
        broadcast(dpwire::PlayerAdd{p}, j.machine);
      }
    send_frame(l, welcome_for(l.machine));
    return true;
  }

  bool host_frame(Link& l, dpwire::Frame& f) {
    if (l.machine == 0) {
      auto* j = std::get_if<dpwire::Join>(&f);
      return j && take_join(l, *j);
    }
    if (auto* a = std::get_if<dpwire::PlayerAdd>(&f)) {
      if (owner_of(a->player.id) != l.machine) return false;
      // Our runtimes never go beyond their share of players: one that does is told and goes.
      if (!player(a->player.id) && players_of(l.machine) >= dpwire::kMaxMachinePlayers)
        return refuse(l, DPERR_CANTADDPLAYER);
      if (add_player(a->player)) {
        announce(DPSYS_CREATEPLAYERORGROUP, a->player);
        broadcast(*a, l.machine);
      }
      return true;
    }
    if (auto* d = std::get_if<dpwire::PlayerDel>(&f)) {
      if (owner_of(d->id) != l.machine) return false;
      if (player(d->id)) {
        remove_player(d->id, true);
        broadcast(*d, l.machine);
      }
      return true;
    }
    if (auto* m = std::get_if<dpwire::Data>(&f)) {
      if (owner_of(m->from) != l.machine) return false;
      host_message(l.machine, m->from, m->to, m->bytes, true);
      return true;
    }
    return false;
  }

  bool host_link_frame(Link& l, dpwire::Frame& f) {
    if (auto* w = std::get_if<dpwire::Welcome>(&f)) {
      if (role != Role::Migrating || !take_welcome(*w, l.ip, true)) return false;
      role = Role::Peer;
      return true;
    }
    if (std::holds_alternative<dpwire::Refuse>(f)) return false;
    if (role != Role::Peer) return false;  // the new host speaks first with its table
    if (auto* a = std::get_if<dpwire::MachineAdd>(&f)) {
      dpwire::Machine m = a->machine;
      if (m.number == self) return true;
      if (m.ip == 0) m.ip = l.ip;
      if (dpwire::Machine* known = machine(m.number))
        *known = m;
      else if (machines.size() < dpwire::kMaxMachines)
        machines.push_back(m);
      lastMachine = std::max(lastMachine, m.number);
      return true;
    }
    if (auto* d = std::get_if<dpwire::MachineDel>(&f)) {
      if (d->number != self && d->number != hostMachine)
        std::erase_if(machines, [&](const auto& m) { return m.number == d->number; });
      return true;
    }
    if (auto* a = std::get_if<dpwire::PlayerAdd>(&f)) {
      if (owner_of(a->player.id) != self && add_player(a->player))
        announce(DPSYS_CREATEPLAYERORGROUP, a->player);
      return true;
    }
    if (auto* d = std::get_if<dpwire::PlayerDel>(&f)) {
      if (owner_of(d->id) != self) remove_player(d->id, true);
      return true;
    }
    if (auto* m = std::get_if<dpwire::Data>(&f)) {
      if (owner_of(m->from) != self && player(m->from)) deliver_here(m->from, m->to, m->bytes);
      return true;
    }
    return false;
  }

  void take_packet(const dpwire::Packet& packet, net::Endpoint from) {
    if (const auto* q = std::get_if<dpwire::EnumRequest>(&packet)) {
      if (role != Role::Host || !(q->application == GUID_NULL || q->application == session.application))
        return;
      if (!enumeration_allowed(from.ip)) return;
      dpwire::EnumReply reply{q->nonce, tcpPort, session};
      reply.session.currentPlayers = static_cast<uint32_t>(players.size());
      const auto bytes = dpwire::encode_packet(reply);
      net::send_datagram(udp, from, bytes.data(), bytes.size());
      return;
    }
    const auto* d = std::get_if<dpwire::Datagram>(&packet);
    if (!d) return;
    if (d->machine == self || !player(d->from)) return;
    if (role == Role::Host) {
      // From a machine of the session, speaking for its own players, under its key.
      const dpwire::Key* k = key_of(d->machine);
      if (k && link_of(d->machine) && owner_of(d->from) == d->machine && dpwire::authentic(*d, *k))
        host_message(d->machine, d->from, d->to, d->bytes, false);
    } else if (role == Role::Peer && d->machine == hostMachine && owner_of(d->from) != self &&
               dpwire::authentic(*d, key)) {
      deliver_here(d->from, d->to, d->bytes);
    }
  }

  // A bounded number of answers per source, so that a forged source cannot turn the host on
  // a third party.
  bool enumeration_allowed(uint32_t ip) {
    const auto now = Clock::now();
    auto it = std::find_if(enumSources.begin(), enumSources.end(), [&](const auto& e) { return e.ip == ip; });
    if (it == enumSources.end()) {
      if (enumSources.size() < kEnumSources) {
        enumSources.push_back({ip, kEnumBurst, now});
        it = enumSources.end() - 1;
      } else {
        it = std::min_element(enumSources.begin(), enumSources.end(),
                              [](const auto& a, const auto& b) { return a.at < b.at; });
        *it = {ip, kEnumBurst, now};
      }
    }
    const double seconds = std::chrono::duration<double>(now - it->at).count();
    it->allowance = std::min(kEnumBurst, it->allowance + seconds * kEnumPerSecond);
    it->at = now;
    if (it->allowance < 1) return false;
    it->allowance -= 1;
    return true;
  }

  // --- links coming and going ---

  void lose_session() {
    role = Role::Lost;
    link = nullptr;
    awaitingRejoins = false;
    for (auto& l : links) l->dead = true;
    announce(DPSYS_SESSIONLOST);
  }

  void become_host() {
    role = Role::Host;
    hostMachine = self;
    link = nullptr;
    keys.clear();  // each machine proves itself again, with its key, as it links up
    std::vector<uint16_t> used;
    for (const auto& m : machines) used.push_back(m.number);
    numbers = IdPool(limits.machineNumbers, limits.numberRest);
    numbers.resume(used, lastMachine, Clock::now());
    announce(DPSYS_HOST);
    awaitingRejoins = true;
    deadline = Clock::now() + kMigration;
  }

  // The host is gone: the lowest-numbered machine left takes over, if the session allows it.
  void host_left() {
    link = nullptr;
    if (!(session.flags & DPSESSION_MIGRATEHOST)) return lose_session();
    remove_machine(hostMachine);
    uint16_t next = self;
    for (const auto& m : machines) next = std::min(next, m.number);
    if (next == self) return become_host();
    const dpwire::Machine* m = machine(next);
    auto l = std::make_unique<Link>();
    l->sock = net::tcp_connect_start({m->ip, m->tcpPort});
    if (!l->sock) return lose_session();
    l->ip = m->ip;
    l->machine = next;
    l->connecting = true;
    dpwire::Join join{session.instance, self, tcpPort, udpPort, key, {}};
    for (const auto& p : players)
      if (owner_of(p.id) == self) join.players.push_back(p);
    send_frame(*l, join);
    hostMachine = next;
    role = Role::Migrating;
    deadline = Clock::now() + kMigration;
    link = l.get();
    links.push_back(std::move(l));
  }

  void link_lost(Link& l) {
    if (&l == link) {
      if (role == Role::Peer)
        host_left();
      else if (role == Role::Migrating)
        lose_session();
    } else if (role == Role::Host && l.machine != 0) {
      remove_machine(l.machine);
    }
  }

  // --- the worker ---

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
    while (!l.dead && l.in.size() <= dpwire::kMaxFrame + 4) {
      const long n = net::recv_some(l.sock, chunk, sizeof chunk);
      if (n < 0) l.dead = true;
      if (n <= 0) break;
      l.in.insert(l.in.end(), chunk, chunk + n);
    }
  }

  bool held_back(const Link& l) const {
    return role == Role::Host && l.machine != 0 && share_full(l.machine);
  }

  // Takes the complete frames a link has brought.
  void take_frames(Link& l) {
    size_t at = 0;
    while (!l.dead && !held_back(l)) {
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
      if (!frame || !take_frame(l, *frame)) l.dead = true;
    }
    l.in.erase(l.in.begin(), l.in.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void accept_links() {
    for (;;) {
      net::Endpoint from;
      bool noDescriptor = false;
      net::Socket s = net::tcp_accept(listener, &from, &noDescriptor);
      if (!s) {
        // The connection waits in the backlog until a descriptor is free; polling meanwhile
        // would find it again at once, and again.
        if (noDescriptor) acceptPausedUntil = Clock::now() + kAcceptPause;
        return;
      }
      // Links that have not said who they are make room for new ones, oldest first, so that
      // idle connections cannot keep a machine from joining.
      std::vector<Link*> pending;
      for (auto& l : links)
        if (l->machine == 0 && l.get() != link && !l->dead) pending.push_back(l.get());
      if (pending.size() >= kMaxPendingLinks)
        (*std::min_element(pending.begin(), pending.end(),
                           [](const Link* x, const Link* y) { return x->since < y->since; }))
            ->dead = true;
      auto l = std::make_unique<Link>();
      l->sock = std::move(s);
      l->ip = from.ip;
      links.push_back(std::move(l));
    }
  }

  void read_datagrams() {
    uint8_t buffer[dpwire::kMaxDatagram + 1];
    for (int i = 0; i < 64; ++i) {
      net::Endpoint from;
      const long n = net::recv_datagram(udp, buffer, sizeof buffer, &from);
      if (n == -1) return;
      if (n < 0 || static_cast<size_t>(n) > dpwire::kMaxDatagram) continue;
      if (auto packet = dpwire::decode_packet({buffer, static_cast<size_t>(n)})) take_packet(*packet, from);
    }
  }

  void check_deadlines() {
    const auto now = Clock::now();
    if (role == Role::Migrating && now >= deadline) lose_session();
    if (role == Role::Host && awaitingRejoins && now >= deadline) {
      awaitingRejoins = false;
      std::vector<uint16_t> silent;
      for (const auto& m : machines)
        if (m.number != self && !link_of(m.number)) silent.push_back(m.number);
      for (uint16_t n : silent) remove_machine(n);
    }
    for (auto& l : links)
      if (l->machine == 0 && l.get() != link && now - l->since > kPendingLink) l->dead = true;
  }

  void drop_dead_links() {
    std::vector<std::unique_ptr<Link>> dead;
    for (auto& l : links)
      if (l->dead) dead.push_back(std::move(l));
    std::erase(links, nullptr);
    for (auto& l : dead) link_lost(*l);
  }

  void run() {
    fpu::set_control_word(fpu::kThreadDefault);
    std::unique_lock guard(lock);
    net::Poller poller;
    std::vector<std::pair<Link*, size_t>> slots;
    while (!stopping) {
      poller.clear();
      slots.clear();
      poller.add(wake.read, net::Poller::kIn);
      const bool accepting = listener && Clock::now() >= acceptPausedUntil;
      const size_t listenSlot = accepting ? poller.add(listener, net::Poller::kIn) : SIZE_MAX;
      const size_t udpSlot = udp ? poller.add(udp, net::Poller::kIn) : SIZE_MAX;
      for (auto& l : links) {
        short events = l->connecting || l->waiting() > 0 ? net::Poller::kOut : 0;
        // A link whose frames wait to be taken is not read further, nor one whose machine has
        // filled its share of the receive queue.
        if (!l->connecting && l->in.size() <= dpwire::kMaxFrame + 4 && !held_back(*l))
          events |= net::Poller::kIn;
        if (events == 0) continue;  // else a far end's hang-up would wake the poll at once, again and again
        slots.emplace_back(l.get(), poller.add(l->sock, events));
      }
      guard.unlock();
      poller.wait(100);
      guard.lock();
      if (stopping) break;
      wake.drain();
      if (listenSlot != SIZE_MAX && poller.readable(listenSlot)) accept_links();
      if (udpSlot != SIZE_MAX && poller.readable(udpSlot)) read_datagrams();
      for (auto [l, slot] : slots) {
        if (l->connecting) {
          if (poller.writable(slot) || poller.failed(slot)) {
            l->connecting = false;
            if (!net::connect_finished(l->sock)) l->dead = true;
          }
          continue;
        }
        if (poller.readable(slot)) read(*l);
      }
      // A machine that does not host takes frames from its host only; links to it wait until
      // it becomes host.
      for (auto& l : links)
        if (!l->connecting && (role == Role::Host || l.get() == link)) take_frames(*l);
      for (auto& l : links)
        if (!l->connecting) flush(*l);
      check_deadlines();
      drop_dead_links();
    }
    guard.unlock();
    finish_links();
  }

  // At the close: what is still to go goes out (for a while), then each link is ended in order.
  void finish_links() {
    net::Poller poller;
    const auto flushUntil = Clock::now() + kCloseFlush;
    for (;;) {
      poller.clear();
      std::vector<Link*> busy;
      for (auto& l : links) {
        if (!l->connecting && !l->dead) flush(*l);
        if (!l->connecting && !l->dead && l->waiting() > 0) {
          busy.push_back(l.get());
          poller.add(l->sock, net::Poller::kOut);
        }
      }
      if (busy.empty() || Clock::now() >= flushUntil) break;
      poller.wait(20);
    }
    for (auto& l : links)
      if (!l->connecting && !l->dead) net::shutdown_send(l->sock);
    // Reading on until the far end closes keeps our last bytes from being thrown away by a reset.
    const auto drainUntil = Clock::now() + kCloseDrain;
    uint8_t chunk[4096];
    for (;;) {
      poller.clear();
      std::vector<Link*> open;
      for (auto& l : links)
        if (!l->connecting && !l->dead) {
          open.push_back(l.get());
          poller.add(l->sock, net::Poller::kIn);
        }
      if (open.empty() || Clock::now() >= drainUntil) break;
      poller.wait(20);
      for (size_t i = 0; i < open.size(); ++i)
        if (poller.readable(i))
          while (!open[i]->dead) {
            const long n = net::recv_some(open[i]->sock, chunk, sizeof chunk);
            if (n < 0) open[i]->dead = true;
            if (n <= 0) break;
          }
    }
  }

  bool start_worker() {
    try {
      stopping = false;
      worker = std::thread([this] { run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void end_session() {
    {
      std::lock_guard guard(lock);
      stopping = true;
    }
    wake.wake();
    if (worker.joinable()) worker.join();
    links.clear();
    link = nullptr;
    listener.reset();
    udp.reset();
    tcpPort = udpPort = 0;
    machines.clear();
    players.clear();
    queue.clear();
    queuedBytes = 0;
    shares.clear();
    keys.clear();
    enumSources.clear();
    awaitingRejoins = false;
    role = Role::None;
    stopping = false;
  }

  // --- opening ---

  HRESULT create_session(const DPSESSIONDESC2& d) {
    const char* name = d.lpszSessionNameA ? d.lpszSessionNameA : "";
    if (strnlen(name, dpwire::kMaxName + 1) > dpwire::kMaxName) return DPERR_INVALIDPARAMS;
    // One port number for both: a free TCP port may be taken for UDP, so a few are tried.
    for (int attempt = 0; attempt < 8 && !udp; ++attempt) {
      listener = net::tcp_listen(directplay_port(), &tcpPort);
      if (listener) udp = net::udp_bind(tcpPort, &udpPort);
      if (!udp) listener.reset();
      if (directplay_port() != 0) break;
    }
    if (!udp) return DPERR_CANTCREATESESSION;
    session = {};
    session.instance = random_guid();
    session.application = d.guidApplication;
    session.flags = d.dwFlags;
    session.maxPlayers = d.dwMaxPlayers;
    session.user[0] = d.dwUser1;
    session.user[1] = d.dwUser2;
    session.user[2] = d.dwUser3;
    session.user[3] = d.dwUser4;
    session.name = name;
    numbers = IdPool(limits.machineNumbers, limits.numberRest);
    self = hostMachine = lastMachine = numbers.take(Clock::now()).value_or(1);
    playerSeqs = IdPool(0xFFFF, limits.numberRest);
    key = dpwire::new_key();
    machines = {{self, 0, tcpPort, udpPort, dpwire::commitment(key)}};
    players.clear();
    role = Role::Host;
    if (start_worker()) return DP_OK;
    role = Role::None;
    listener.reset();
    udp.reset();
    return DPERR_CANTCREATESESSION;
  }

  HRESULT join_session(const GUID& instance) {
    const auto f = std::find_if(found.begin(), found.end(),
                                [&](const Found& x) { return x.session.instance == instance; });
    if (f == found.end()) return DPERR_NOSESSIONS;
    const net::Endpoint at = f->at;
    listener = net::tcp_listen(0, &tcpPort);
    udp = net::udp_bind(0, &udpPort);
    auto l = std::make_unique<Link>();
    if (listener && udp) l->sock = net::tcp_connect(at, kConnectMs);
    if (!l->sock) {
      listener.reset();
      udp.reset();
      return DPERR_NOCONNECTION;
    }
    l->ip = at.ip;
    key = dpwire::new_key();
    session.instance = instance;
    const HRESULT hr = await_welcome(*l, dpwire::Join{instance, 0, tcpPort, udpPort, key, {}});
    if (hr_failed(hr) || !start_as_peer(l)) {
      listener.reset();
      udp.reset();
      return hr_failed(hr) ? hr : DPERR_NOCONNECTION;
    }
    return DP_OK;
  }

  bool start_as_peer(std::unique_ptr<Link>& l) {
    playerSeqs = IdPool(0xFFFF, limits.numberRest);
    role = Role::Peer;
    link = l.get();
    links.push_back(std::move(l));
    if (start_worker()) return true;
    links.clear();
    link = nullptr;
    role = Role::None;
    return false;
  }

  // Sends the join and takes the host's answer, before the worker runs.
  HRESULT await_welcome(Link& l, const dpwire::Join& join) {
    l.out = dpwire::encode_frame(join);
    const auto until = Clock::now() + milliseconds(kWelcomeMs);
    auto left = [&] {
      return static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<milliseconds>(until - Clock::now()).count()));
    };
    while (l.waiting() > 0 && !l.dead && left() > 0) {
      flush(l);
      if (l.waiting() > 0) net::Poller().wait(10);
    }
    while (!l.dead && left() > 0) {
      if (!net::wait_readable(l.sock, left())) break;
      read(l);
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
      if (!w || !take_welcome(*w, l.ip, false)) break;
      return DP_OK;
    }
    return DPERR_NOCONNECTION;
  }

  // --- searching ---

  // Takes the answers that came in; true when the one address asked has refused.
  bool take_replies(const GUID& application) {
    uint8_t buffer[dpwire::kMaxDatagram + 1];
    bool refused = false;
    for (;;) {
      net::Endpoint from;
      const long n = net::recv_datagram(enumSocket, buffer, sizeof buffer, &from);
      if (n == -1) return refused;
      if (n == -2) refused = true;
      if (n < 0 || static_cast<size_t>(n) > dpwire::kMaxDatagram) continue;
      const auto packet = dpwire::decode_packet({buffer, static_cast<size_t>(n)});
      const auto* reply = packet ? std::get_if<dpwire::EnumReply>(&*packet) : nullptr;
      if (!reply || (reply->nonce != nonces[0] && reply->nonce != nonces[1])) continue;
      if (!(application == GUID_NULL) && !(reply->session.application == application)) continue;
      const net::Endpoint at{from.ip, reply->tcpPort};
      auto known = std::find_if(found.begin(), found.end(), [&](const Found& f) {
        return f.session.instance == reply->session.instance;
      });
      if (known != found.end())
        *known = {reply->session, at, Clock::now()};
      else if (found.size() < kMaxFound)
        found.push_back({reply->session, at, Clock::now()});
    }
  }

  void ask(const std::vector<uint32_t>& targets, uint16_t port, const GUID& application) {
    nonces[1] = nonces[0];
    nonces[0] = static_cast<uint32_t>(random64());
    const auto bytes = dpwire::encode_packet(dpwire::EnumRequest{application, nonces[0]});
    for (uint32_t ip : targets) net::send_datagram(enumSocket, {ip, port}, bytes.data(), bytes.size());
  }

  // One synchronous search: asks again now and then until the time-out, or until the one host
  // at a given address has answered (or refused).
  void search(const std::vector<uint32_t>& targets, uint16_t port, const GUID& application,
              uint32_t timeout) {
    const auto until = Clock::now() + milliseconds(timeout);
    while (Clock::now() < until) {
      ask(targets, port, application);
      const auto resend = std::min(until, Clock::now() + kEnumResend);
      while (Clock::now() < resend) {
        const auto wait = std::chrono::duration_cast<milliseconds>(resend - Clock::now()).count();
        if (!net::wait_readable(enumSocket, static_cast<int>(std::max<long long>(wait, 1)))) continue;
        const bool refused = take_replies(application);
        if (!host.empty() && (refused || !found.empty())) return;
      }
    }
  }
};

DirectPlay::DirectPlay() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<DirectPlay> DirectPlay::create() {
  std::unique_ptr<DirectPlay> dp(new DirectPlay());
  if (!dp->impl_->wake.open()) return nullptr;
  return dp;
}

DirectPlay::~DirectPlay() { Close(); }

HRESULT DirectPlay::Close() {
  bool open;
  {
    std::lock_guard guard(impl_->lock);
    open = impl_->role != Role::None;
  }
  if (open) impl_->end_session();
  return DP_OK;
}

void DirectPlay::set_limits(const DirectPlayLimits& limits) {
  std::lock_guard guard(impl_->lock);
  impl_->limits = limits;
  impl_->limits.machineNumbers = std::min(limits.machineNumbers, dpwire::kMaxMachineNumber);
}

uint16_t DirectPlay::session_port() const {
  std::lock_guard guard(impl_->lock);
  return impl_->role == Role::Host ? impl_->tcpPort : 0;
}

HRESULT DirectPlay::EnumConnections(const GUID*, EnumConnectionsCallback callback, void* context,
                                    uint32_t) {
  if (!callback) return DPERR_INVALIDPARAMS;
  const std::vector<uint8_t> address = build_address(DPSPGUID_TCPIP, nullptr, nullptr, 0);
  const DPNAME name{sizeof(DPNAME), 0, kConnectionName, nullptr};
  callback(&DPSPGUID_TCPIP, address.data(), static_cast<uint32_t>(address.size()), &name, 0, context);
  return DP_OK;
}

HRESULT DirectPlay::InitializeConnection(const void* address, uint32_t) {
  Impl& m = *impl_;
  std::lock_guard guard(m.lock);
  if (m.initialized) return DPERR_ALREADYINITIALIZED;
  ParsedAddress parsed;
  if (!parse_address(address, parsed)) return DPERR_INVALIDPARAMS;
  if (!(parsed.provider == DPSPGUID_TCPIP)) return DPERR_UNAVAILABLE;
  if (!net::udp_bind(0, nullptr)) return DPERR_UNAVAILABLE;  // no network to speak of
  m.host = parsed.host;
  m.initialized = true;
  return DP_OK;
}

HRESULT DirectPlay::EnumSessions(const DPSESSIONDESC2* description, uint32_t timeout,
                                 EnumSessionsCallback callback, void* context, uint32_t flags) {
  Impl& m = *impl_;
  if (!description || !callback) return DPERR_INVALIDPARAMS;
  const GUID application = description->guidApplication;
  const bool async = (flags & DPENUMSESSIONS_ASYNC) != 0;
  std::vector<Found> list;
  for (bool again = true; again;) {
    {
      // The search's state is the calling thread's alone; the worker never touches it, so a
      // session in progress is not held up while the search waits.
      if (!m.initialized) return DPERR_UNINITIALIZED;
      const uint16_t port = directplay_port();
      if (port == 0) return DPERR_UNAVAILABLE;
      std::vector<uint32_t> targets;
      if (m.host.empty()) {
        targets = {net::kBroadcast, net::kLoopback};
      } else {
        uint32_t ip;
        if (!net::resolve_ipv4(m.host, &ip)) return DPERR_NOCONNECTION;
        targets = {ip};
      }
      if (!m.enumSocket) {
        m.enumSocket = net::udp_bind(0, nullptr);
        if (!m.enumSocket || (!m.host.empty() && !net::udp_connect(m.enumSocket, {targets[0], port}))) {
          m.enumSocket.reset();
          return DPERR_NOCONNECTION;
        }
      }
      if (async) {
        m.take_replies(application);
        m.ask(targets, port, application);
        const auto now = Clock::now();
        std::erase_if(m.found, [&](const Found& f) { return now - f.seen > kSeenLately; });
      } else {
        m.found.clear();
        m.search(targets, port, application, timeout ? timeout : kEnumDefaultMs);
      }
      list = m.found;
    }
    for (const Found& f : list) {
      DPSESSIONDESC2 d{};
      d.dwSize = sizeof d;
      d.dwFlags = f.session.flags;
      d.guidInstance = f.session.instance;
      d.guidApplication = f.session.application;
      d.dwMaxPlayers = f.session.maxPlayers;
      d.dwCurrentPlayers = f.session.currentPlayers;
      d.lpszSessionNameA = f.session.name.c_str();
      d.dwUser1 = f.session.user[0];
      d.dwUser2 = f.session.user[1];
      d.dwUser3 = f.session.user[2];
      d.dwUser4 = f.session.user[3];
      uint32_t t = timeout;
      if (!callback(&d, &t, 0, context)) return DP_OK;
    }
    uint32_t t = timeout;
    again = callback(nullptr, &t, DPESC_TIMEDOUT, context) && !async;
  }
  return DP_OK;
}

HRESULT DirectPlay::Open(const DPSESSIONDESC2* description, uint32_t flags) {
  Impl& m = *impl_;
  if (!description) return DPERR_INVALIDPARAMS;
  std::lock_guard guard(m.lock);
  if (!m.initialized) return DPERR_UNINITIALIZED;
  if (m.role != Role::None) return DPERR_ALREADYINITIALIZED;
  if (flags & DPOPEN_CREATE) return m.create_session(*description);
  if (flags & DPOPEN_JOIN) return m.join_session(description->guidInstance);
  return DPERR_INVALIDPARAMS;
}

HRESULT DirectPlay::CreatePlayer(DPID* id, const DPNAME* name, void*, const void*, uint32_t,
                                 uint32_t) {
  Impl& m = *impl_;
  if (!id) return DPERR_INVALIDPARAMS;
  std::lock_guard guard(m.lock);
  if (m.role == Role::None) return DPERR_UNINITIALIZED;
  if (m.role == Role::Lost) return DPERR_CONNECTIONLOST;
  const char* text = name && name->lpszShortNameA ? name->lpszShortNameA : "";
  if (strnlen(text, dpwire::kMaxName + 1) > dpwire::kMaxName) return DPERR_INVALIDPARAMS;
  if (m.players_of(m.self) >= dpwire::kMaxMachinePlayers) return DPERR_CANTADDPLAYER;
  const std::optional<uint16_t> seq = m.playerSeqs.take(Clock::now());
  if (!seq) return DPERR_CANTADDPLAYER;  // every number is resting
  const dpwire::Player p{(static_cast<DPID>(m.self) << 16) | *seq, text};
  if (!m.add_player(p)) {
    m.playerSeqs.give_back(*seq, Clock::now());
    return DPERR_CANTADDPLAYER;
  }
  m.tell_session(dpwire::PlayerAdd{p});
  *id = p.id;
  return DP_OK;
}

HRESULT DirectPlay::DestroyPlayer(DPID id) {
  Impl& m = *impl_;
  std::lock_guard guard(m.lock);
  if (m.role == Role::None) return DPERR_UNINITIALIZED;
  if (!m.local(id)) return DPERR_INVALIDPLAYER;
  m.remove_player(id, false);
  m.playerSeqs.give_back(static_cast<uint16_t>(id), Clock::now());
  m.tell_session(dpwire::PlayerDel{id});
  return DP_OK;
}

HRESULT DirectPlay::EnumPlayers(const GUID* session, EnumPlayersCallback callback, void* context,
                                uint32_t) {
  Impl& m = *impl_;
  if (session || !callback) return DPERR_INVALIDPARAMS;
  std::vector<dpwire::Player> list;
  uint16_t self;
  {
    std::lock_guard guard(m.lock);
    if (m.role == Role::None) return DPERR_UNINITIALIZED;
    list = m.players;
    self = m.self;
  }
  for (const auto& p : list) {
    const DPNAME name{sizeof(DPNAME), 0, p.name.c_str(), nullptr};
    const uint32_t where = owner_of(p.id) == self ? DPENUMPLAYERS_LOCAL : DPENUMPLAYERS_REMOTE;
    if (!callback(p.id, DPPLAYERTYPE_PLAYER, &name, where, context)) break;
  }
  return DP_OK;
}

HRESULT DirectPlay::Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
  Impl& m = *impl_;
  if (size > 0 && !data) return DPERR_INVALIDPARAMS;
  if (size > dpwire::kMaxData) return DPERR_SENDTOOBIG;
  std::lock_guard guard(m.lock);
  if (m.role == Role::None) return DPERR_UNINITIALIZED;
  if (m.role == Role::Lost) return DPERR_CONNECTIONLOST;
  if (!m.local(from) || (to != DPID_ALLPLAYERS && !m.player(to))) return DPERR_INVALIDPLAYER;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::vector<uint8_t> message(bytes, bytes + size);
  const bool guaranteed = (flags & DPSEND_GUARANTEED) != 0;
  m.deliver_here(from, to, message);
  if (to != DPID_ALLPLAYERS && owner_of(to) == m.self) return DP_OK;
  if (m.role == Role::Host) {
    m.relay(from, to, message, guaranteed, m.self);
  } else if (m.link) {
    if (m.link->waiting() + size > kMaxOut / 2) return DPERR_BUSY;
    m.send_message(*m.link, from, to, message, guaranteed || m.role == Role::Migrating);
  }
  return DP_OK;
}

HRESULT DirectPlay::Receive(DPID* from, DPID* to, uint32_t, void* data, uint32_t* size) {
  Impl& m = *impl_;
  if (!from || !to || !size) return DPERR_INVALIDPARAMS;
  std::lock_guard guard(m.lock);
  if (m.queue.empty()) return DPERR_NOMESSAGES;
  const Waiting& w = m.queue.front();
  const size_t needed = w.size();
  if (!data || *size < needed) {
    *size = static_cast<uint32_t>(needed);
    return DPERR_BUFFERTOOSMALL;
  }
  auto* out = static_cast<uint8_t*>(data);
  if (w.system == DPSYS_CREATEPLAYERORGROUP) {
    DPMSG_CREATEPLAYERORGROUP r{};
    r.dwType = w.system;
    r.dwPlayerType = DPPLAYERTYPE_PLAYER;
    r.dpId = w.player;
    r.dwCurrentPlayers = static_cast<uint32_t>(m.players.size());
    r.dpnName = {sizeof(DPNAME), 0, reinterpret_cast<const char*>(out + sizeof r), nullptr};
    std::memcpy(out, &r, sizeof r);
    std::memcpy(out + sizeof r, w.name.c_str(), w.name.size() + 1);
  } else if (w.system == DPSYS_DESTROYPLAYERORGROUP) {
    DPMSG_DESTROYPLAYERORGROUP r{};
    r.dwType = w.system;
    r.dwPlayerType = DPPLAYERTYPE_PLAYER;
    r.dpId = w.player;
    r.dpnName = {sizeof(DPNAME), 0, reinterpret_cast<const char*>(out + sizeof r), nullptr};
    std::memcpy(out, &r, sizeof r);
    std::memcpy(out + sizeof r, w.name.c_str(), w.name.size() + 1);
  } else if (w.system != 0) {
    const DPMSG_GENERIC r{w.system};
    std::memcpy(out, &r, sizeof r);
  } else if (needed > 0) {
    std::memcpy(out, w.bytes.data(), needed);
  }
  *from = w.system ? DPID_SYSMSG : w.from;
  *to = w.to;
  *size = static_cast<uint32_t>(needed);
  m.dequeue();
  return DP_OK;
}

HRESULT DirectPlay::GetMessageCount(DPID, uint32_t* count) {
  if (!count) return DPERR_INVALIDPARAMS;
  std::lock_guard guard(impl_->lock);
  *count = static_cast<uint32_t>(impl_->queue.size());
  return DP_OK;
}

}  // namespace os
