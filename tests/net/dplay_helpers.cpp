/*
 * Sets up DirectPlay objects of one process over loopback. tcpip binds an object to the TCP/IP
 * provider. host_session opens a session and records its port with set_directplay_port, so objects
 * created afterwards find it when they enumerate 127.0.0.1. Message reading polls Receive until a
 * deadline: it grows its buffer when Receive reports it too small and decodes the create and
 * destroy system messages. Setup failures are recorded with EXPECT or ADD_FAILURE rather than
 * ending the test, so callers can get an empty PortPair or a null object.
 */
#include "dplay_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "os/winsock/session_sockets.h"

namespace dptest {

// tcp_listen(0) lets the system choose the number and writes it to p.port, and UDP then binds that
// same number. If the UDP bind fails, the next attempt starts over; after 16 failed attempts an
// empty PortPair is returned.
PortPair bind_port_pair() {
  // The UDP port of the TCP port's number may be taken: a few are tried.
  for (int attempt = 0; attempt < 16; ++attempt) {
    PortPair p;
    p.tcp = os::net::tcp_listen(0, &p.port);
    if (p.tcp) p.udp = os::net::udp_bind(p.port, nullptr);
    if (p.udp) return p;
  }
  ADD_FAILURE() << "no port number free for both TCP and UDP";
  return {};
}

std::unique_ptr<os::DirectPlay> tcpip(const char* host) {
  auto dp = os::DirectPlay::create();
  EXPECT_TRUE(dp);
  uint8_t address[256];
  uint32_t size = sizeof address;
  const uint32_t length = host ? static_cast<uint32_t>(std::strlen(host) + 1) : 0;
  EXPECT_EQ(
      os::dplay_create_address(os::DPSPGUID_TCPIP, os::DPAID_INet, host, length, address, &size),
      os::DP_OK);
  EXPECT_EQ(dp->InitializeConnection(address, 0), os::DP_OK);
  return dp;
}

std::unique_ptr<os::DirectPlay> host_session(const char* name, uint32_t flags,
                                             const os::DirectPlayLimits& limits) {
  auto dp = tcpip(nullptr);
  dp->set_limits(limits);
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = flags;
  d.lpszSessionNameA = name;
  // The port is reset to 0 before Open and set to the session's own port afterwards; later
  // enumerations depend on that order.
  os::set_directplay_port(0);
  EXPECT_EQ(dp->Open(&d, os::DPOPEN_CREATE), os::DP_OK);
  os::set_directplay_port(dp->session_port());
  return dp;
}

std::vector<Found> enumerate(os::DirectPlay& dp, uint32_t timeout, uint32_t flags) {
  std::vector<Found> found;
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  // A null description makes the callback return false and ends the enumeration. Each found
  // session adds its instance, name and current player count to `found`.
  auto take = [](const os::DPSESSIONDESC2* s, uint32_t*, uint32_t, void* context) {
    if (!s) return false;
    static_cast<std::vector<Found>*>(context)->push_back(
        {s->guidInstance, s->lpszSessionNameA, s->dwCurrentPlayers});
    return true;
  };
  EXPECT_EQ(dp.EnumSessions(&d, timeout, take, &found, flags), os::DP_OK);
  return found;
}

void HostedWithPlayer::open(const char* name, uint32_t flags, const os::DirectPlayLimits& limits) {
  host = host_session(name, flags, limits);
  port = os::directplay_port();
  h = create_player(*host, "h");
  const auto found = enumerate(*tcpip("127.0.0.1"));
  ASSERT_EQ(found.size(), 1u);
  instance = found[0].instance;
}

std::unique_ptr<os::DirectPlay> join_session(const char* name, int searches) {
  // Each search uses a new object. Only the first session with a matching name is tried, and a
  // refused join returns null at once without searching again.
  for (int i = 0; i < searches; ++i) {
    auto dp = tcpip("127.0.0.1");
    for (const Found& f : enumerate(*dp))
      if (f.name == name) {
        os::DPSESSIONDESC2 d{};
        d.dwSize = sizeof d;
        d.guidInstance = f.instance;
        const os::HRESULT hr = dp->Open(&d, os::DPOPEN_JOIN);
        if (hr == os::DP_OK) return dp;
        ADD_FAILURE() << "the session " << name << " refused the join: " << std::hex << hr;
        return nullptr;
      }
  }
  ADD_FAILURE() << "no session " << name << " to join";
  return nullptr;
}

os::DPID create_player(os::DirectPlay& dp, const char* name) {
  const os::DPNAME n{sizeof n, 0, name, nullptr};
  os::DPID id = 0;
  EXPECT_EQ(dp.CreatePlayer(&id, &n, nullptr, nullptr, 0, 0), os::DP_OK);
  return id;
}

os::HRESULT send(os::DirectPlay& dp, os::DPID from, os::DPID to, const std::string& bytes,
                 bool guaranteed) {
  return dp.Send(from, to, guaranteed ? uint32_t{os::DPSEND_GUARANTEED} : 0u, bytes.data(),
                 static_cast<uint32_t>(bytes.size()));
}

// The buffer starts at 64 bytes. When Receive reports DPERR_BUFFERTOOSMALL, the buffer is resized
// to the size Receive wrote back and the call is retried at once, without checking the deadline.
// Any other failure polls again every 2 ms until `until` has passed.
std::optional<Message> next_message(os::DirectPlay& dp, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<uint8_t> buffer(64);
  for (;;) {
    os::DPID from = 0, to = 0;
    uint32_t size = static_cast<uint32_t>(buffer.size());
    const os::HRESULT hr = dp.Receive(&from, &to, 0, buffer.data(), &size);
    if (hr == os::DPERR_BUFFERTOOSMALL) {
      buffer.resize(size);
      continue;
    }
    if (hr == os::DP_OK) {
      Message m;
      m.from = from;
      m.to = to;
      if (from != os::DPID_SYSMSG) {
        m.bytes.assign(reinterpret_cast<const char*>(buffer.data()), size);
        return m;
      }
      // The first 4 bytes of a system message give its type. Only create and destroy messages fill
      // in player and name; any other type sets only `system`.
      std::memcpy(&m.system, buffer.data(), 4);
      if (m.system == os::DPSYS_CREATEPLAYERORGROUP) {
        os::DPMSG_CREATEPLAYERORGROUP r;
        std::memcpy(&r, buffer.data(), sizeof r);
        m.player = r.dpId;
        m.name = r.dpnName.lpszShortNameA;
      } else if (m.system == os::DPSYS_DESTROYPLAYERORGROUP) {
        os::DPMSG_DESTROYPLAYERORGROUP r;
        std::memcpy(&r, buffer.data(), sizeof r);
        m.player = r.dpId;
        m.name = r.dpnName.lpszShortNameA;
      }
      return m;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Each call to next_message waits up to the full timeoutMs again, so the total wait can exceed it
// when many skipped messages arrive. The loop ends on no message, a player's message, or a system
// message of another type.
std::optional<Message> next_message_except(os::DirectPlay& dp, uint32_t skipSystem, int timeoutMs) {
  for (;;) {
    auto m = next_message(dp, timeoutMs);
    if (!m || m->from != os::DPID_SYSMSG || m->system != skipSystem) return m;
  }
}

std::vector<Listed> players(os::DirectPlay& dp) {
  std::vector<Listed> list;
  // `local` is true when EnumPlayers flags the player with DPENUMPLAYERS_LOCAL.
  auto take = [](os::DPID id, uint32_t, const os::DPNAME* name, uint32_t flags, void* context) {
    static_cast<std::vector<Listed>*>(context)->push_back(
        {id, name->lpszShortNameA, (flags & os::DPENUMPLAYERS_LOCAL) != 0});
    return true;
  };
  EXPECT_EQ(dp.EnumPlayers(nullptr, take, &list, 0), os::DP_OK);
  return list;
}

}  // namespace dptest
