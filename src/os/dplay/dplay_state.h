#pragma once
// The DirectPlay object's state, one record that the files holding its roles share:
//   dplay.cpp            the calls, and the addresses of the lobby;
//   dplay_tables.cpp     the player and machine tables and the receive queue;
//   dplay_relay.cpp      messages and player changes, as the host passes them on;
//   dplay_join.cpp       opening a session: creating it, joining it, the host taking joins;
//   dplay_migration.cpp  machines leaving, and host migration;
//   dplay_enum.cpp       searching for sessions, and the host's answers;
//   dplay_worker.cpp     the worker thread that moves the bytes of the links.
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
// own machine number, a datagram counts only with a tag under the key that its machine agreed
// with the host, and only once, and the queues and buffers that peers fill are bounded: per
// machine (its players, its share of the receive queue, beyond which what it sends is lost to
// this machine's program alone, and its room on each link that keeps up, whose overflow holds
// back its own link rather than another machine's messages), per link (what waits there, and
// how long: a link that cannot keep up goes, and costs no other link anything), per source
// address (machines joined) and per source and in all (enumerations answered).
// Machine and player numbers are handed out again, after a rest, once they have all been used.
//
// One worker thread per open session moves the bytes; the program thread's calls and the worker
// share the state under its lock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/dplay/dplay.h"
#include "os/dplay/dplay_ids.h"
#include "os/winsock/session_sockets.h"
#include "os/dplay/dplay_wire.h"

namespace os::dplay {

using Clock = std::chrono::steady_clock;
using dpwire::owner_of;
using std::chrono::milliseconds;

// What waits for one link, in this process: beyond it the link goes. The link to the host holds
// more, as its program is told to wait (DPERR_BUSY) from half of it on.
constexpr size_t kMaxOut = 8u << 20;
constexpr size_t kLinkRoom = 4u << 20;  // on the host, each link to a machine
// A link whose oldest frame the far end has not taken after this long goes: its reader cannot
// keep up, and what it does not take is its own loss alone.
constexpr auto kOverdue = milliseconds(4000);
// On the host, one machine's messages waiting on one link: beyond this the host reads no more
// from that machine until the link's reader has taken them, as long as that reader keeps up
// (its oldest frame younger than kKeepUp). A reader that falls further behind holds nobody
// back: the messages wait in its own room until it catches up or goes. So a sender is held
// back only where it sends faster than a reader that keeps up takes, at no less than
// kSenderRoom per kKeepUp, and never for longer than kKeepUp.
constexpr size_t kSenderRoom = 256u << 10;
constexpr auto kKeepUp = milliseconds(500);
// One other machine's share of the receive queue: it always takes one more message while it is
// not full, so the largest fits, and it holds many small ones. No share is cut short by the
// others: the queue holds all of them (at most kMaxMachines times the share and one message).
constexpr size_t kMaxShareBytes = 1u << 20;
constexpr size_t kMaxShare = 4096;

// One TCP link: to the host, from a machine of the session, or not yet known.
struct Link {
  net::Socket sock;
  uint16_t machine = 0;  // 0 until its join is taken
  uint32_t ip = 0;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  size_t outSent = 0;
  uint64_t written = 0;  // bytes handed to the system, in all
  uint64_t taken = 0;    // of them, those the far end has taken (acknowledged)
  // The frames that wait here, until the far end has taken them, a few that follow each other
  // closely in one entry: where the last ends (in `taken` terms), when the first was queued,
  // their origin (0 for none) and size; and the bytes of each origin still waiting.
  struct Queued {
    uint64_t end;
    Clock::time_point at;
    uint16_t origin;
    size_t size;
  };
  std::deque<Queued> frames;
  std::map<uint16_t, size_t> waitingFrom;
  Clock::time_point since = Clock::now();
  bool connecting = false;  // a migration's link whose connection is under way
  // On the host: the challenge this link was given, which its rejoin must be signed over.
  std::optional<dpwire::Nonce> challenge;
  // On a machine that rejoins: until the new host's challenge is answered, what is to go out
  // waits here, behind the rejoin that is yet to be signed.
  bool knocked = false;
  std::vector<uint8_t> later;
  bool closeWhenSent = false;
  // The far end closed, or the connection failed: the frames that came before are still taken,
  // then the link goes.
  bool ended = false;
  bool dead = false;

  size_t waiting() const { return out.size() - outSent; }  // on the wire's side
  size_t queued() const { return waiting() + later.size(); }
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
  bool own = false;  // counted with this machine's own messages, not in a share

  size_t size() const {
    switch (system) {
      case 0: return bytes.size();
      case DPSYS_CREATEPLAYERORGROUP: return sizeof(DPMSG_CREATEPLAYERORGROUP) + name.size() + 1;
      case DPSYS_DESTROYPLAYERORGROUP: return sizeof(DPMSG_DESTROYPLAYERORGROUP) + name.size() + 1;
      default: return sizeof(DPMSG_GENERIC);
    }
  }
};

// The receive queue: each machine's messages in the order they came, this machine's own and the
// session's in one more lane. Where more wait than the program reads, the lanes take turns, one
// message each, so that one that floods delays another's message by no more than one of its
// own; while none is behind, it is the order of arrival.
class ReceiveQueue {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  void push(uint16_t lane, Waiting w);
  const Waiting& front() const;  // when not empty
  void pop();
  void clear();

 private:
  struct Entry {
    uint64_t turn, arrival;
    Waiting w;
  };
  std::map<uint16_t, std::deque<Entry>> lanes_;
  std::map<uint16_t, std::deque<Entry>>::const_iterator next() const;
  uint64_t turn_ = 0;  // of the message taken last
  uint64_t arrivals_ = 0;
  size_t count_ = 0;
};

// What a machine and its host share for datagrams: the key each way, the count of datagrams
// sealed so far, and the numbers taken from the far end.
struct Channel {
  dpwire::Key send{}, receive{};
  uint64_t sent = 0;
  dpwire::ReplayWindow taken;
};

struct Share {
  size_t bytes = 0;
  size_t count = 0;
  bool full() const { return bytes >= kMaxShareBytes || count >= kMaxShare; }
};

// An allowance of answers: a burst, then a steady rate.
struct Allowance {
  double left = 0;
  Clock::time_point at;
};

// Enumeration answers given to one source (address and port) lately, and the nonce of the
// last request answered there.
struct EnumSource {
  net::Endpoint from;
  Allowance allowance;
  uint32_t nonce = 0;
};

// A session that a search found.
struct Found {
  dpwire::Session session;
  net::Endpoint at;
  Clock::time_point seen;
};

enum class Role { None, Host, Peer, Migrating, Lost };

struct State {
  std::mutex lock;
  std::atomic<int> callers{0};  // the program's calls waiting for the lock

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
  IdPool numbers{0, {}};      // of the machines, while hosting
  IdPool playerSeqs{0, {}};   // of this machine's players
  dpwire::Identity identity;  // this machine's, for the session
  dpwire::KeyPair exchange;   // this machine's half of the exchange with its host (the host
                              // makes a half of its own for each machine it takes)
  Channel hostChannel;        // on a machine that does not host
  std::map<uint16_t, Channel> channels;   // while hosting: the machines'
  std::vector<dpwire::Machine> machines;  // this one included
  std::vector<dpwire::Player> players;    // in the order they became known
  net::Socket listener, udp;
  uint16_t tcpPort = 0, udpPort = 0;
  net::Endpoint hostUdp;
  std::vector<std::unique_ptr<Link>> links;
  Link* link = nullptr;        // the link to the host, on a machine that does not host
  Clock::time_point deadline;  // of the migration in progress, or of the rejoins after it
  bool awaitingRejoins = false;
  ReceiveQueue queue;
  Share own;                         // this machine's messages, and the session's own, in the queue
  std::map<uint16_t, Share> shares;  // of the other machines in the queue
  Clock::time_point acceptPausedUntil;
  std::map<uint16_t, int>
      crowding;  // while hosting: per machine, the links where it fills its room
  // While hosting: per machine, datagrams taken but left for later turns (dplay_worker.cpp).
  std::map<uint16_t, std::deque<dpwire::Datagram>> deferred;
  std::vector<EnumSource> enumSources;
  Allowance enumBudget;  // of all sources together

  net::WakePipe wake;
  std::thread worker;
  bool stopping = false;
};

// The lock as the program's calls take it: the worker, busy with a round, lets them in between
// its turns rather than keep them waiting for the whole round.
class CallerLock {
 public:
  explicit CallerLock(State& s) : s_(s) {
    ++s_.callers;
    s_.lock.lock();
    --s_.callers;
  }
  ~CallerLock() { s_.lock.unlock(); }
  CallerLock(const CallerLock&) = delete;
  CallerLock& operator=(const CallerLock&) = delete;

 private:
  State& s_;
};

uint64_t random64();

// dplay_tables.cpp: the tables.
dpwire::Machine* machine(State& s, uint16_t number);
dpwire::Player* player(State& s, DPID id);
bool local(State& s, DPID id);  // a player of this machine
size_t players_of(const State& s, uint16_t number);
Link* link_of(State& s, uint16_t number);  // the live link to a machine
Channel* channel_of(State& s, uint16_t number);
uint16_t udp_port_of(State& s, uint16_t number);
bool listed(const std::vector<dpwire::Player>& list, DPID id);
// False when the player is known already or the table is full.
[[nodiscard]] bool add_player(State& s, const dpwire::Player& p);
// With `announced`, the program learns of it by a system message.
void remove_player(State& s, DPID id, bool announced);

// dplay_tables.cpp: the receive queue.
void enqueue(State& s, Waiting w, bool always = false);
void dequeue(State& s);
void announce(State& s, uint32_t type, const dpwire::Player& p);
void announce(State& s, uint32_t type);
// Writes the message as Receive hands it out: `needed` bytes at `out`.
void write_waiting(const State& s, const Waiting& w, uint8_t* out, size_t needed);

// dplay_relay.cpp
// `origin`: the machine whose message the frame relays, 0 for none.
void send_frame(State& s, Link& l, const dpwire::Frame& f, uint16_t origin = 0);
// After a flush: the frames the far end has taken free their origins' room.
void settle(State& s, Link& l);
// The far end takes what waits for it: its oldest frame is younger than kKeepUp.
bool keeps_up(const Link& l, Clock::time_point now);
// A link that cannot keep up: its oldest frame waited longer than kOverdue.
bool overdue(const Link& l, Clock::time_point now);
// A link that goes frees the room its waiting messages took.
void release(State& s, Link& l);
// A machine that fills its room on a link that keeps up: the host reads no more from it
// meanwhile.
bool crowded(const State& s, uint16_t machine);
// To every machine but one; `origin` as for send_frame, for a machine's own player changes.
void broadcast(State& s, const dpwire::Frame& f, uint16_t except, uint16_t origin = 0);
void tell_session(State& s, const dpwire::Frame& f);  // a change of this machine's players
void send_message(State& s, Link& l, DPID from, DPID to, const std::vector<uint8_t>& bytes,
                  bool guaranteed, uint16_t origin = 0);
void deliver_here(State& s, DPID from, DPID to, const std::vector<uint8_t>& bytes);
void relay(State& s, DPID from, DPID to, const std::vector<uint8_t>& bytes, bool guaranteed,
           uint16_t origin);
// A player's change or message from a machine that joined; false when it broke the rules.
[[nodiscard]] bool host_relayed_frame(State& s, Link& l, const dpwire::Frame& f);
// A player's change or message the host passed on; false for any other frame.
[[nodiscard]] bool peer_relayed_frame(State& s, const dpwire::Frame& f);
// A datagram is taken once it counts: genuine, from whom it says, and new.
[[nodiscard]] bool datagram_counts(State& s, const dpwire::Datagram& d);
void take_datagram(State& s, const dpwire::Datagram& d);

// dplay_join.cpp
[[nodiscard]] HRESULT create_session(State& s, const DPSESSIONDESC2& d);
[[nodiscard]] HRESULT join_session(State& s, const GUID& instance);
bool refuse(State& s, Link& l, HRESULT result);
[[nodiscard]] bool take_join(State& s, Link& l, const dpwire::Join& j);
// The host's frames that are not relayed, on a machine that does not host.
[[nodiscard]] bool take_host_frame(State& s, Link& l, const dpwire::Frame& f);
dpwire::Welcome welcome_for(const State& s, uint16_t number, const dpwire::Key& hostHalf);
[[nodiscard]] bool take_welcome(State& s, const dpwire::Welcome& w, uint32_t hostIp,
                                bool announceChanges);

// dplay_migration.cpp
// A link that knocks is given a challenge; false when it knocked before.
[[nodiscard]] bool challenge(State& s, Link& l);
[[nodiscard]] bool take_rejoin(State& s, Link& l, const dpwire::Join& j);
// The new host's challenge, answered with this machine's signed rejoin.
[[nodiscard]] bool answer_challenge(State& s, Link& l, const dpwire::Challenge& c);
// The new host's table, after a migration.
[[nodiscard]] bool take_new_host_welcome(State& s, Link& l, const dpwire::Welcome& w);
void link_lost(State& s, Link& l);
void check_migration(State& s, Clock::time_point now);

// dplay_enum.cpp
[[nodiscard]] HRESULT find_sessions(State& s, const GUID& application, uint32_t timeout,
                                    bool async);
void answer_enumeration(State& s, const dpwire::EnumRequest& q, net::Endpoint from);

// dplay_worker.cpp
void flush(Link& l);
void read(Link& l);
[[nodiscard]] bool start_worker(State& s);
void end_session(State& s);

}  // namespace os::dplay
