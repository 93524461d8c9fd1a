#include "os/winsock/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "os/process/end_requests.h"
#include "os/process/mmtimer.h"
#include "os/winsock/socket_calls.h"

namespace os {

namespace {

// WSAStartup's count: sockets exist only between a start-up and its clean-up.
int startupCount = 0;

sockaddr_in to_native(const SockAddrIn& a) {
  sockaddr_in n{};
  n.sin_family = AF_INET;
  n.sin_port = a.port;
  n.sin_addr.s_addr = a.addr;
  return n;
}

SockAddrIn from_native(const sockaddr_in& n) { return {kAfInet, n.sin_port, n.sin_addr.s_addr}; }

int32_t result(int r) { return r < 0 ? kSocketError : r; }

// What a C call needs: the text up to a NUL, so a text with a NUL inside is refused rather
// than taken for its first part.
std::optional<std::string> c_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(text);
}

// Letters, digits, "-" and "_" in dot-separated labels of 1 to 63 bytes, 253 bytes at most
// besides a final dot: anything else cannot name a host and is not sent to a resolver.
bool can_be_host_name(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return label != 0;
}

// A broken-off or vanished connection of a listening socket, after which it stays usable.
bool transient_accept_error(int e) {
  switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

// Waits for the outcome of a connect in progress. The end asked from outside ends the wait as
// a refusal would: a host that drops the attempt is otherwise retried for minutes.
int32_t connect_outcome(int fd) {
  pollfd p[2] = {{fd, POLLOUT, 0}, {end_asked_descriptor(), POLLIN, 0}};
  for (;;) {
    const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    if (r > 0 && p[0].revents != 0) break;
    if (r > 0) return kSocketError;
    if (r < 0 && errno != EINTR) return kSocketError;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0 || error != 0) return kSocketError;
  return 0;
}

}  // namespace

bool wsa_startup() {
  // The network layer works when the system gives an IPv4 socket.
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  ::close(probe);
  ++startupCount;
  return true;
}

void wsa_cleanup() {
  if (startupCount > 0) --startupCount;
}

Socket Socket::open(SocketType type) {
  if (startupCount == 0) return Socket();
  const int kind = type == SocketType::kStream ? SOCK_STREAM : SOCK_DGRAM;
  return Socket(::socket(AF_INET, kind | SOCK_CLOEXEC, 0));
}

void Socket::close() { handle_.reset(); }

int32_t Socket::bind(const SockAddrIn& address) {
  const sockaddr_in n = to_native(address);
  return result(::bind(fd(), reinterpret_cast<const sockaddr*>(&n), sizeof n));
}

int32_t Socket::set_reuse_addr() {
  const int on = 1;
  return result(::setsockopt(fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on));
}

int32_t Socket::listen(int32_t backlog) {
  if (::listen(fd(), backlog) < 0) return kSocketError;
  // A connection that select reported may be gone when accept comes: accept must not block.
  const int flags = ::fcntl(fd(), F_GETFL);
  if (flags < 0 || ::fcntl(fd(), F_SETFL, flags | O_NONBLOCK) < 0) return kSocketError;
  return 0;
}

int32_t Socket::connect(const SockAddrIn& address) {
  if (address.addr == kInaddrAny) return kSocketError;
  // Started without blocking so that the end asked from outside can cut the wait short; the
  // socket blocks again afterwards, as the other calls expect.
  const int flags = ::fcntl(fd(), F_GETFL);
  if (flags < 0 || ::fcntl(fd(), F_SETFL, flags | O_NONBLOCK) < 0) return kSocketError;
  const sockaddr_in n = to_native(address);
  int32_t outcome = 0;
  if (::connect(fd(), reinterpret_cast<const sockaddr*>(&n), sizeof n) != 0)
    outcome = errno == EINPROGRESS || errno == EINTR ? connect_outcome(fd()) : kSocketError;
  if (::fcntl(fd(), F_SETFL, flags) < 0) return kSocketError;
  return outcome;
}

int32_t Socket::getsockname(SockAddrIn* address) const {
  sockaddr_in n{};
  socklen_t size = sizeof n;
  if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&n), &size) < 0) return kSocketError;
  *address = from_native(n);
  return 0;
}

int32_t Socket::getpeername(SockAddrIn* address) const {
  sockaddr_in n{};
  socklen_t size = sizeof n;
  if (::getpeername(fd(), reinterpret_cast<sockaddr*>(&n), &size) < 0) return kSocketError;
  *address = from_native(n);
  return 0;
}

int32_t Socket::ioctl_fionread(uint32_t* pending) const {
  int count = 0;
  if (::ioctl(fd(), FIONREAD, &count) < 0 || count < 0) return kSocketError;
  *pending = static_cast<uint32_t>(count);
  return 0;
}

int32_t Socket::set_dont_linger() {
  const linger off{0, 0};
  return result(::setsockopt(fd(), SOL_SOCKET, SO_LINGER, &off, sizeof off));
}

int32_t Socket::send(const void* bytes, int32_t count) {
  if (count < 0) return kSocketError;
  ssize_t r;
  do r = ::send(fd(), bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
  while (r < 0 && errno == EINTR);
  return result(static_cast<int>(r));
}

int32_t Socket::recv(void* bytes, int32_t count) {
  if (count < 0) return kSocketError;
  ssize_t r;
  do r = ::recv(fd(), bytes, static_cast<size_t>(count), 0);
  while (r < 0 && errno == EINTR);
  return result(static_cast<int>(r));
}

int32_t Socket::sendto(const void* bytes, int32_t count, const SockAddrIn& to) {
  if (count < 0) return kSocketError;
  const sockaddr_in n = to_native(to);
  ssize_t r;
  do
    r = ::sendto(fd(), bytes, static_cast<size_t>(count), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&n), sizeof n);
  while (r < 0 && errno == EINTR);
  return result(static_cast<int>(r));
}

int32_t Socket::recvfrom(void* bytes, int32_t count, SockAddrIn* from) {
  if (count < 0) return kSocketError;
  sockaddr_in n{};
  socklen_t size = sizeof n;
  ssize_t r;
  do
    r = ::recvfrom(fd(), bytes, static_cast<size_t>(count), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&n), &size);
  while (r < 0 && errno == EINTR);
  if (r < 0) return kSocketError;
  *from = from_native(n);
  return static_cast<int32_t>(r);
}

Socket::Accepted Socket::accept(Socket* connection) {
  const int accepted = ::accept4(fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted >= 0) {
    *connection = Socket(accepted);
    return Accepted::kSocket;
  }
  if (net::out_of_descriptors(errno)) return Accepted::kNoDescriptor;
  return transient_accept_error(errno) ? Accepted::kNone : Accepted::kFailed;
}

int32_t Socket::select(int32_t ms) const {
  if (ms < 0 || fd() < 0) return kSocketError;
  const uint32_t deadline = time_get_time() + static_cast<uint32_t>(ms);
  // The end asked from outside cuts the wait short, as a time-out would.
  pollfd p[2] = {{fd(), POLLIN, 0}, {end_asked_descriptor(), POLLIN, 0}};
  for (;;) {
    const int r = ::poll(p, p[1].fd >= 0 ? 2 : 1, ms);
    if (r > 0 && p[0].revents != 0) return (p[0].revents & POLLNVAL) ? kSocketError : 1;
    if (r >= 0) return 0;
    if (errno != EINTR) return kSocketError;
    ms = std::max<int32_t>(static_cast<int32_t>(deadline - time_get_time()), 0);
  }
}

std::optional<uint32_t> inet_addr(std::string_view text) {
  const std::optional<std::string> t = c_text(text);
  in_addr a{};
  if (!t || ::inet_aton(t->c_str(), &a) == 0) return std::nullopt;
  return a.s_addr;
}

std::optional<std::vector<uint32_t>> gethostbyname(std::string_view name) {
  if (startupCount == 0 || !can_be_host_name(name)) return std::nullopt;
  return net::lookup_ipv4(std::string(name));
}

}  // namespace os
