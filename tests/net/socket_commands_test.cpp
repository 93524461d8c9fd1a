// The sockets module as a whole: its registrations, the address texts and host look-up, the
// checks made with the debug flag, a run without a network layer, and what shut-down closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "io/stream.h"
#include "socket_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;

namespace {

using Commands = SocketRun;

// sockets_link gives each command's declaration to the Registrar callback. The lambda captures
// nothing, so it reaches seen through the static pointer.
TEST(SocketsLink, RegistersTheTwentyCommandsInOrder) {
  static std::vector<std::string>* names;
  std::vector<std::string> seen;
  names = &seen;
  sockets_link(Registrar([](const char* name, uint32_t address) {
    EXPECT_NE(address, 0u);
    names->push_back(name);
  }));
  // ElementsAreArray compares position by position, so the order of registration is checked as
  // well as the names; each entry also needed a nonzero address.
  EXPECT_THAT(seen, ElementsAreArray({
                        "$DottedIP%IP",
                        "%CountHostIPs$host_name",
                        "%HostIP%host_index",
                        "%CreateUDPStream%port=0",
                        "CloseUDPStream%udp_stream",
                        "SendUDPMsg%udp_stream%dest_ip%dest_port=0",
                        "%RecvUDPMsg%udp_stream",
                        "%UDPStreamIP%udp_stream",
                        "%UDPStreamPort%udp_stream",
                        "%UDPMsgIP%udp_stream",
                        "%UDPMsgPort%udp_stream",
                        "UDPTimeouts%recv_timeout",
                        "%OpenTCPStream$server%server_port%local_port=0",
                        "CloseTCPStream%tcp_stream",
                        "%CreateTCPServer%port",
                        "CloseTCPServer%tcp_server",
                        "%AcceptTCPStream%tcp_server",
                        "%TCPStreamIP%tcp_stream",
                        "%TCPStreamPort%tcp_stream",
                        "TCPTimeouts%read_millis%accept_millis",
                    }));
}

// The int holds the address in host order, so 0xC0A80001 prints its top byte 0xC0 = 192 first. -1
// has every bit set, giving 255 in each place.
TEST_F(Commands, DottedIPWritesTheTopByteFirst) {
  const struct {
    int32_t ip;
    const char* text;
  } cases[] = {
      {static_cast<int32_t>(0xC0A80001), "192.168.0.1"},
      {kLoopback, "127.0.0.1"},
      {0, "0.0.0.0"},
      {-1, "255.255.255.255"},
      {0x0A00FF09, "10.0.255.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(take_text(DottedIP(c.ip)), c.text) << c.ip;
}

TEST_F(Commands, HostLookUpFillsTheAddressListInHostOrder) {
  const struct {
    const char* name;
    int32_t count, first;
  } cases[] = {
      {"localhost", 1, kLoopback},
      {"127.0.0.1", 1, kLoopback},
      {"10.1.2.3", 1, 0x0A010203},
      {"no such host", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT ends the loop on a wrong count, since the HostIP checks below depend on it.
    ASSERT_EQ(CountHostIPs(str(c.name)), c.count);
    if (c.count) {
      // Indices start at 1: HostIP(1) is the first address.
      EXPECT_EQ(HostIP(1), c.first);
    }
    // With the flag on, one past the end and 0 both report the error. For the names that find
    // nothing, count + 1 is 1.
    EXPECT_EQ(error_of([&] { HostIP(c.count + 1); }), "Host index out of range");
    EXPECT_EQ(error_of([] { HostIP(0); }), "Host index out of range");
  }
  debugFlag = 0;
  // The last case left an empty list, so HostIP(1) is outside it.
  EXPECT_EQ(HostIP(1), 0) << "without the flag an index outside the list gives 0";
}

TEST_F(Commands, WithTheDebugFlagEveryHandleIsCheckedAndWithoutItDeadOnesDoNothing) {
  // An address the module never handed out, so every call must treat it as unknown.
  kvUDPStream* const udp = reinterpret_cast<kvUDPStream*>(uintptr_t{0x1000});
  kvTCPStream* const tcp = reinterpret_cast<kvTCPStream*>(uintptr_t{0x1000});
  kvTCPServer* const server = reinterpret_cast<kvTCPServer*>(uintptr_t{0x1000});
  const struct {
    const char* name;
    std::function<int32_t()> call;
    const char* message;
  } cases[] = {
      {"CloseUDPStream", [=] { return CloseUDPStream(udp), 0; }, "UDP Stream does not exist"},
      {"CloseUDPStream 0", [] { return CloseUDPStream(nullptr), 0; }, "UDP Stream does not exist"},
      {"SendUDPMsg", [=] { return SendUDPMsg(udp, kLoopback, 1), 0; }, "UDP Stream does not exist"},
      {"RecvUDPMsg", [=] { return RecvUDPMsg(udp); }, "UDP Stream does not exist"},
      {"UDPStreamIP", [=] { return UDPStreamIP(udp); }, "UDP Stream does not exist"},
      {"UDPStreamPort", [=] { return UDPStreamPort(udp); }, "UDP Stream does not exist"},
      {"UDPMsgIP", [=] { return UDPMsgIP(udp); }, "UDP Stream does not exist"},
      {"UDPMsgPort", [=] { return UDPMsgPort(udp); }, "UDP Stream does not exist"},
      {"CloseTCPStream", [=] { return CloseTCPStream(tcp), 0; }, "TCP Stream does not exist"},
      {"TCPStreamIP", [=] { return TCPStreamIP(tcp); }, "TCP Stream does not exist"},
      {"TCPStreamPort", [=] { return TCPStreamPort(tcp); }, "TCP Stream does not exist"},
      {"CloseTCPServer", [=] { return CloseTCPServer(server), 0; }, "TCP Server does not exist"},
      {"AcceptTCPStream", [=] { return static_cast<int32_t>(AcceptTCPStream(server) != nullptr); },
       "TCP Server does not exist"},
  };
  // Without the flag first: a reported error asks the run to end, and AcceptTCPStream's pump
  // would then end it.
  debugFlag = 0;
  // Without the flag, each call reports nothing and returns 0.
  for (const auto& c : cases) {
    int32_t result = -1;
    EXPECT_EQ(error_of([&] { result = c.call(); }), "") << c.name;
    EXPECT_EQ(result, 0) << c.name;
  }
  debugFlag = 1;
  // With the flag, each call reports its message, and the debugger receives it as an error.
  for (const auto& c : cases) {
    debugger.calls.clear();
    EXPECT_EQ(error_of(c.call), c.message) << c.name;
    EXPECT_THAT(debugger.calls, Contains(std::string("error: ") + c.message)) << c.name;
  }
}

TEST_F(Commands, ClosingTwiceDoesNothingTheSecondTime) {
  // The second closes run with the flag off, where a dead handle does nothing; with it on they
  // would report an error.
  kvUDPStream* udp = CreateUDPStream(0);
  int32_t port = 0;
  kvTCPServer* server = create_tcp_server(&port);
  ASSERT_NE(udp, nullptr);
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(stream_is_live(udp));
  CloseUDPStream(udp);
  CloseTCPServer(server);
  EXPECT_FALSE(stream_is_live(udp)) << "the stream left the live-stream set";
  debugFlag = 0;
  CloseUDPStream(udp);
  CloseTCPServer(server);
  // Neither socket stayed open, and the repeated closes opened nothing.
  EXPECT_EQ(open_socket_count(), 0u);
}

TEST_F(Commands, ShutDownClosesEveryStreamAndServerTheProgramLeftOpen) {
  int32_t port = 0;
  kvTCPServer* server = create_tcp_server(&port);
  ASSERT_NE(server, nullptr);
  TCPTimeouts(10000, 1000);
  kvTCPStream* client = OpenTCPStream(str("127.0.0.1"), port, 0);
  ASSERT_NE(client, nullptr);
  kvTCPStream* accepted = AcceptTCPStream(server);
  ASSERT_NE(accepted, nullptr);
  kvUDPStream* udp = CreateUDPStream(0);
  ASSERT_NE(udp, nullptr);
  const int32_t udpPort = UDPStreamPort(udp);
  // Four sockets: the server, the client, the accepted stream and the UDP stream.
  EXPECT_EQ(open_socket_count(), 4u);

  // Closes them all and takes the streams out of the live set. It also stops the network layer, so
  // creating fails until sockets_create runs.
  sockets_destroy();
  EXPECT_EQ(open_socket_count(), 0u);
  for (kvStream* s : std::initializer_list<kvStream*>{client, accepted, udp})
    EXPECT_FALSE(stream_is_live(s));
  EXPECT_EQ(CreateUDPStream(0), nullptr) << "the network layer has stopped";

  ASSERT_TRUE(sockets_create());
  // Both ports taken before the shut-down can be bound again, so the sockets really were closed.
  EXPECT_NE(CreateTCPServer(port), nullptr) << "the server's port is free again";
  EXPECT_NE(CreateUDPStream(udpPort), nullptr) << "and so is the UDP port";
}

TEST_F(Commands, WithoutANetworkLayerNothingOpensAndNothingIsFound) {
  const int32_t port = free_tcp_port();
  sockets_destroy();
  EXPECT_EQ(CreateUDPStream(0), nullptr);
  EXPECT_EQ(CreateTCPServer(port), nullptr);
  // Counted after the creates, so only the strings given to OpenTCPStream and CountHostIPs are
  // compared. Each must be released even though its call fails.
  const int32_t before = live_string_count();
  EXPECT_EQ(OpenTCPStream(str("127.0.0.1"), 80, 0), nullptr);
  EXPECT_EQ(CountHostIPs(str("localhost")), 0);
  EXPECT_EQ(live_string_count(), before) << "the names were released";
  // Brings the layer back before the fixture's TearDown destroys it again.
  sockets_create();
}

// After a restart the defaults return, whatever was set before: a read time-out of 10000, and 0
// for both the accept wait and the UDP receive wait.
TEST_F(Commands, CreationResetsTheTimeOuts) {
  TCPTimeouts(5, 6);
  UDPTimeouts(7);
  sockets_destroy();
  sockets_create();
  EXPECT_EQ(sockets.tcp_read_timeout, 10000);
  EXPECT_EQ(sockets.tcp_accept_timeout, 0);
  EXPECT_EQ(sockets.udp_recv_timeout, 0);
}

}  // namespace
