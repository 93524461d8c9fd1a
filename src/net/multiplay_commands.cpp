// The multiplay module: the players this machine knows, the message format between programs
// and the commands. Traffic is polled: RecvNetMsg takes one event or message per call.
//
// A message between programs is one DirectPlay message: the sender's player id (int32), the
// addressee's (int32, 0 for all players), the type byte, then the message's bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/kv_str.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "net/multiplay.h"

// The module's single shared state, used both here and by the session code. multiplay_create gives
// it its buffers.
MultiplayState multiplay;

namespace {

// The bytes in front of a message's own data: the sender id (4 bytes), the addressee id (4 bytes)
// and the type (1 byte).
constexpr size_t kHeader = 9;
// The starting size of both the send buffer and the receive buffer. Each grows beyond this on
// demand.
constexpr size_t kInitialCapacity = 1024;

// Types that RecvNetMsg reports for events. A program message's type is its type byte read as
// signed, so it falls in -128..127.
enum : int32_t { kJoined = 100, kLeft = 101, kBecameHost = 102, kSessionLost = 200 };

void require_game() {
  if (!multiplay.directplay) raise_runtime_error("Multiplayer game not started");
}

void require_no_game() {
  if (multiplay.directplay) raise_runtime_error("Multiplayer game already started");
}

kvNetPlayer* find_player(os::DPID id) {
  // The index is rebuilt from net_players whenever it is empty, and every make or delete empties
  // it. With no players it stays empty, and each look-up finds nothing.
  if (multiplay.player_index.empty())
    for (const auto& p : multiplay.net_players) multiplay.player_index.emplace(p->id, p.get());
  auto it = multiplay.player_index.find(id);
  return it == multiplay.player_index.end() ? nullptr : it->second;
}

// pending_joins and player_index hold pointers into net_players, so all three are emptied
// together.
void clear_players() {
  multiplay.pending_joins.clear();
  multiplay.net_players.clear();
  multiplay.player_index.clear();
}

// The player enumeration's callback: every player not yet known becomes a remote one.
bool add_remote_player(os::DPID id, uint32_t, const os::DPNAME* name, uint32_t, void*) {
  if (!find_player(id))
    multiplay_make_player(id, name && name->lpszShortNameA ? name->lpszShortNameA : "", true);
  return true;
}

bool enumerate_players() {
  return !os::hr_failed(multiplay.directplay->EnumPlayers(nullptr, add_remote_player, nullptr, 0));
}

// After the dialog, the host step or the join step.
int32_t start(int32_t result) {
  // Players from any earlier game are dropped before the result is checked, so a cancelled or
  // failed start also leaves no players.
  clear_players();
  if (result == 0) return 0;
  // Every player already in the session becomes a remote player here. If the enumeration fails,
  // the session is closed and the start counts as failed.
  if (!enumerate_players()) {
    multiplay_close_session();
    return 0;
  }
  // A result of 2 means this machine created the session and so hosts it. A result of 1 (joined)
  // leaves is_host false.
  multiplay.is_host = result == 2;
  return result;
}

int32_t read_i32(const uint8_t* p) {
  uint32_t v = 0;
  // Little-endian on any host: the bytes 01 00 00 00 give 1, and FF FF FF FF give -1.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

void write_i32(uint8_t* p, int32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// The name text of a system message's name record, read only inside the bytes received.
std::string name_in_message(const char* text, uint32_t size) {
  const auto* base = reinterpret_cast<const char*>(multiplay.recv_buffer.data());
  // The name pointer in the copied record should point inside recv_buffer. A pointer outside the
  // size bytes received gives an empty name. strnlen stops at the end of the received bytes when
  // no terminator comes first.
  if (!text || text < base || text >= base + size) return {};
  return std::string(text, strnlen(text, static_cast<size_t>(base + size - text)));
}

// Takes one system message; true when it ends the call (a session loss).
bool take_system_message(uint32_t size) {
  const uint8_t* buffer = multiplay.recv_buffer.data();
  os::DPMSG_GENERIC generic;
  // A record shorter than its fixed structure is ignored and does not end the call.
  if (size < sizeof generic) return false;
  std::memcpy(&generic, buffer, sizeof generic);
  switch (generic.dwType) {
    case os::DPSYS_CREATEPLAYERORGROUP: {
      os::DPMSG_CREATEPLAYERORGROUP m;
      if (size < sizeof m) return false;
      std::memcpy(&m, buffer, sizeof m);
      // A player that is already known, including one made on this machine, is not added a second
      // time.
      if (!find_player(m.dpId))
        multiplay_make_player(m.dpId, name_in_message(m.dpnName.lpszShortNameA, size), true);
      return false;
    }
    case os::DPSYS_DESTROYPLAYERORGROUP: {
      os::DPMSG_DESTROYPLAYERORGROUP m;
      if (size < sizeof m) return false;
      std::memcpy(&m, buffer, sizeof m);
      if (kvNetPlayer* p = find_player(m.dpId)) {
        multiplay_delete_player(p);
        // A departure is reported only for a player this machine knew. Setting msg_type makes
        // RecvNetMsg return 1 on its next loop turn.
        multiplay.msg_from = static_cast<int32_t>(m.dpId);
        multiplay.msg_type = kLeft;
      }
      return false;
    }
    // Only a lost session makes RecvNetMsg return straight away. The player list is left as it is.
    case os::DPSYS_SESSIONLOST: multiplay.msg_type = kSessionLost; return true;
    case os::DPSYS_HOST:
      // Reported only once: a host message that arrives while this machine is already host changes
      // nothing.
      if (!multiplay.is_host) {
        multiplay.is_host = true;
        multiplay.msg_type = kBecameHost;
      }
      return false;
    default: return false;
  }
}

// Takes one player message into the current message. Messages whose header names a player of
// this machine as the sender are dropped, and so are messages too short for the header and
// those whose header names another sender than the one DirectPlay delivered them from: a peer
// cannot speak for someone else.
void take_player_message(os::DPID sender, uint32_t size) {
  const uint8_t* buffer = multiplay.recv_buffer.data();
  if (size < kHeader) return;
  const int32_t from = read_i32(buffer);
  if (static_cast<os::DPID>(from) != sender) return;
  if (const kvNetPlayer* p = find_player(static_cast<os::DPID>(from)); p && !p->remote) return;
  multiplay.msg_data.assign(reinterpret_cast<const char*>(buffer + kHeader), size - kHeader);
  multiplay.msg_from = from;
  multiplay.msg_to = read_i32(buffer + 4);
  // The type byte is read as signed, so 0xFF gives -1. A type byte of 0 leaves msg_type at 0, so
  // RecvNetMsg does not report the message and keeps receiving.
  multiplay.msg_type = static_cast<int8_t>(buffer[8]);
}

int32_t StartNetGame() {
  require_no_game();
  return start(multiplay_session_dialog());
}

int32_t HostNetGame(kvStr* gameName) {
  StrArg name(gameName);
  require_no_game();
  const std::string text = name.take();
  return start(multiplay_host_by_name(text));
}

int32_t JoinNetGame(kvStr* gameName, kvStr* ipAddress) {
  StrArg name(gameName), address(ipAddress);
  require_no_game();
  const std::string nameText = name.take(), addressText = address.take();
  return start(multiplay_join_by_name(nameText, addressText));
}

void StopNetGame() {
  multiplay_close_session();
  clear_players();
}

int32_t CreateNetPlayer(kvStr* playerName) {
  StrArg arg(playerName);
  require_game();
  const std::string name = arg.take();
  // The record points at name's text, which stays alive for the whole CreatePlayer call.
  const os::DPNAME record{sizeof(os::DPNAME), 0, name.c_str(), nullptr};
  os::DPID id = 0;
  if (os::hr_failed(multiplay.directplay->CreatePlayer(&id, &record, nullptr, nullptr, 0, 0)))
    return 0;
  kvNetPlayer* player = multiplay_make_player(id, name, false);
  // The first local player learns who is in the session already.
  if (multiplay.net_players.size() == 1 && !enumerate_players()) {
    (void)multiplay.directplay->DestroyPlayer(id);  // made just above
    multiplay_delete_player(player);
    return 0;
  }
  return static_cast<int32_t>(id);
}

void DeleteNetPlayer(int32_t id) {
  require_game();
  if (kvNetPlayer* p = find_player(static_cast<os::DPID>(id))) {
    (void)multiplay.directplay->DestroyPlayer(p->id);  // a player gone already is as good
    multiplay_delete_player(p);
  }
}

kvStr* NetPlayerName(int32_t id) {
  // Id 0 is the addressee meaning all players, as in SendNetMsg's default to_player.
  if (id == 0) return new kvStr("<all>");
  if (const kvNetPlayer* p = find_player(static_cast<os::DPID>(id))) return new kvStr(p->name);
  return new kvStr("<unknown>");
}

int32_t NetPlayerLocal(int32_t id) {
  const kvNetPlayer* p = find_player(static_cast<os::DPID>(id));
  // An unknown id counts as not local.
  return p && !p->remote ? 1 : 0;
}

int32_t SendNetMsg(int32_t type, kvStr* message, int32_t fromPlayer, int32_t toPlayer,
                   int32_t reliable) {
  StrArg msg(message);
  require_game();
  const size_t size = msg->size() + kHeader;
  // The buffer grows to half again the needed size. For example, a 2000-byte message needs 2009
  // bytes and gets a 3013-byte buffer, which slightly longer later messages can reuse.
  if (size > multiplay.send_buffer.size()) multiplay.send_buffer.assign(size + size / 2, 0);
  uint8_t* buffer = multiplay.send_buffer.data();
  write_i32(buffer, fromPlayer);
  write_i32(buffer + 4, toPlayer);
  // Only the low byte of the type is sent, so 300 goes out as 44.
  buffer[8] = static_cast<uint8_t>(type);
  std::memcpy(buffer + kHeader, msg->data(), msg->size());
  const os::HRESULT hr = multiplay.directplay->Send(
      static_cast<os::DPID>(fromPlayer), static_cast<os::DPID>(toPlayer),
      reliable != 0 ? uint32_t{os::DPSEND_GUARANTEED} : 0u, buffer, static_cast<uint32_t>(size));
  return os::hr_failed(hr) ? 0 : 1;
}

int32_t RecvNetMsg() {
  require_game();
  // The current message is reset on every call. A msg_from of -1 means there is no sender.
  multiplay.msg_type = 0;
  multiplay.msg_data.clear();
  multiplay.msg_from = -1;
  multiplay.msg_to = 0;
  for (;;) {
    // A system message from the previous turn (a player leaving or this machine becoming host) or
    // a player message has set a type to report.
    if (multiplay.msg_type != 0) return 1;
    // Joins are reported one per call, oldest first, before anything else is received.
    if (!multiplay.pending_joins.empty()) {
      multiplay.msg_from = static_cast<int32_t>(multiplay.pending_joins.front()->id);
      multiplay.pending_joins.erase(multiplay.pending_joins.begin());
      multiplay.msg_type = kJoined;
      return 1;
    }
    os::DPID from = 0, to = 0;
    uint32_t size = static_cast<uint32_t>(multiplay.recv_buffer.size());
    os::HRESULT hr =
        multiplay.directplay->Receive(&from, &to, 0, multiplay.recv_buffer.data(), &size);
    if (hr == os::DPERR_BUFFERTOOSMALL) {
      // When the buffer is too small, size holds the size needed. The buffer grows to half again
      // that size and the receive is retried once. Any error other than this, including having
      // nothing waiting, makes the call return 0.
      multiplay.recv_buffer.assign(size + size / 2, 0);
      size = static_cast<uint32_t>(multiplay.recv_buffer.size());
      hr = multiplay.directplay->Receive(&from, &to, 0, multiplay.recv_buffer.data(), &size);
    }
    if (hr != os::DP_OK) return 0;
    if (from != os::DPID_SYSMSG)
      take_player_message(from, size);
    else if (take_system_message(size))
      return 1;
  }
}

int32_t NetMsgType() { return multiplay.msg_type; }
int32_t NetMsgFrom() { return multiplay.msg_from; }
int32_t NetMsgTo() { return multiplay.msg_to; }
// Each call returns a new string copied from msg_data.
kvStr* NetMsgData() { return new kvStr(multiplay.msg_data); }

}  // namespace

// Each player is held by a unique_ptr, so the raw pointers in pending_joins and player_index stay
// valid while net_players reallocates.
kvNetPlayer* multiplay_make_player(os::DPID id, std::string name, bool remote) {
  multiplay.net_players.push_back(
      std::make_unique<kvNetPlayer>(kvNetPlayer{id, std::move(name), remote}));
  kvNetPlayer* p = multiplay.net_players.back().get();
  if (remote) multiplay.pending_joins.push_back(p);
  multiplay.player_index.clear();
  return p;
}

void multiplay_delete_player(kvNetPlayer* player) {
  // The pointer is removed from pending_joins before its owner is erased, so no stale entry is
  // left to be reported as a join.
  std::erase(multiplay.pending_joins, player);
  std::erase_if(multiplay.net_players, [&](const auto& p) { return p.get() == player; });
  multiplay.player_index.clear();
}

bool multiplay_create() {
  multiplay.is_host = false;
  multiplay.msg_type = multiplay.msg_from = multiplay.msg_to = 0;
  multiplay.msg_data.clear();
  // Both buffers start at kInitialCapacity. SendNetMsg and RecvNetMsg grow them but never shrink
  // them.
  multiplay.send_buffer.assign(kInitialCapacity, 0);
  multiplay.recv_buffer.assign(kInitialCapacity, 0);
  multiplay_init_session();
  return true;
}

bool multiplay_destroy() {
  multiplay_close_session();
  clear_players();
  multiplay.send_buffer = {};
  multiplay.recv_buffer = {};
  return true;
}

void multiplay_link(const Registrar& r) {
  r.command<&StartNetGame>("%StartNetGame");
  r.command<&HostNetGame>("%HostNetGame$game_name");
  r.command<&JoinNetGame>("%JoinNetGame$game_name$ip_address");
  r.command<&StopNetGame>("StopNetGame");
  r.command<&CreateNetPlayer>("%CreateNetPlayer$name");
  r.command<&DeleteNetPlayer>("DeleteNetPlayer%player");
  r.command<&NetPlayerName>("$NetPlayerName%player");
  r.command<&NetPlayerLocal>("%NetPlayerLocal%player");
  r.command<&SendNetMsg>("%SendNetMsg%type$msg%from_player%to_player=0%reliable=1");
  r.command<&RecvNetMsg>("%RecvNetMsg");
  r.command<&NetMsgType>("%NetMsgType");
  r.command<&NetMsgFrom>("%NetMsgFrom");
  r.command<&NetMsgTo>("%NetMsgTo");
  r.command<&NetMsgData>("$NetMsgData");
}
