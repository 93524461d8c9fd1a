// The socket layer under the sockets module: Winsock's start-up rule, dotted addresses, host
// look-up, the one-socket select and a listening socket's accept, over loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "os/winsock/sockets.h"

using ::testing::Contains;
using ::testing::Optional;

namespace {

// Brackets each test with Winsock start-up and clean-up. The start-up test below manages both
// itself, so it is a plain TEST.
class SocketLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(os::wsa_startup()); }
  void TearDown() override { os::wsa_cleanup(); }
};

// Sockets cannot be opened before wsa_startup or after wsa_cleanup. The look-up check also runs
// after clean-up, so it must fail too.
TEST(SocketLayerStartUp, NoSocketOrLookUpBeforeStartUpNorAfterCleanUp) {
  EXPECT_FALSE(os::Socket::open(os::SocketType::kDatagram).valid());
  ASSERT_TRUE(os::wsa_startup());
  EXPECT_TRUE(os::Socket::open(os::SocketType::kDatagram).valid());
  os::wsa_cleanup();
  EXPECT_FALSE(os::Socket::open(os::SocketType::kStream).valid());
  EXPECT_EQ(os::gethostbyname("localhost"), std::nullopt);
}

TEST_F(SocketLayer, DottedAddressesParseToNetworkOrder) {
  using namespace std::string_literals;
  // Each case gives the expected value in host order. A nullopt means the text must be refused: an
  // out-of-range part, a name, empty text or text with a NUL inside.
  const struct {
    std::string text;
    std::optional<uint32_t> hostOrder;
  } cases[] = {
      {"127.0.0.1", 0x7F000001},
      {"192.168.0.1", 0xC0A80001},
      {"255.255.255.255", 0xFFFFFFFF},
      {"10.258", 0x0A000102},  // the short forms Winsock also takes
      {"256.1.1.1", std::nullopt},
      {"localhost", std::nullopt},
      {"", std::nullopt},
      {"127.0.0.1\0.5"s, std::nullopt},  // a NUL does not end the text early
  };
  for (const auto& c : cases) {
    const std::optional<uint32_t> parsed = os::inet_addr(c.text);
    ASSERT_EQ(parsed.has_value(), c.hostOrder.has_value()) << c.text;
    if (parsed) {
      // inet_addr yields network order, so the result is turned back to host order before
      // comparing.
      EXPECT_EQ(os::net_to_host32(*parsed), *c.hostOrder) << c.text;
    }
  }
  EXPECT_EQ(os::host_to_net16(0x1234), 0x3412);
  const os::SockAddrIn a = os::sock_addr(0x7F000001, 80);
  EXPECT_EQ(a.family, os::kAfInet);
  EXPECT_EQ(a.port, 0x5000);
  EXPECT_EQ(a.addr, 0x0100007Fu);
}

TEST_F(SocketLayer, HostLookUpAnswersNamesAndAddressesAndRefusesNonNames) {
  // The look-up lists addresses in network order, so loopback is converted before it is searched
  // for.
  const uint32_t loopback = os::host_to_net32(0x7F000001);
  EXPECT_THAT(os::gethostbyname("localhost"), Optional(Contains(loopback)));
  EXPECT_THAT(os::gethostbyname("127.0.0.1"), Optional(Contains(loopback)));
  using namespace std::string_literals;
  // None of these can name a host, so none reaches a resolver.
  for (const std::string& name : {""s, "no such host"s, "a..b"s, ".a"s, "x\0y"s,
                                  std::string(64, 'a') + ".b", std::string(254, 'a')})
    EXPECT_EQ(os::gethostbyname(name), std::nullopt) << name;
}

TEST_F(SocketLayer, SelectPollsWaitsAndRefusesANegativeTimeOut) {
  os::Socket udp = os::Socket::open(os::SocketType::kDatagram);
  // Port 0 lets the system pick a port. getsockname then gives the address the socket sends to
  // itself.
  ASSERT_EQ(udp.bind(os::sock_addr(0x7F000001, 0)), 0);
  // A zero timeout only polls. Nothing is queued yet, so no socket is ready.
  EXPECT_EQ(udp.select(0), 0);
  EXPECT_EQ(udp.select(-1), os::kSocketError);
  os::SockAddrIn self;
  ASSERT_EQ(udp.getsockname(&self), 0);
  ASSERT_EQ(udp.sendto("abc", 3, self), 3);
  // Once the datagram has arrived, select reports one ready socket within the second.
  EXPECT_EQ(udp.select(1000), 1);
  uint32_t pending = 0;
  EXPECT_EQ(udp.ioctl_fionread(&pending), 0);
  EXPECT_EQ(pending, 3u);
  char buffer[2];
  os::SockAddrIn from;
  // The 3-byte datagram is read into a 2-byte buffer. The next call fails at once, so the whole
  // datagram was consumed, not just two bytes.
  EXPECT_EQ(udp.recvfrom(buffer, 2, &from), 2) << "cut to the buffer";
  EXPECT_EQ(from.port, self.port);
  EXPECT_EQ(udp.recvfrom(buffer, 2, &from), os::kSocketError) << "none left: no wait";
  // A default-constructed Socket holds no socket, so select refuses it.
  EXPECT_EQ(os::Socket().select(0), os::kSocketError);
}

TEST_F(SocketLayer, AListenerNeverBlocksInAcceptAndConnectRefusesAddressZero) {
  os::Socket listener = os::Socket::open(os::SocketType::kStream);
  ASSERT_EQ(listener.bind(os::sock_addr(0x7F000001, 0)), 0);
  ASSERT_EQ(listener.listen(5), 0);
  os::Socket connection;
  // With no connection pending, accept returns kNone at once and leaves the output socket invalid.
  EXPECT_EQ(listener.accept(&connection), os::Socket::Accepted::kNone);
  EXPECT_FALSE(connection.valid());

  os::SockAddrIn at;
  ASSERT_EQ(listener.getsockname(&at), 0);
  os::Socket client = os::Socket::open(os::SocketType::kStream);
  os::SockAddrIn any = at;
  // The listener's port with the wildcard address must not connect.
  any.addr = os::kInaddrAny;
  EXPECT_EQ(client.connect(any), os::kSocketError);
  os::Socket client2 = os::Socket::open(os::SocketType::kStream);
  ASSERT_EQ(client2.connect(at), 0);
  // On a listener, select reports a connection waiting to be accepted.
  ASSERT_EQ(listener.select(1000), 1);
  EXPECT_EQ(listener.accept(&connection), os::Socket::Accepted::kSocket);
  EXPECT_TRUE(connection.valid());
  // The peer gone, a send fails instead of raising a signal.
  client2.close();
  const std::string block(65536, 'x');
  int32_t r = 0;
  // Sends repeat until one fails, at most 64 blocks of 64 KiB. Only the final result is checked,
  // since the first sends may still succeed after the close.
  for (int i = 0; i < 64 && r >= 0; ++i) r = connection.send(block.data(), 65536);
  EXPECT_EQ(r, os::kSocketError);
}

}  // namespace
