#pragma once
#include <gtest/gtest.h>

// The io run and its string and error helpers.
#include "io/io_fixture.h"
#include "net/socket_commands.h"
#include "os/winsock/sockets.h"

// A run of the io modules with the sockets module as well. Everything goes over the loopback
// interface only.
class SocketRun : public IoRun {
 protected:
  void SetUp() override {
    IoRun::SetUp();
    ASSERT_TRUE(sockets_create());
  }
  void TearDown() override {
    sockets_destroy();
    IoRun::TearDown();
  }
};

inline constexpr int32_t kLoopback = 0x7F000001;

// A TCP port on the loopback interface that nothing listens on right now (the system's choice,
// so parallel test programs do not collide).
inline int32_t free_tcp_port() {
  os::Socket probe = os::Socket::open(os::SocketType::kStream);
  EXPECT_TRUE(probe.valid());
  EXPECT_EQ(probe.bind(os::sock_addr(kLoopback, 0)), 0);
  os::SockAddrIn bound;
  EXPECT_EQ(probe.getsockname(&bound), 0);
  return os::net_to_host16(bound.port);
}

// A TCP server on a port of the system's choice. The command takes a port number, so the port is
// probed first: one that another program took in between is given up for the next.
inline kvTCPServer* create_tcp_server(int32_t* port) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *port = free_tcp_port();
    if (kvTCPServer* server = CreateTCPServer(*port)) return server;
  }
  return nullptr;
}
