/*
 * Wraps Linux IPv4 sockets for the session layer in non-blocking, close-on-exec Socket handles
 * that close themselves. Helpers convert Endpoint's host-order values to sockaddr_in and back.
 * Errors are folded into small return codes rather than errno. WakePipe and Poller let one thread
 * wait on many sockets at once, and a write to the pipe interrupts that wait.
 */
#include "os/winsock/session_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/winsock/socket_calls.h"

namespace os::net {
namespace {

sockaddr_in to_sockaddr(Endpoint e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(e.ip);
  a.sin_port = htons(e.port);
  return a;
}

Endpoint from_sockaddr(const sockaddr_in& a) {
  return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

bool set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

Socket make_socket(int type) {
  Socket s(socket(AF_INET, type | SOCK_CLOEXEC, 0));
  // A socket that cannot be made non-blocking is closed and reported as none.
  if (s && !set_nonblocking(s.fd())) s.reset();
  return s;
}

uint16_t local_port(const Socket& s) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  // A failure to read the address gives port 0.
  if (getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  return ntohs(a.sin_port);
}

// Session links notice a vanished machine within about half a minute.
void keep_alive(const Socket& s) {
  // Probes start after 10 s of silence, and 5 unanswered probes 3 s apart end the link: 10 + 5 × 3
  // = 25 s.
  const int on = 1, idle = 10, interval = 3, count = 5;
  setsockopt(s.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(s.fd(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  // Small messages go out at once rather than being held to join later data.
  setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// EINTR counts as "try later", so callers retry on their next round rather than failing the link.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Self-move is skipped, else reset() would close the descriptor being kept.
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Socket tcp_listen(uint16_t port, uint16_t* bound) {
  Socket s = make_socket(SOCK_STREAM);
  if (!s) return s;
  const int on = 1;
  // Lets a restarted session bind its port again while old connections on it are still closing.
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = to_sockaddr({INADDR_ANY, port});
  if (bind(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(s.fd(), 16) != 0)
    return Socket();
  if (bound) *bound = local_port(s);
  return s;
}

Socket udp_bind(uint16_t port, uint16_t* bound, uint32_t ip) {
  Socket s = make_socket(SOCK_DGRAM);
  if (!s) return s;
  const int on = 1;
  setsockopt(s.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // ip is 0 in either case, so the ternary only spells out INADDR_ANY.
  const sockaddr_in a = to_sockaddr({ip == 0 ? INADDR_ANY : ip, port});
  if (bind(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Socket();
  if (bound) *bound = local_port(s);
  return s;
}

namespace {

Socket start_connect(Endpoint to, uint32_t fromIp) {
  Socket s = make_socket(SOCK_STREAM);
  if (!s) return s;
  // Options are set before connect, so they apply from the first packet.
  keep_alive(s);
  if (fromIp != 0) {
    const sockaddr_in local = to_sockaddr({fromIp, 0});
    // Port 0 lets the system pick the local port on the chosen interface.
    if (bind(s.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Socket();
  }
  const sockaddr_in a = to_sockaddr(to);
  // EINPROGRESS is the normal answer of a non-blocking connect; its outcome is read later through
  // SO_ERROR.
  if (connect(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
    return Socket();
  return s;
}

}  // namespace

Socket tcp_connect_start(Endpoint to) { return start_connect(to, 0); }

bool connect_finished(const Socket& s) {
  int error = 0;
  socklen_t n = sizeof error;
  // A failing getsockopt also counts as a failed connection.
  return getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0;
}

Socket tcp_connect(Endpoint to, int timeoutMs, uint32_t fromIp) {
  Socket s = start_connect(to, fromIp);
  if (!s) return s;
  pollfd p{s.fd(), POLLOUT, 0};
  // A time-out (0), a poll error (-1) or a refused attempt all give none.
  if (poll(&p, 1, timeoutMs) != 1 || !connect_finished(s)) return Socket();
  return s;
}

Socket tcp_accept(const Socket& listener, Endpoint* from, bool* noDescriptor) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  Socket s(
      accept4(listener.fd(), reinterpret_cast<sockaddr*>(&a), &n, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!s) {
    // *noDescriptor is written only on failure; callers must set it beforehand.
    if (noDescriptor) *noDescriptor = out_of_descriptors(errno);
    return s;
  }
  keep_alive(s);
  if (from) *from = from_sockaddr(a);
  return s;
}

bool udp_connect(const Socket& s, Endpoint to) {
  const sockaddr_in a = to_sockaddr(to);
  return connect(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool resolve_ipv4(const std::string& host, uint32_t* ip) {
  in_addr dotted{};
  if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    *ip = ntohl(dotted.s_addr);
    return true;
  }
  const std::optional<std::vector<uint32_t>> found = lookup_ipv4(host);
  if (!found || found->empty()) return false;
  *ip = ntohl(found->front());
  return true;
}

long send_some(const Socket& s, const void* data, size_t size) {
  // MSG_NOSIGNAL turns a write to a closed peer into EPIPE (-1) instead of a SIGPIPE.
  const ssize_t n = send(s.fd(), data, size, MSG_NOSIGNAL);
  if (n >= 0) return n;
  return would_block() ? 0 : -1;
}

long recv_some(const Socket& s, void* data, size_t size) {
  const ssize_t n = recv(s.fd(), data, size, 0);
  if (n > 0) return n;
  // 0 from recv is the far end's orderly close.
  if (n == 0) return -1;
  return would_block() ? 0 : -1;
}

bool send_datagram(const Socket& s, Endpoint to, const void* data, size_t size) {
  const sockaddr_in a = to_sockaddr(to);
  return sendto(s.fd(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a),
                sizeof a) == static_cast<ssize_t>(size);
}

bool send_datagram(const Socket& s, const void* data, size_t size) {
  return send(s.fd(), data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

long recv_datagram(const Socket& s, void* data, size_t size, Endpoint* from) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  // MSG_TRUNC: a datagram larger than the room reports its whole size, so it can be refused.
  const ssize_t got = recvfrom(s.fd(), data, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &n);
  // Any other error, such as a refusal reported back to a connected socket, gives -2.
  if (got < 0) return would_block() ? -1 : -2;
  if (from) *from = from_sockaddr(a);
  return got;
}

void shutdown_send(const Socket& s) { shutdown(s.fd(), SHUT_WR); }

size_t unacknowledged(const Socket& s) {
  int n = 0;
  // SIOCOUTQ counts bytes still in the send queue; a failure or a negative count gives 0.
  return ioctl(s.fd(), SIOCOUTQ, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

bool wait_readable(const Socket& s, int timeoutMs) {
  pollfd p{s.fd(), POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

bool WakePipe::open() {
  int fds[2];
  // Non-blocking on both ends, so wake() and drain() never stall.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  read = Socket(fds[0]);
  write = Socket(fds[1]);
  return true;
}

void WakePipe::wake() const {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(write.fd(), &byte, 1);  // a full pipe wakes already
}

void WakePipe::drain() const {
  char bytes[64];
  // Reads until the pipe is empty (EAGAIN), so many wakes need only one drain.
  while (::read(read.fd(), bytes, sizeof bytes) > 0) {
  }
}

void Poller::clear() { slots_.clear(); }

// Slots are numbered in the order of adding; clear() starts the numbering again at 0.
size_t Poller::add(const Socket& s, short events) {
  short e = 0;
  if (events & kIn) e |= POLLIN;
  if (events & kOut) e |= POLLOUT;
  slots_.push_back({s.fd(), e, 0});
  return slots_.size() - 1;
}

void Poller::wait(int timeoutMs) {
  std::vector<pollfd> fds(slots_.size());
  // A fresh pollfd array is built on each wait, so the slots stay in the caller's own type.
  for (size_t i = 0; i < slots_.size(); ++i) fds[i] = {slots_[i].fd, slots_[i].events, 0};
  const int n = poll(fds.data(), fds.size(), timeoutMs);
  // A time-out or poll error clears every slot, so no result from an earlier wait remains.
  for (size_t i = 0; i < slots_.size(); ++i) slots_[i].revents = n > 0 ? fds[i].revents : 0;
}

bool Poller::readable(size_t slot) const {
  return slots_[slot].revents & (POLLIN | POLLHUP | POLLERR);
}
bool Poller::writable(size_t slot) const { return slots_[slot].revents & POLLOUT; }
bool Poller::failed(size_t slot) const { return slots_[slot].revents & (POLLERR | POLLNVAL); }

}  // namespace os::net
