#pragma once
// Sessions between DirectPlay objects of one process over loopback, as two runtimes would hold
// them; every wait is bounded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/dplay/dplay.h"
#include "os/winsock/session_sockets.h"

namespace dptest {

// How long a test waits for a message, a frame or a close that must come: long enough that
// only a hang runs out, however slow or busy the machine.
constexpr int kMessageWait = 30000;

inline constexpr uint32_t kMigrating = os::DPSESSION_MIGRATEHOST | os::DPSESSION_KEEPALIVE;

// One message as Receive gave it: a player's bytes, or a system message's fields.
struct Message {
  os::DPID from = 0;
  os::DPID to = 0;
  uint32_t system = 0;  // 0: a player message
  os::DPID player = 0;
  std::string name;
  std::string bytes;
};

struct Found {
  os::GUID instance;
  std::string name;
  uint32_t players;
};

// A TCP listener and a UDP socket bound to one port number that the system chose, both held.
struct PortPair {
  os::net::Socket tcp, udp;
  uint16_t port = 0;
};
PortPair bind_port_pair();
// An object bound to the TCP/IP provider; `host` null names no host.
std::unique_ptr<os::DirectPlay> tcpip(const char* host);
// Hosts a session on a free port and points the provider's port at it, so that the
// enumerations that follow find it.
std::unique_ptr<os::DirectPlay> host_session(const char* name, uint32_t flags = kMigrating,
                                             const os::DirectPlayLimits& limits = {});
std::vector<Found> enumerate(os::DirectPlay& dp, uint32_t timeout = 0, uint32_t flags = 0);
// A hosted session with the host's first player, found once by a searching machine: what most
// session tests start from. `open` fails the calling test fatally when the session is not found
// (call it under ASSERT_NO_FATAL_FAILURE).
struct HostedWithPlayer {
  std::unique_ptr<os::DirectPlay> host;
  uint16_t port = 0;
  os::GUID instance{};
  os::DPID h = 0;
  void open(const char* name, uint32_t flags = kMigrating, const os::DirectPlayLimits& limits = {});
};
// Joins the first session of that name at 127.0.0.1, searching up to `searches` times (a search
// may be lost where the host's socket is flooded); null when none opens.
std::unique_ptr<os::DirectPlay> join_session(const char* name, int searches = 1);
os::DPID create_player(os::DirectPlay& dp, const char* name);
os::HRESULT send(os::DirectPlay& dp, os::DPID from, os::DPID to, const std::string& bytes,
                 bool guaranteed = true);
// The next message within timeoutMs.
std::optional<Message> next_message(os::DirectPlay& dp, int timeoutMs = kMessageWait);
// The next message, skipping those `skip` says to pass over.
std::optional<Message> next_message_except(os::DirectPlay& dp, uint32_t skipSystem,
                                           int timeoutMs = kMessageWait);
struct Listed {
  os::DPID id;
  std::string name;
  bool local;
  bool operator==(const Listed&) const = default;
};
std::vector<Listed> players(os::DirectPlay& dp);

}  // namespace dptest
