#pragma once
#include "os/com/guid.h"
#include "os/com/hresult.h"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

// DirectPlay as the multiplayer module expects it: one service provider (TCP/IP), sessions that
// are enumerated at an address, created and joined, players with ids, guaranteed and
// unguaranteed messages, and DirectPlay's system messages, under DirectPlay's own names, flags,
// record layouts and result codes. Between runtimes the traffic is this layer's own protocol:
// the host of a session holds the player table and relays every message; the other machines
// keep one TCP connection to it and send unguaranteed messages as UDP datagrams.
namespace os {

using DPID = uint32_t;
namespace dplay {
struct State;
}


inline constexpr GUID GUID_NULL{};
extern const GUID DPSPGUID_TCPIP;
extern const GUID DPAID_TotalSize;
extern const GUID DPAID_ServiceProvider;
extern const GUID DPAID_INet;

constexpr HRESULT dp_error(uint32_t code) { return static_cast<HRESULT>(0x88770000u + code); }
enum : HRESULT {
  DP_OK = 0,
  DPERR_ALREADYINITIALIZED = dp_error(5),
  DPERR_BUFFERTOOSMALL = dp_error(30),
  DPERR_CANTADDPLAYER = dp_error(40),
  DPERR_CANTCREATESESSION = dp_error(70),
  DPERR_INVALIDPLAYER = dp_error(150),
  DPERR_NOCONNECTION = dp_error(170),
  DPERR_NOMESSAGES = dp_error(190),
  DPERR_NOSESSIONS = dp_error(220),
  DPERR_SENDTOOBIG = dp_error(230),
  DPERR_TIMEOUT = dp_error(240),
  DPERR_UNAVAILABLE = dp_error(250),
  DPERR_BUSY = dp_error(270),
  DPERR_USERCANCEL = dp_error(280),
  DPERR_UNINITIALIZED = dp_error(320),
  DPERR_NONEWPLAYERS = dp_error(330),
  DPERR_CONNECTIONLOST = dp_error(360),
  DPERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u),
};

enum : DPID { DPID_SYSMSG = 0, DPID_ALLPLAYERS = 0 };

enum : uint32_t {
  DPSYS_CREATEPLAYERORGROUP = 0x0003,
  DPSYS_DESTROYPLAYERORGROUP = 0x0005,
  DPSYS_SESSIONLOST = 0x0031,
  DPSYS_HOST = 0x0101,
};
enum : uint32_t { DPSEND_GUARANTEED = 0x1 };
enum : uint32_t { DPOPEN_JOIN = 0x1, DPOPEN_CREATE = 0x2 };
enum : uint32_t { DPENUMSESSIONS_ASYNC = 0x10 };
enum : uint32_t { DPESC_TIMEDOUT = 0x1 };
enum : uint32_t { DPENUMPLAYERS_LOCAL = 0x8, DPENUMPLAYERS_REMOTE = 0x10 };
enum : uint32_t { DPPLAYERTYPE_PLAYER = 0 };
enum : uint32_t {
  DPSESSION_MIGRATEHOST = 0x4,
  DPSESSION_NOMESSAGEID = 0x8,
  DPSESSION_KEEPALIVE = 0x40,
  DPSESSION_DIRECTPLAYPROTOCOL = 0x2000,
  DPSESSION_OPTIMIZELATENCY = 0x8000,
};

struct DPNAME {
  uint32_t dwSize;
  uint32_t dwFlags;
  const char* lpszShortNameA;
  const char* lpszLongNameA;
};

struct DPSESSIONDESC2 {
  uint32_t dwSize;
  uint32_t dwFlags;
  GUID guidInstance;
  GUID guidApplication;
  uint32_t dwMaxPlayers;
  uint32_t dwCurrentPlayers;
  const char* lpszSessionNameA;
  const char* lpszPasswordA;
  uint32_t dwReserved1;
  uint32_t dwReserved2;
  uint32_t dwUser1;
  uint32_t dwUser2;
  uint32_t dwUser3;
  uint32_t dwUser4;
};
static_assert(sizeof(DPSESSIONDESC2) == 80);

// System messages as Receive writes them; a name's text follows the record in the same buffer
// and the record's pointer points at it there.
struct DPMSG_GENERIC {
  uint32_t dwType;
};
struct DPMSG_CREATEPLAYERORGROUP {
  uint32_t dwType;
  uint32_t dwPlayerType;
  DPID dpId;
  uint32_t dwCurrentPlayers;
  const void* lpData;
  uint32_t dwDataSize;
  DPNAME dpnName;
  DPID dpIdParent;
  uint32_t dwFlags;
};
struct DPMSG_DESTROYPLAYERORGROUP {
  uint32_t dwType;
  uint32_t dwPlayerType;
  DPID dpId;
  const void* lpLocalData;
  uint32_t dwLocalDataSize;
  const void* lpRemoteData;
  uint32_t dwRemoteDataSize;
  DPNAME dpnName;
  DPID dpIdParent;
  uint32_t dwFlags;
};

// The enumeration callbacks answer true to go on.
using EnumConnectionsCallback = bool (*)(const GUID* serviceProvider, const void* address,
                                         uint32_t addressSize, const DPNAME* name, uint32_t flags,
                                         void* context);
// Called once per session, then once with a null session and DPESC_TIMEDOUT: true there waits
// another time-out.
using EnumSessionsCallback = bool (*)(const DPSESSIONDESC2* session, uint32_t* timeout,
                                      uint32_t flags, void* context);
using EnumPlayersCallback = bool (*)(DPID id, uint32_t playerType, const DPNAME* name,
                                     uint32_t flags, void* context);

// The TCP/IP provider's port: a created session listens on it for TCP connections and UDP
// datagrams (enumeration and unguaranteed messages), and enumerations ask there.
inline constexpr uint16_t kDirectPlayPort = 47624;
// 0 lets a created session take any free port (tests; see DirectPlay::session_port), where a
// search then finds nothing.
void set_directplay_port(uint16_t port);
uint16_t directplay_port();

// The lobby's address building: a self-describing block naming the service provider and one
// more element. *addressSize gives the room and receives the size (DPERR_BUFFERTOOSMALL when
// the room is short).
[[nodiscard]] HRESULT dplay_create_address(const GUID& serviceProvider, const GUID& dataType,
                                           const void* data, uint32_t dataSize, void* address,
                                           uint32_t* addressSize);

// What a hosted session hands out: machine numbers 1 up to `machineNumbers`, a number that a
// machine gave back being handed out again only after `numberRest`. Tests make them small, and
// make a host the slow side of a session with `workDelay`: time its worker spends on each frame
// and datagram it takes, beyond the work itself.
struct DirectPlayLimits {
  uint16_t machineNumbers = 0x7FFF;
  std::chrono::milliseconds numberRest{10000};
  std::chrono::microseconds workDelay{0};
};

class DirectPlay {
 public:
  // The object, not yet bound to a connection; null when it cannot be made.
  static std::unique_ptr<DirectPlay> create();
  // Releasing closes a session still open.
  ~DirectPlay();
  DirectPlay(const DirectPlay&) = delete;
  DirectPlay& operator=(const DirectPlay&) = delete;

  [[nodiscard]] HRESULT Close();
  [[nodiscard]] HRESULT EnumConnections(const GUID* application, EnumConnectionsCallback callback,
                                        void* context, uint32_t flags);
  [[nodiscard]] HRESULT InitializeConnection(const void* address, uint32_t flags);
  // A time-out of 0 takes the provider's default. Synchronous unless DPENUMSESSIONS_ASYNC: an
  // asynchronous call reports what the search found lately and keeps it going.
  [[nodiscard]] HRESULT EnumSessions(const DPSESSIONDESC2* description, uint32_t timeout,
                                     EnumSessionsCallback callback, void* context, uint32_t flags);
  [[nodiscard]] HRESULT Open(const DPSESSIONDESC2* description, uint32_t flags);
  [[nodiscard]] HRESULT CreatePlayer(DPID* id, const DPNAME* name, void* event, const void* data,
                                     uint32_t dataSize, uint32_t flags);
  [[nodiscard]] HRESULT DestroyPlayer(DPID id);
  [[nodiscard]] HRESULT EnumPlayers(const GUID* session, EnumPlayersCallback callback,
                                    void* context, uint32_t flags);
  [[nodiscard]] HRESULT Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size);
  // Takes the first waiting message; *size gives the room and receives the message's size.
  [[nodiscard]] HRESULT Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size);
  // Messages waiting (for any player).
  [[nodiscard]] HRESULT GetMessageCount(DPID player, uint32_t* count);

  // The port a created session listens on; 0 when this object hosts nothing.
  uint16_t session_port() const;
  // The bytes this object holds for its links, waiting to go out.
  size_t bytes_waiting() const;
  // For the sessions this object opens from now on.
  void set_limits(const DirectPlayLimits& limits);

 private:
  DirectPlay();
  std::unique_ptr<dplay::State> state_;
};

}  // namespace os
