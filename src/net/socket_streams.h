#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "io/stream.h"
#include "os/winsock/sockets.h"

class kvTCPServer;

// A connected TCP stream: exactly the bytes written to it, no framing. Its state goes from
// usable (0) to closed by the peer (1) or failed (-1), for good.
class kvTCPStream final : public kvStream {
 public:
  // An accepted stream joins its server's accepted set until it goes.
  kvTCPStream(os::Socket socket, kvTCPServer* server);
  ~kvTCPStream() override;

  // Waits up to the read time-out for the whole count; a read that runs out of time fails the
  // stream and returns what came.
  int32_t read(void* buffer, int32_t count) override;
  // One send; 0 once the stream is no longer usable.
  int32_t write(const void* buffer, int32_t count) override;
  int32_t avail() override;
  int32_t eof() override;

  kvTCPServer* server() const { return server_; }
  int32_t state() const { return state_; }
  int32_t peerIp() const { return peer_ip_; }
  int32_t peerPort() const { return peer_port_; }

 private:
  friend class kvTCPServer;

  void fail() {
    if (state_ == 0) state_ = -1;
  }

  os::Socket socket_;
  kvTCPServer* server_;
  int32_t state_ = 0;
  int32_t peer_ip_ = 0;
  int32_t peer_port_ = 0;
};

// A listening TCP socket and the streams it accepted that are still open.
class kvTCPServer {
 public:
  explicit kvTCPServer(os::Socket socket) : socket_(std::move(socket)) {}
  // The streams it accepted are gone before it (their owner closes them); any left lose their
  // link to it.
  ~kvTCPServer();
  kvTCPServer(const kvTCPServer&) = delete;
  kvTCPServer& operator=(const kvTCPServer&) = delete;

  // One wait of the accept time-out; null when no connection came (the server stays usable)
  // or the server has failed.
  std::unique_ptr<kvTCPStream> accept();

  int32_t error() const { return error_; }
  const std::set<kvTCPStream*>& accepted() const { return accepted_; }

 private:
  friend class kvTCPStream;

  int32_t error_ = 0;
  os::Socket socket_;
  std::set<kvTCPStream*> accepted_;
};

// A bound UDP socket: what is written since the last send goes out as one datagram, and the
// last received datagram is read a byte range at a time.
class kvUDPStream final : public kvStream {
 public:
  explicit kvUDPStream(os::Socket socket);
  ~kvUDPStream() override;

  int32_t read(void* buffer, int32_t count) override;
  int32_t write(const void* buffer, int32_t count) override;
  int32_t avail() override;
  int32_t eof() override;

  // Waits up to the receive time-out for a datagram, which replaces the current message; the
  // sender's address in host order, or 0 when none came.
  int32_t recvMessage();
  // Everything written since the last send as one datagram to ip:port (host order; port 0 is
  // the stream's own port); the bytes sent, 0 for a failed stream, -1 when the send fails.
  int32_t sendMessage(int32_t ip, int32_t port);

  const os::SockAddrIn& local() const { return local_; }
  const os::SockAddrIn& sender() const { return sender_; }
  int32_t error() const { return error_; }

  // The largest datagram an IPv4 socket can receive; longer counts from the system are cut.
  static constexpr uint32_t kMaxDatagram = 65535;

 private:
  os::Socket socket_;
  std::vector<uint8_t> in_;
  std::vector<uint8_t> out_;
  os::SockAddrIn local_;
  os::SockAddrIn sender_;
  os::SockAddrIn destination_;
  int32_t read_pos_ = 0;
  int32_t error_ = 0;
};

// An address's IP and port as the commands give and take them: in host order, the IP's first
// octet in the top byte.
int32_t host_ip(uint32_t networkOrder);
int32_t host_port(uint16_t networkOrder);

// A dotted address, else the first address of the host name, in network order; nothing when
// the host cannot be found.
std::optional<uint32_t> sockets_resolve(std::string_view text);
