#pragma once
#include <cstddef>
#include <cstdint>

#include <vector>

#include "base/handle_set.h"
#include "core/kv_str.h"
#include "net/socket_streams.h"

// The sockets module's state, set up by sockets_create.
struct SocketsState {
  bool winsock_started = false;
  // The time-outs in milliseconds, global to the module: every stream and server uses the value
  // current when an operation starts.
  int32_t tcp_read_timeout = 10000;
  int32_t tcp_accept_timeout = 0;
  int32_t udp_recv_timeout = 0;
  HandleSet<kvUDPStream> udp_streams;
  // Opened and accepted streams alike; an accepted one is also in its server's accepted set.
  HandleSet<kvTCPStream> tcp_streams;
  HandleSet<kvTCPServer> tcp_servers;
  std::vector<int32_t> host_ips;
};
extern SocketsState sockets;

// The sockets module's commands. Addresses are ints in host order with the first octet in the
// top byte; ports 0..65535. String arguments are released before each returns, whatever the
// outcome. With the debug flag on, handles and the host index are checked; without it a handle
// that is not live is left alone (results 0).
kvStr* DottedIP(int32_t ip);
int32_t CountHostIPs(kvStr* hostName);
int32_t HostIP(int32_t hostIndex);
kvUDPStream* CreateUDPStream(int32_t port);
void CloseUDPStream(kvUDPStream* stream);
void SendUDPMsg(kvUDPStream* stream, int32_t destIp, int32_t destPort);
int32_t RecvUDPMsg(kvUDPStream* stream);
int32_t UDPStreamIP(kvUDPStream* stream);
int32_t UDPStreamPort(kvUDPStream* stream);
int32_t UDPMsgIP(kvUDPStream* stream);
int32_t UDPMsgPort(kvUDPStream* stream);
void UDPTimeouts(int32_t recvTimeout);
kvTCPStream* OpenTCPStream(kvStr* server, int32_t serverPort, int32_t localPort);
void CloseTCPStream(kvTCPStream* stream);
kvTCPServer* CreateTCPServer(int32_t port);
void CloseTCPServer(kvTCPServer* server);
// Pumps the window once first; ends the program when the pump says so.
kvTCPStream* AcceptTCPStream(kvTCPServer* server);
int32_t TCPStreamIP(kvTCPStream* stream);
int32_t TCPStreamPort(kvTCPStream* stream);
void TCPTimeouts(int32_t readMillis, int32_t acceptMillis);

// The streams and servers the program holds, of every kind.
size_t open_socket_count();
