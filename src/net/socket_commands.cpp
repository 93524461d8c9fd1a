/*
 * Implements the sockets module's commands over the global sockets state. Each stream and server
 * handle a script holds is a pointer owned by one of three handle sets, and each command that
 * takes a handle looks it up first, so a closed handle gives 0 or null instead of being used.
 * Create and open commands make an os::Socket, wrap it and give it to a set; close commands take
 * it out, which destroys it. sockets_create runs before the commands and sockets_destroy frees
 * what is left.
 */
#include "net/socket_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "core/conversions.h"
#include "base/kv_ex.h"
#include "base/modules.h"
#include "base/run_state.h"
#include "base/handle_set.h"
#include "platform/platform_runtime.h"
#include "platform/pump.h"

SocketsState sockets;

namespace {

// Null when the handle is not in the set; the message is raised only with the debug flag on, so
// callers still check for null.
template <typename T>
T* live(const HandleSet<T>& set, T* handle, const char* missing) {
  T* object = set.find(handle);
  if (!object && debugFlag) raise_runtime_error(missing);
  return object;
}

kvUDPStream* udp(kvUDPStream* handle) {
  return live(sockets.udp_streams, handle, "UDP Stream does not exist");
}
kvTCPStream* tcp(kvTCPStream* handle) {
  return live(sockets.tcp_streams, handle, "TCP Stream does not exist");
}
kvTCPServer* server(kvTCPServer* handle) {
  return live(sockets.tcp_servers, handle, "TCP Server does not exist");
}

// A socket bound to any local address and the port; invalid when it cannot be made or bound.
os::Socket bound_socket(os::SocketType type, int32_t port, bool forServer = false) {
  os::Socket socket = os::Socket::open(type);
  if (!socket.valid()) return socket;
  if (forServer) (void)socket.set_reuse_addr();  // the bind below tells whether the port is free
  // A failed bind closes the socket, so the caller sees it as invalid and keeps no unbound socket.
  if (socket.bind(os::sock_addr(os::kInaddrAny, static_cast<uint16_t>(port))) != 0) socket.close();
  return socket;
}

}  // namespace

kvStr* DottedIP(int32_t ip) {
  const auto bits = static_cast<uint32_t>(ip);
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) text += '.';
    text += int_to_string(static_cast<int32_t>((bits >> shift) & 0xFF));
  }
  return new kvStr(std::move(text));
}

int32_t CountHostIPs(kvStr* hostName) {
  // Cleared first, so a failed lookup leaves HostIP nothing to index.
  sockets.host_ips.clear();
  std::optional<std::vector<uint32_t>> answer;
  {
    const StrArg name(hostName);
    answer = os::gethostbyname(*name);
  }
  if (!answer) return 0;
  // Each address is turned into host order as it is stored.
  for (const uint32_t address : *answer) sockets.host_ips.push_back(host_ip(address));
  return static_cast<int32_t>(sockets.host_ips.size());
}

int32_t HostIP(int32_t hostIndex) {
  // One-based: after CountHostIPs returned 3, HostIP(3) reads host_ips[2] and HostIP(0) is out of
  // range.
  const bool inRange = hostIndex >= 1 && hostIndex <= static_cast<int32_t>(sockets.host_ips.size());
  if (!inRange) {
    if (debugFlag) raise_runtime_error("Host index out of range");
    return 0;
  }
  return sockets.host_ips[static_cast<size_t>(hostIndex - 1)];
}

kvUDPStream* CreateUDPStream(int32_t port) {
  // Without the socket library started, nothing is made.
  if (!sockets.winsock_started) return nullptr;
  os::Socket socket = bound_socket(os::SocketType::kDatagram, port);
  if (!socket.valid()) return nullptr;
  return sockets.udp_streams.add(std::make_unique<kvUDPStream>(std::move(socket)));
}

void CloseUDPStream(kvUDPStream* stream) {
  // The lookup only reports a dead handle; take then removes the stream, and the discarded owner
  // destroys it.
  udp(stream);
  sockets.udp_streams.take(stream);
}

void SendUDPMsg(kvUDPStream* stream, int32_t destIp, int32_t destPort) {
  if (kvUDPStream* s = udp(stream)) s->sendMessage(destIp, destPort);
}

int32_t RecvUDPMsg(kvUDPStream* stream) {
  kvUDPStream* s = udp(stream);
  return s ? s->recvMessage() : 0;
}

int32_t UDPStreamIP(kvUDPStream* stream) {
  const kvUDPStream* s = udp(stream);
  return s ? host_ip(s->local().addr) : 0;
}

int32_t UDPStreamPort(kvUDPStream* stream) {
  const kvUDPStream* s = udp(stream);
  return s ? host_port(s->local().port) : 0;
}

int32_t UDPMsgIP(kvUDPStream* stream) {
  const kvUDPStream* s = udp(stream);
  return s ? host_ip(s->sender().addr) : 0;
}

int32_t UDPMsgPort(kvUDPStream* stream) {
  const kvUDPStream* s = udp(stream);
  return s ? host_port(s->sender().port) : 0;
}

// Applies to every later receive on every stream.
void UDPTimeouts(int32_t recvTimeout) { sockets.udp_recv_timeout = recvTimeout; }

kvTCPStream* OpenTCPStream(kvStr* server, int32_t serverPort, int32_t localPort) {
  std::optional<uint32_t> address;
  {
    const StrArg text(server);
    // Inside the block, so the string is released on this early return too.
    if (!sockets.winsock_started) return nullptr;
    address = sockets_resolve(*text);
  }
  if (!address) return nullptr;
  // With local port 0 the system picks the local port when connecting.
  os::Socket socket = localPort != 0 ? bound_socket(os::SocketType::kStream, localPort)
                                     : os::Socket::open(os::SocketType::kStream);
  if (!socket.valid()) return nullptr;
  os::SockAddrIn to;
  to.addr = *address;
  to.port = os::host_to_net16(static_cast<uint16_t>(serverPort));
  if (socket.connect(to) != 0) return nullptr;
  // No server: an opened stream belongs to no accepted set.
  return sockets.tcp_streams.add(std::make_unique<kvTCPStream>(std::move(socket), nullptr));
}

void CloseTCPStream(kvTCPStream* stream) {
  tcp(stream);
  sockets.tcp_streams.take(stream);
}

kvTCPServer* CreateTCPServer(int32_t port) {
  os::Socket socket = bound_socket(os::SocketType::kStream, port, true);
  if (!socket.valid() || socket.listen(5) != 0) return nullptr;
  return sockets.tcp_servers.add(std::make_unique<kvTCPServer>(std::move(socket)));
}

void CloseTCPServer(kvTCPServer* handle) {
  const std::unique_ptr<kvTCPServer> owned = sockets.tcp_servers.take(server(handle));
  // Taking an accepted stream destroys it, and its destructor removes it from the server's set, so
  // the loop shrinks the set; the break ends it should a stream be missing from tcp_streams. The
  // server itself is destroyed after its streams.
  if (!owned) return;
  // Each accepted stream leaves the server's set as it goes.
  while (!owned->accepted().empty())
    if (!sockets.tcp_streams.take(*owned->accepted().begin())) break;
}

kvTCPStream* AcceptTCPStream(kvTCPServer* handle) {
  kvTCPServer* s = server(handle);
  // Before the null check, so a dead handle still pumps.
  pump_or_end();
  if (!s) return nullptr;
  std::unique_ptr<kvTCPStream> stream = s->accept();
  // An accepted stream joins tcp_streams too, so CloseTCPStream closes it like an opened one.
  return stream ? sockets.tcp_streams.add(std::move(stream)) : nullptr;
}

int32_t TCPStreamIP(kvTCPStream* stream) {
  const kvTCPStream* s = tcp(stream);
  return s ? s->peerIp() : 0;
}

int32_t TCPStreamPort(kvTCPStream* stream) {
  const kvTCPStream* s = tcp(stream);
  return s ? s->peerPort() : 0;
}

void TCPTimeouts(int32_t readMillis, int32_t acceptMillis) {
  sockets.tcp_read_timeout = readMillis;
  sockets.tcp_accept_timeout = acceptMillis;
}

size_t open_socket_count() {
  return sockets.udp_streams.size() + sockets.tcp_streams.size() + sockets.tcp_servers.size();
}

bool sockets_create() {
  // Records whether startup worked; true is returned either way, and a failed startup shows later
  // as null from the create and open commands.
  sockets.winsock_started = os::wsa_startup();
  sockets.udp_recv_timeout = 0;
  sockets.tcp_accept_timeout = 0;
  sockets.tcp_read_timeout = 10000;
  sockets.host_ips.clear();
  return true;
}

bool sockets_destroy() {
  // Streams go before servers: a stream's destructor updates its server's accepted set, so the
  // server must still exist.
  sockets.udp_streams.clear();
  sockets.tcp_streams.clear();
  sockets.tcp_servers.clear();
  // Cleanup only pairs a startup that succeeded.
  if (sockets.winsock_started) os::wsa_cleanup();
  sockets.winsock_started = false;
  return true;
}

void sockets_link(const Registrar& r) {
  // Each signature gives the result kind before the name ($ string, % integer or handle, nothing
  // for none), then each parameter with its kind; =0 gives a default.
  r.command<DottedIP>("$DottedIP%IP");
  r.command<CountHostIPs>("%CountHostIPs$host_name");
  r.command<HostIP>("%HostIP%host_index");
  r.command<CreateUDPStream>("%CreateUDPStream%port=0");
  r.command<CloseUDPStream>("CloseUDPStream%udp_stream");
  r.command<SendUDPMsg>("SendUDPMsg%udp_stream%dest_ip%dest_port=0");
  r.command<RecvUDPMsg>("%RecvUDPMsg%udp_stream");
  r.command<UDPStreamIP>("%UDPStreamIP%udp_stream");
  r.command<UDPStreamPort>("%UDPStreamPort%udp_stream");
  r.command<UDPMsgIP>("%UDPMsgIP%udp_stream");
  r.command<UDPMsgPort>("%UDPMsgPort%udp_stream");
  r.command<UDPTimeouts>("UDPTimeouts%recv_timeout");
  r.command<OpenTCPStream>("%OpenTCPStream$server%server_port%local_port=0");
  r.command<CloseTCPStream>("CloseTCPStream%tcp_stream");
  r.command<CreateTCPServer>("%CreateTCPServer%port");
  r.command<CloseTCPServer>("CloseTCPServer%tcp_server");
  r.command<AcceptTCPStream>("%AcceptTCPStream%tcp_server");
  r.command<TCPStreamIP>("%TCPStreamIP%tcp_stream");
  r.command<TCPStreamPort>("%TCPStreamPort%tcp_stream");
  r.command<TCPTimeouts>("TCPTimeouts%read_millis%accept_millis");
}
