#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The IPv4 socket operations the multiplayer sessions (os/dplay) need, every socket non-blocking.
// Addresses and ports are in host order.
namespace os::net {

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

struct Endpoint {
  uint32_t ip = 0;
  uint16_t port = 0;
};

inline constexpr uint32_t kLoopback = 0x7F000001;
inline constexpr uint32_t kBroadcast = 0xFFFFFFFF;
inline bool is_loopback(uint32_t ip) { return (ip >> 24) == 127; }

// A TCP listener on every interface; port 0 takes any free port. *bound receives the port.
Socket tcp_listen(uint16_t port, uint16_t* bound);
// A UDP socket on every interface (or on the one of address `ip`) that may send broadcasts;
// port 0 takes any free port.
Socket udp_bind(uint16_t port, uint16_t* bound, uint32_t ip = 0);
// A connected TCP socket, or none when the connection fails or takes longer than timeoutMs.
// A `fromIp` other than 0 is the local address to connect from.
Socket tcp_connect(Endpoint to, int timeoutMs, uint32_t fromIp = 0);
// A TCP socket whose connection is under way: it becomes writable once the attempt is over,
// and connect_finished tells how it went.
Socket tcp_connect_start(Endpoint to);
[[nodiscard]] bool connect_finished(const Socket& s);
// Accepts one waiting connection; *from receives the far end. When none can be accepted because
// the process or the system has no descriptor left, *noDescriptor is set: the connection still
// waits.
Socket tcp_accept(const Socket& listener, Endpoint* from, bool* noDescriptor = nullptr);
// Sends the UDP socket's datagrams to `to` only, so that a refusal comes back as an error.
[[nodiscard]] bool udp_connect(const Socket& s, Endpoint to);
// A host name or dotted address.
[[nodiscard]] bool resolve_ipv4(const std::string& host, uint32_t* ip);

// Returns the bytes moved, 0 when the socket would block, -1 when the connection is over
// (closed by the far end or failed).
[[nodiscard]] long send_some(const Socket& s, const void* data, size_t size);
[[nodiscard]] long recv_some(const Socket& s, void* data, size_t size);
// A datagram; false when it cannot be sent now.
[[nodiscard]] bool send_datagram(const Socket& s, Endpoint to, const void* data, size_t size);
[[nodiscard]] bool send_datagram(const Socket& s, const void* data,
                                 size_t size);  // to the connected end
// The next waiting datagram's size (larger than `size` when it did not fit), -1 when none
// waits, -2 when a connected socket's far end refused.
[[nodiscard]] long recv_datagram(const Socket& s, void* data, size_t size, Endpoint* from);
void shutdown_send(const Socket& s);
// The bytes sent on a TCP socket that the far end has not acknowledged yet; 0 where the system
// does not tell.
[[nodiscard]] size_t unacknowledged(const Socket& s);
// Bytes may be read (or the connection ended) within timeoutMs.
[[nodiscard]] bool wait_readable(const Socket& s, int timeoutMs);

// A pipe that wakes a poll: the write end's byte makes the read end readable.
struct WakePipe {
  Socket read, write;
  [[nodiscard]] bool open();
  void wake() const;
  void drain() const;
};

// One poll over several sockets: add them, wait, then ask what each became.
class Poller {
 public:
  enum : short { kIn = 0x1, kOut = 0x4 };
  void clear();
  // Returns the socket's slot.
  size_t add(const Socket& s, short events);
  void wait(int timeoutMs);
  bool readable(size_t slot) const;  // also true when the connection ended or failed
  bool writable(size_t slot) const;
  bool failed(size_t slot) const;

 private:
  struct Slot {
    int fd;
    short events, revents;
  };
  std::vector<Slot> slots_;
};

}  // namespace os::net
