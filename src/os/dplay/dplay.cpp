// The DirectPlay object's calls, and the addresses of the lobby; the session behind them is in
// os/dplay/dplay_state.h.
#include "os/dplay/dplay.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os/dplay/dplay_state.h"

namespace os {

// Compared by value against the GUIDs read out of address blocks in parse_address and written into
// them by build_address and EnumConnections.
const GUID DPSPGUID_TCPIP = {
    0x36E95EE0, 0x8577, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};
const GUID DPAID_TotalSize = {
    0x1318F560, 0x912C, 0x11D0, {0x9D, 0xAA, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
const GUID DPAID_ServiceProvider = {
    0x07D916C0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
const GUID DPAID_INet = {
    0xC4A54DA0, 0xE0AF, 0x11CF, {0x9C, 0x4E, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

namespace {

using dplay::Clock;
using dplay::Found;
using dplay::Role;
using dplay::State;
using dpwire::owner_of;

// Atomic so set_directplay_port and directplay_port, which find_sessions reads, may run on
// different threads without a data race.
std::atomic<uint16_t> configuredPort{kDirectPlayPort};

const char kConnectionName[] = "Internet TCP/IP Connection For DirectPlay";

// Upper bound on the total size that parse_address accepts. The block comes with no length of its
// own, so its first element's total is the only bound.
constexpr size_t kMaxAddress = 4096;
// One element's header: the raw GUID followed by a u32 size. With a 16-byte GUID this is 20 bytes.
constexpr size_t kAddressHeader = sizeof(GUID) + 4;

// Addresses: elements of a GUID, a u32 size and the data; the first gives the total size.
void put_element(std::vector<uint8_t>& out, const GUID& type, const void* data, uint32_t size) {
  // The GUID is copied in its in-memory byte order. The size is written byte by byte, low byte
  // first, whatever the host's endianness.
  const auto* t = reinterpret_cast<const uint8_t*>(&type);
  out.insert(out.end(), t, t + sizeof type);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  const auto* d = static_cast<const uint8_t*>(data);
  out.insert(out.end(), d, d + size);
}

// The block is a TotalSize element, then the provider element, then an optional element of the
// caller's type. A null type leaves that last element out.
std::vector<uint8_t> build_address(const GUID& provider, const GUID* type, const void* data,
                                   uint32_t size) {
  std::vector<uint8_t> body;
  put_element(body, DPAID_ServiceProvider, &provider, sizeof provider);
  if (type) put_element(body, *type, data, size);
  // Counts the TotalSize element itself (header plus 4 bytes) and the body. Example with a 16-byte
  // GUID, provider only: body = 20+16 = 36, so total = 20+4+36 = 60, which is exactly out.size().
  // Adding 5 bytes of data makes body 61 and total 85.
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

// Reads the TotalSize element before knowing how long the block is, then walks the elements up to
// total. Unknown types are skipped, and a later element of a known type overwrites an earlier one.
// Succeeds only when a provider element of exactly GUID size was seen.
bool parse_address(const void* address, ParsedAddress& out) {
  if (!address) return false;
  const auto* p = static_cast<const uint8_t*>(address);
  GUID type;
  uint32_t size, total;
  std::memcpy(&type, p, sizeof type);
  std::memcpy(&size, p + sizeof type, 4);
  // memcpy is used for every field because elements follow one another with no alignment.
  if (!(type == DPAID_TotalSize) || size != 4) return false;
  std::memcpy(&total, p + kAddressHeader, 4);
  if (total < kAddressHeader + 4 || total > kMaxAddress) return false;
  for (size_t at = kAddressHeader + 4; at < total;) {
    // Rejects a header cut off by total. Example: total 60 with 10 bytes left at `at` fails, since
    // 20 header bytes are needed.
    if (total - at < kAddressHeader) return false;
    std::memcpy(&type, p + at, sizeof type);
    std::memcpy(&size, p + at + sizeof type, 4);
    at += kAddressHeader;
    // Written as a subtraction so that a huge size cannot overflow `at`; the data must end inside
    // total.
    if (size > total - at) return false;
    if (type == DPAID_ServiceProvider && size == sizeof(GUID)) {
      std::memcpy(&out.provider, p + at, sizeof(GUID));
      out.hasProvider = true;
    } else if (type == DPAID_INet) {
      const char* text = reinterpret_cast<const char*>(p + at);
      // The host text need not be terminated. strnlen keeps the copy within the element, and it
      // stops at the first zero byte.
      out.host.assign(text, strnlen(text, size));
    }
    at += size;
  }
  return out.hasProvider;
}

// A machine that is not host holds no more than this for its link: beyond it, a call that would
// send answers DPERR_BUSY, as the host is not taking what it has sent.
bool busy(const State& s, size_t size) {
  // Only a non-host with a link can be busy. The check compares what is already queued plus the
  // new frame against half of kMaxOut.
  return s.role != Role::Host && s.link && s.link->queued() + size > dplay::kMaxOut / 2;
}

// lpszSessionNameA points into `session`, so the description is only usable while that session
// object lives.
DPSESSIONDESC2 describe(const dpwire::Session& session) {
  DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = session.flags;
  d.guidInstance = session.instance;
  d.guidApplication = session.application;
  d.dwMaxPlayers = session.maxPlayers;
  d.dwCurrentPlayers = session.currentPlayers;
  d.lpszSessionNameA = session.name.c_str();
  d.dwUser1 = session.user[0];
  d.dwUser2 = session.user[1];
  d.dwUser3 = session.user[2];
  d.dwUser4 = session.user[3];
  return d;
}

}  // namespace

uint64_t dplay::random64() {
  std::random_device device;
  // random_device yields 32-bit values, so two draws fill the high and low halves.
  return (static_cast<uint64_t>(device()) << 32) | device();
}

void set_directplay_port(uint16_t port) { configuredPort = port; }
uint16_t directplay_port() { return configuredPort; }

HRESULT dplay_create_address(const GUID& serviceProvider, const GUID& dataType, const void* data,
                             uint32_t dataSize, void* address, uint32_t* addressSize) {
  // dataSize is capped at kMaxName, which bounds the block size that is built.
  if (!addressSize || (dataSize > 0 && !data) || dataSize > dpwire::kMaxName)
    return DPERR_INVALIDPARAMS;
  const std::vector<uint8_t> block = build_address(serviceProvider, &dataType, data, dataSize);
  const uint32_t room = *addressSize;
  *addressSize = static_cast<uint32_t>(block.size());
  if (!address || room < block.size()) return DPERR_BUFFERTOOSMALL;
  std::memcpy(address, block.data(), block.size());
  return DP_OK;
}

DirectPlay::DirectPlay() : state_(std::make_unique<State>()) {}

std::unique_ptr<DirectPlay> DirectPlay::create() {
  std::unique_ptr<DirectPlay> dp(new DirectPlay());
  // Fails, returning null, when the state's wake cannot be opened.
  if (!dp->state_->wake.open()) return nullptr;
  return dp;
}

// Close always answers DP_OK, so there is nothing to lose by discarding it.
DirectPlay::~DirectPlay() { (void)Close(); }  // nothing open is as good

HRESULT DirectPlay::Close() {
  bool open;
  {
    // The lock covers only the read of role; end_session is then called with it released.
    dplay::CallerLock guard(*state_);
    open = state_->role != Role::None;
  }
  if (open) dplay::end_session(*state_);
  return DP_OK;
}

void DirectPlay::set_limits(const DirectPlayLimits& limits) {
  dplay::CallerLock guard(*state_);
  state_->limits = limits;
  // Caps the caller's count at what the wire format can number.
  state_->limits.machineNumbers = std::min(limits.machineNumbers, dpwire::kMaxMachineNumber);
}

uint16_t DirectPlay::session_port() const {
  dplay::CallerLock guard(*state_);
  return state_->role == Role::Host ? state_->tcpPort : 0;
}

size_t DirectPlay::bytes_waiting() const {
  dplay::CallerLock guard(*state_);
  size_t bytes = 0;
  // Sums every link's queue, whatever the role.
  for (const auto& l : state_->links) bytes += l->queued();
  return bytes;
}

HRESULT DirectPlay::EnumConnections(const GUID*, EnumConnectionsCallback callback, void* context,
                                    uint32_t) {
  if (!callback) return DPERR_INVALIDPARAMS;
  // The single connection offered is TCP/IP, with an address holding only the provider element.
  // The block lives only for the callback.
  const std::vector<uint8_t> address = build_address(DPSPGUID_TCPIP, nullptr, nullptr, 0);
  const DPNAME name{sizeof(DPNAME), 0, kConnectionName, nullptr};
  callback(&DPSPGUID_TCPIP, address.data(), static_cast<uint32_t>(address.size()), &name, 0,
           context);
  return DP_OK;
}

HRESULT DirectPlay::InitializeConnection(const void* address, uint32_t) {
  State& s = *state_;
  dplay::CallerLock guard(s);
  // A connection is initialized once per object; Close does not reset this flag here.
  if (s.initialized) return DPERR_ALREADYINITIALIZED;
  ParsedAddress parsed;
  if (!parse_address(address, parsed)) return DPERR_INVALIDPARAMS;
  if (!(parsed.provider == DPSPGUID_TCPIP)) return DPERR_UNAVAILABLE;
  // Probes that a UDP socket can be bound on any port. The result is only tested.
  if (!net::udp_bind(0, nullptr)) return DPERR_UNAVAILABLE;  // no network to speak of
  // Empty when the address had no INet element. find_sessions then broadcasts on the local network
  // and loopback instead of asking one host.
  s.host = parsed.host;
  s.initialized = true;
  return DP_OK;
}

HRESULT DirectPlay::EnumSessions(const DPSESSIONDESC2* description, uint32_t timeout,
                                 EnumSessionsCallback callback, void* context, uint32_t flags) {
  if (!description || !callback) return DPERR_INVALIDPARAMS;
  const GUID application = description->guidApplication;
  const bool async = (flags & DPENUMSESSIONS_ASYNC) != 0;
  for (bool again = true; again;) {
    // Runs without the caller lock; per find_sessions, the search state belongs to the calling
    // thread alone.
    const HRESULT hr = dplay::find_sessions(*state_, application, timeout, async);
    if (hr_failed(hr)) return hr;
    // Copied so that the callbacks walk a fixed list, and each description's name pointer stays
    // valid while its callback runs.
    const std::vector<Found> list = state_->found;
    for (const Found& f : list) {
      const DPSESSIONDESC2 d = describe(f.session);
      uint32_t t = timeout;
      if (!callback(&d, &t, 0, context)) return DP_OK;
    }
    uint32_t t = timeout;
    // An asynchronous call makes exactly one pass. A synchronous one searches again as long as the
    // timed-out callback answers true.
    again = callback(nullptr, &t, DPESC_TIMEDOUT, context) && !async;
  }
  return DP_OK;
}

HRESULT DirectPlay::Open(const DPSESSIONDESC2* description, uint32_t flags) {
  State& s = *state_;
  if (!description) return DPERR_INVALIDPARAMS;
  dplay::CallerLock guard(s);
  if (!s.initialized) return DPERR_UNINITIALIZED;
  if (s.role != Role::None) return DPERR_ALREADYINITIALIZED;
  // CREATE is tested first, so setting both flags creates.
  if (flags & DPOPEN_CREATE) return dplay::create_session(s, *description);
  if (flags & DPOPEN_JOIN) return dplay::join_session(s, description->guidInstance);
  return DPERR_INVALIDPARAMS;
}

HRESULT DirectPlay::CreatePlayer(DPID* id, const DPNAME* name, void*, const void*, uint32_t,
                                 uint32_t) {
  State& s = *state_;
  if (!id) return DPERR_INVALIDPARAMS;
  dplay::CallerLock guard(s);
  if (s.role == Role::None) return DPERR_UNINITIALIZED;
  if (s.role == Role::Lost) return DPERR_CONNECTIONLOST;
  const char* text = name && name->lpszShortNameA ? name->lpszShortNameA : "";
  // strnlen stops at kMaxName+1, so an over-long name is rejected without scanning all of it.
  if (strnlen(text, dpwire::kMaxName + 1) > dpwire::kMaxName) return DPERR_INVALIDPARAMS;
  if (dplay::players_of(s, s.self) >= dpwire::kMaxMachinePlayers) return DPERR_CANTADDPLAYER;
  // Checked before a sequence number is taken, so a busy answer consumes none.
  if (busy(s, std::strlen(text) + 16)) return DPERR_BUSY;  // about the frame's size
  const std::optional<uint16_t> seq = s.playerSeqs.take(Clock::now());
  if (!seq) return DPERR_CANTADDPLAYER;  // every number is resting
  // The owning machine's number goes in the high 16 bits and the sequence in the low. Example:
  // machine 3, sequence 7 gives 0x00030007.
  const dpwire::Player p{(static_cast<DPID>(s.self) << 16) | *seq, text};
  if (!dplay::add_player(s, p)) {
    // The number is handed back so that a failed add does not use it up.
    s.playerSeqs.give_back(*seq, Clock::now());
    return DPERR_CANTADDPLAYER;
  }
  dplay::tell_session(s, dpwire::PlayerAdd{p});
  *id = p.id;
  return DP_OK;
}

HRESULT DirectPlay::DestroyPlayer(DPID id) {
  State& s = *state_;
  dplay::CallerLock guard(s);
  if (s.role == Role::None) return DPERR_UNINITIALIZED;
  if (!dplay::local(s, id)) return DPERR_INVALIDPLAYER;
  if (busy(s, 16)) return DPERR_BUSY;
  dplay::remove_player(s, id, false);
  // The cast keeps the low 16 bits, the sequence that CreatePlayer packed in.
  s.playerSeqs.give_back(static_cast<uint16_t>(id), Clock::now());
  dplay::tell_session(s, dpwire::PlayerDel{id});
  return DP_OK;
}

HRESULT DirectPlay::EnumPlayers(const GUID* session, EnumPlayersCallback callback, void* context,
                                uint32_t) {
  State& s = *state_;
  // Only a null session GUID is accepted.
  if (session || !callback) return DPERR_INVALIDPARAMS;
  std::vector<dpwire::Player> list;
  uint16_t self;
  {
    dplay::CallerLock guard(s);
    if (s.role == Role::None) return DPERR_UNINITIALIZED;
    list = s.players;
    self = s.self;
  }
  // The callbacks run on a copy with the lock released. Players added or removed meanwhile do not
  // change this walk.
  for (const auto& p : list) {
    const DPNAME name{sizeof(DPNAME), 0, p.name.c_str(), nullptr};
    const uint32_t where = owner_of(p.id) == self ? DPENUMPLAYERS_LOCAL : DPENUMPLAYERS_REMOTE;
    if (!callback(p.id, DPPLAYERTYPE_PLAYER, &name, where, context)) break;
  }
  return DP_OK;
}

HRESULT DirectPlay::Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
  State& s = *state_;
  if (size > 0 && !data) return DPERR_INVALIDPARAMS;
  if (size > dpwire::kMaxData) return DPERR_SENDTOOBIG;
  dplay::CallerLock guard(s);
  if (s.role == Role::None) return DPERR_UNINITIALIZED;
  if (s.role == Role::Lost) return DPERR_CONNECTIONLOST;
  if (!dplay::local(s, from) || (to != DPID_ALLPLAYERS && !dplay::player(s, to)))
    return DPERR_INVALIDPLAYER;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const std::vector<uint8_t> message(bytes, bytes + size);
  const bool guaranteed = (flags & DPSEND_GUARANTEED) != 0;
  // Local recipients get the message first. Returning right after it for a local target keeps a
  // player-to-player message on this machine off the network.
  dplay::deliver_here(s, from, to, message);
  if (to != DPID_ALLPLAYERS && owner_of(to) == s.self) return DP_OK;
  if (s.role == Role::Host) {
    dplay::relay(s, from, to, message, guaranteed, s.self);
  } else if (s.link) {
    if (busy(s, size)) return DPERR_BUSY;
    // Forced guaranteed while migrating, whatever the caller's flag.
    dplay::send_message(s, *s.link, from, to, message, guaranteed || s.role == Role::Migrating);
  }
  return DP_OK;
}

HRESULT DirectPlay::Receive(DPID* from, DPID* to, uint32_t, void* data, uint32_t* size) {
  State& s = *state_;
  if (!from || !to || !size) return DPERR_INVALIDPARAMS;
  dplay::CallerLock guard(s);
  if (s.queue.empty()) return DPERR_NOMESSAGES;
  const dplay::Waiting& w = s.queue.front();
  const size_t needed = w.size();
  // On a short or missing buffer the message stays at the front and only the needed size comes
  // back.
  if (!data || *size < needed) {
    *size = static_cast<uint32_t>(needed);
    return DPERR_BUFFERTOOSMALL;
  }
  // w refers to the queue's front, so everything is read from it before dequeue removes it.
  dplay::write_waiting(s, w, static_cast<uint8_t*>(data), needed);
  *from = w.system ? DPID_SYSMSG : w.from;
  *to = w.to;
  *size = static_cast<uint32_t>(needed);
  dplay::dequeue(s);
  return DP_OK;
}

HRESULT DirectPlay::GetMessageCount(DPID, uint32_t* count) {
  if (!count) return DPERR_INVALIDPARAMS;
  dplay::CallerLock guard(*state_);
  *count = static_cast<uint32_t>(state_->queue.size());
  return DP_OK;
}

}  // namespace os
