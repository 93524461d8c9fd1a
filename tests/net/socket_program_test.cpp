// Compiled programs calling the socket commands through the linker and the calling convention:
// string cells handed over and released, a string result, floats over a TCP stream, the checks
// that end a program, and what the shut-down closes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "net/socket_commands.h"
#include "os/winsock/sockets.h"
#include "support/program_cases.h"
#include "support/test_host.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;

namespace {

const std::filesystem::path kPrograms = SOCKET_PROGRAM_DIR;
constexpr int32_t kLoopback = 0x7F000001;

int32_t testPort;

// A TCP port nothing listens on now (port 0), or the port itself when a server could take it
// (0 while something holds it).
int32_t port_state(int32_t port = 0) {
  EXPECT_TRUE(os::wsa_startup());
  int32_t result = 0;
  {
    os::Socket probe = os::Socket::open(os::SocketType::kStream);
    EXPECT_EQ(probe.set_reuse_addr(), 0);
    if (probe.bind(os::sock_addr(kLoopback, static_cast<uint16_t>(port))) == 0) {
      os::SockAddrIn bound;
      EXPECT_EQ(probe.getsockname(&bound), 0);
      result = os::net_to_host16(bound.port);
    }
  }
  os::wsa_cleanup();
  return result;
}

class Programs : public ::testing::Test {
 protected:
  Programs() { host.add_data("__testPort", &testPort); }
  LinkedProgram run(const char* module, int32_t which) {
    testPort = port_state();
    return cases.run(module, which);
  }

  TestHost host;
  ProgramCases cases{host, kPrograms};
};

TEST_F(Programs, SocketsWorkFromCompiledCodeAndEveryStringIsReleased) {
  for (const int32_t which : {0, 1}) {
    SCOPED_TRACE(which ? "left open" : "closed by the program");
    host.debugger.calls.clear();
    const LinkedProgram p = run("net_socket_calls.kvm", which);
    EXPECT_THAT(host.debugger.calls, Contains("info: Program has ended"));
    // clang-format off
    const int32_t expected[] = {
        1, 1, kLoopback,              // DottedIP, the look-up of localhost
        1, kLoopback, 1, 1, 1,        // TCP: a string, the peer, two failed opens
        kLoopback, 77, 1, kLoopback,  // UDP: the sender, the int, its port and address
        1,                            // the message read out
    };
    // clang-format on
    EXPECT_THAT(seen_values(p, std::size(expected)), ElementsAreArray(expected));
    EXPECT_EQ(p.value_of<float>("_vfloat"), 2.5f);
    EXPECT_EQ(p.value_of<int32_t>("_vliveAfter"), p.value_of<int32_t>("_vliveBefore"));
    EXPECT_EQ(open_socket_count(), 0u) << "the shut-down closed what was left";
    EXPECT_EQ(port_state(testPort), testPort) << "the server's port is free again";
  }
}

TEST_F(Programs, AFailedCheckEndsTheProgramWithItsMessage) {
  const CheckCase checks[] = {
      {0, nullptr},
      {1, "UDP Stream does not exist"},
      {2, "UDP Stream does not exist"},
      {3, "TCP Stream does not exist"},
      {4, "TCP Stream does not exist"},
      {5, "TCP Server does not exist"},
      {6, "TCP Server does not exist"},
      {7, "Host index out of range"},
      {8, "TCP Stream does not exist"},
      {9, "Stream does not exist"},
  };
  for (const CheckCase& c : checks) {
    host.debugger.calls.clear();
    expect_check_outcome(host, run("net_socket_checks.kvm", c.which), c);
    EXPECT_EQ(open_socket_count(), 0u) << c.which;
  }
}

}  // namespace
