#include "net/socket_streams.h"

#include <algorithm>
#include <cstring>

#include "net/socket_commands.h"
#include "os/process/interface.h"

namespace {

// The time left of an operation's time-out, on the multimedia timer's clock. A time-out of 0
// or less gives every wait 0: it polls.
class Deadline {
 public:
  explicit Deadline(int32_t timeout)
      : timeout_(timeout), end_(os::time_get_time() + static_cast<uint32_t>(timeout)) {}
  int32_t remaining() const {
    if (timeout_ <= 0) return 0;
    return std::max(static_cast<int32_t>(end_ - os::time_get_time()), 0);
  }

 private:
  int32_t timeout_;
  uint32_t end_;
};

}  // namespace

int32_t host_ip(uint32_t networkOrder) {
  return static_cast<int32_t>(os::net_to_host32(networkOrder));
}
int32_t host_port(uint16_t networkOrder) { return os::net_to_host16(networkOrder); }

kvTCPStream::kvTCPStream(os::Socket socket, kvTCPServer* server)
    : socket_(std::move(socket)), server_(server) {
  if (server_) server_->accepted_.insert(this);
  os::SockAddrIn peer;
  if (socket_.getpeername(&peer) == 0) {
    peer_ip_ = host_ip(peer.addr);
    peer_port_ = host_port(peer.port);
  }
}

kvTCPStream::~kvTCPStream() {
  if (server_) server_->accepted_.erase(this);
  if (state_ < 0) (void)socket_.set_dont_linger();  // closing: a lingering close is no fault
}

int32_t kvTCPStream::read(void* buffer, int32_t count) {
  if (state_ != 0 || count <= 0) return 0;
  const Deadline deadline(sockets.tcp_read_timeout);
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  while (got < count) {
    if (socket_.select(deadline.remaining()) != 1) {
      fail();
      break;
    }
    const int32_t r = socket_.recv(bytes + got, count - got);
    if (r == 0) {
      state_ = 1;
      break;
    }
    if (r < 0) {
      fail();
      break;
    }
    got += r;
  }
  return got;
}

int32_t kvTCPStream::write(const void* buffer, int32_t count) {
  if (state_ != 0 || count < 0) return 0;
  const int32_t sent = socket_.send(buffer, count);
  if (sent < 0) {
    fail();
    return 0;
  }
  return sent;
}

int32_t kvTCPStream::avail() {
  uint32_t pending = 0;
  if (socket_.ioctl_fionread(&pending) != 0) {
    fail();
    return 0;
  }
  return static_cast<int32_t>(std::min<uint32_t>(pending, INT32_MAX));
}

int32_t kvTCPStream::eof() {
  if (state_ != 0) return state_;
  const int32_t ready = socket_.select(0);
  if (ready == 1) {
    // Readable with nothing to read: the peer has closed.
    if (avail() == 0 && state_ == 0) state_ = 1;
  } else if (ready != 0) {
    fail();
  }
  return state_;
}

kvTCPServer::~kvTCPServer() {
  for (kvTCPStream* stream : accepted_) stream->server_ = nullptr;
  if (error_ < 0) (void)socket_.set_dont_linger();  // closing: a lingering close is no fault
}

std::unique_ptr<kvTCPStream> kvTCPServer::accept() {
  if (error_ != 0) return nullptr;
  const Deadline deadline(sockets.tcp_accept_timeout);
  const int32_t ready = socket_.select(std::max(sockets.tcp_accept_timeout, 0));
  if (ready == 0) return nullptr;
  os::Socket connection;
  if (ready == 1) {
    switch (socket_.accept(&connection)) {
      case os::Socket::Accepted::kSocket:
        return std::make_unique<kvTCPStream>(std::move(connection), this);
      case os::Socket::Accepted::kNone: return nullptr;
      case os::Socket::Accepted::kNoDescriptor:
        // The connection stays pending, so the socket stays ready: the wait it was asked for
        // is kept, else a program that accepts in a loop would spin until a descriptor is free.
        if (const int32_t rest = deadline.remaining()) os::sleep_ms(static_cast<uint32_t>(rest));
        return nullptr;
      case os::Socket::Accepted::kFailed: break;
    }
  }
  error_ = -1;
  return nullptr;
}

kvUDPStream::kvUDPStream(os::Socket socket) : socket_(std::move(socket)) {
  (void)socket_.getsockname(&local_);  // a bound socket has a name
  sender_ = local_;
  destination_ = local_;
}

kvUDPStream::~kvUDPStream() {
  if (error_ < 0) (void)socket_.set_dont_linger();  // closing: a lingering close is no fault
}

int32_t kvUDPStream::read(void* buffer, int32_t count) {
  if (error_ != 0 || count <= 0) return 0;
  const int32_t n = std::min(count, static_cast<int32_t>(in_.size()) - read_pos_);
  if (n > 0) std::memcpy(buffer, in_.data() + read_pos_, static_cast<size_t>(n));
  read_pos_ += n;
  return n;
}

int32_t kvUDPStream::write(const void* buffer, int32_t count) {
  if (error_ != 0 || count <= 0) return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  out_.insert(out_.end(), bytes, bytes + count);
  return count;
}

int32_t kvUDPStream::avail() {
  return error_ != 0 ? 0 : static_cast<int32_t>(in_.size()) - read_pos_;
}

int32_t kvUDPStream::eof() {
  if (error_ != 0) return -1;
  return read_pos_ == static_cast<int32_t>(in_.size()) ? 1 : 0;
}

int32_t kvUDPStream::recvMessage() {
  if (error_ != 0) return 0;
  const Deadline deadline(sockets.udp_recv_timeout);
  for (;;) {
    const int32_t ready = socket_.select(deadline.remaining());
    if (ready == 0) return 0;
    uint32_t pending = 0;
    if (ready != 1 || socket_.ioctl_fionread(&pending) != 0) {
      error_ = -1;
      return 0;
    }
    // The count comes from the network: no message is larger than a datagram can be.
    in_.resize(std::min(pending, kMaxDatagram));
    read_pos_ = 0;
    uint8_t none;
    os::SockAddrIn from;
    const int32_t got =
        socket_.recvfrom(in_.empty() ? &none : in_.data(), static_cast<int32_t>(in_.size()), &from);
    if (got < 0) {
      // That datagram is passed over; no bytes that never came stay readable.
      in_.clear();
      continue;
    }
    sender_ = from;
    in_.resize(static_cast<size_t>(got));
    return host_ip(sender_.addr);
  }
}

int32_t kvUDPStream::sendMessage(int32_t ip, int32_t port) {
  if (error_ != 0) return 0;
  destination_.addr = os::host_to_net32(static_cast<uint32_t>(ip));
  destination_.port = port == 0 ? local_.port : os::host_to_net16(static_cast<uint16_t>(port));
  const uint8_t none = 0;
  const int32_t size = static_cast<int32_t>(out_.size());
  const int32_t sent = socket_.sendto(out_.empty() ? &none : out_.data(), size, destination_);
  if (sent == size) {
    out_.clear();
    return sent;
  }
  error_ = -1;
  return -1;
}

std::optional<uint32_t> sockets_resolve(std::string_view text) {
  if (const std::optional<uint32_t> dotted = os::inet_addr(text)) return dotted;
  const std::optional<std::vector<uint32_t>> answer = os::gethostbyname(text);
  if (!answer) return std::nullopt;
  return answer->empty() ? 0u : answer->front();
}
