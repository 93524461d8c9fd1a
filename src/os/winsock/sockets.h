#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "os/winsock/session_sockets.h"

// Sockets as the socket commands knew them from Winsock 1.1: a start-up and clean-up of the
// network layer, IPv4 stream and datagram sockets whose calls give 0 or kSocketError (or a
// count), FIONREAD, a select on one socket for reading with an explicit time-out, and host
// look-up. Addresses and ports in SockAddrIn are in network order, as the platform keeps them.
namespace os {

inline constexpr int32_t kSocketError = -1;
inline constexpr uint16_t kAfInet = 2;
inline constexpr uint32_t kInaddrAny = 0;

// A sockaddr_in: family, port and address; port and address in network order.
struct SockAddrIn {
  uint16_t family = kAfInet;
  uint16_t port = 0;
  uint32_t addr = 0;
};

// The x86 keeps host order little-endian; network order is big-endian.
inline constexpr uint32_t host_to_net32(uint32_t v) { return __builtin_bswap32(v); }
inline constexpr uint32_t net_to_host32(uint32_t v) { return __builtin_bswap32(v); }
inline constexpr uint16_t host_to_net16(uint16_t v) { return __builtin_bswap16(v); }
inline constexpr uint16_t net_to_host16(uint16_t v) { return __builtin_bswap16(v); }

// The record of an address and port given in host order.
inline SockAddrIn sock_addr(uint32_t hostAddr, uint16_t hostPort) {
  return {kAfInet, host_to_net16(hostPort), host_to_net32(hostAddr)};
}

// WSAStartup for version 1.1: true when sockets can be made. Until it has succeeded (and after
// the matching cleanup) no socket can be opened and no host looked up, as under Winsock.
[[nodiscard]] bool wsa_startup();
void wsa_cleanup();

enum class SocketType { kStream, kDatagram };

// One socket, closed when it goes (closesocket). Sends never raise a signal when the peer has
// gone: they fail instead.
class Socket {
 public:
  // An invalid socket when the layer is not started or the system refuses one. A socket made
  // listening by listen() never blocks in accept.
  static Socket open(SocketType type);

  Socket() = default;
  ~Socket() { close(); }
  Socket(Socket&&) noexcept = default;
  Socket& operator=(Socket&&) noexcept = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return static_cast<bool>(handle_); }

  // 0 or kSocketError, like the Winsock calls.
  [[nodiscard]] int32_t bind(const SockAddrIn& address);
  // Before bind, for a server: its port can be bound again while connections of an earlier
  // server on it linger, as on Windows; never while another socket listens on it.
  [[nodiscard]] int32_t set_reuse_addr();
  [[nodiscard]] int32_t listen(int32_t backlog);
  // Blocks until the system gives up, or fails as a refused connect when the end is asked from
  // outside. The address 0.0.0.0 is refused, as Winsock refuses it.
  [[nodiscard]] int32_t connect(const SockAddrIn& address);
  [[nodiscard]] int32_t getsockname(SockAddrIn* address) const;
  [[nodiscard]] int32_t getpeername(SockAddrIn* address) const;
  // FIONREAD: the bytes pending (for a datagram socket, the size of the next datagram).
  [[nodiscard]] int32_t ioctl_fionread(uint32_t* pending) const;
  // SO_DONTLINGER set to 1.
  [[nodiscard]] int32_t set_dont_linger();

  // The bytes sent, or kSocketError.
  [[nodiscard]] int32_t send(const void* bytes, int32_t count);
  // The bytes received, 0 when the peer has closed, or kSocketError.
  [[nodiscard]] int32_t recv(void* bytes, int32_t count);
  // One datagram; the bytes sent or kSocketError.
  [[nodiscard]] int32_t sendto(const void* bytes, int32_t count, const SockAddrIn& to);
  // One datagram, cut to `count`; the bytes received or kSocketError. Never blocks: a datagram
  // that vanished after select reported it is a failure.
  [[nodiscard]] int32_t recvfrom(void* bytes, int32_t count, SockAddrIn* from);

  enum class Accepted { kSocket, kNone, kNoDescriptor, kFailed };
  // A connection of a listening socket. kNone when none is pending any more or the one that
  // was pending broke off before it was taken; kNoDescriptor when the process or the system
  // has no descriptor (or memory) left for it, and it stays pending; the socket stays usable
  // after both. kFailed otherwise.
  [[nodiscard]] Accepted accept(Socket* connection);

  // select with this socket alone in the read set and a time-out of (ms / 1000) s and
  // (ms mod 1000) * 1000 us: 1 ready, 0 the time ran out, kSocketError a failure. A negative
  // time-out is refused as a failure.
  [[nodiscard]] int32_t select(int32_t ms) const;

  // closesocket; an invalid socket is left alone.
  void close();

 private:
  explicit Socket(int fd) : handle_(fd) {}
  int fd() const { return handle_.fd(); }
  net::Socket handle_;
};

// inet_addr: a dotted address in network order; nothing when the text is not one.
std::optional<uint32_t> inet_addr(std::string_view text);
// gethostbyname: every IPv4 address of the host, in network order and in the answer's order;
// nothing when there is no answer. Only texts that can be host names are looked up.
std::optional<std::vector<uint32_t>> gethostbyname(std::string_view name);

}  // namespace os
