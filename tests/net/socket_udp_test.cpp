// UDP streams through their commands and the generic stream operations, over loopback: one
// datagram per send and per receive, the addresses and ports of both ends, the message a
// stream reads, the receive time-out, and a send that fails the stream.
#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "io/stream_commands.h"
#include "os/process/mmtimer.h"
#include "socket_fixture.h"

namespace {

// Two UDP streams per test, both created with port 0 so the system chooses their ports;
// SocketRun::SetUp runs before either is made.
class UdpStreams : public SocketRun {
 protected:
  void SetUp() override {
    SocketRun::SetUp();
    a = CreateUDPStream(0);
    b = CreateUDPStream(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Loopback delivers at once; the bound only keeps a slow machine from failing the test.
    UDPTimeouts(1000);
  }

  // Left as raw pointers; APortInUseCannotBeBoundAgain closes a itself through CloseUDPStream.
  kvUDPStream* a = nullptr;
  kvUDPStream* b = nullptr;
};

TEST_F(UdpStreams, EachSendIsOneDatagramAndEachReceiveReadsOne) {
  const int32_t portA = UDPStreamPort(a);
  EXPECT_NE(portA, 0) << "the port the system chose";
  EXPECT_NE(UDPStreamPort(b), portA);
  EXPECT_EQ(UDPStreamIP(a), 0) << "bound to any local address";
  EXPECT_EQ(UDPMsgIP(b), 0) << "before any message: the stream's own address";
  EXPECT_EQ(UDPMsgPort(b), UDPStreamPort(b));
  EXPECT_EQ(Eof(b), 1) << "no message yet";

  WriteInt(a, 42);
  WriteString(a, str("first"));
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  // A second datagram, so the reads below can show that one RecvUDPMsg takes exactly one datagram
  // and never runs into the next.
  WriteInt(a, std::bit_cast<int32_t>(1.5f));  // WriteFloat is the same routine
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));

  EXPECT_EQ(RecvUDPMsg(b), kLoopback);
  EXPECT_EQ(UDPMsgIP(b), kLoopback);
  EXPECT_EQ(UDPMsgPort(b), portA);
  // 13 is 4 bytes for the int plus 9 for the string "first"; the float sent after it is not
  // counted.
  EXPECT_EQ(ReadAvail(b), 13) << "the first datagram only";
  EXPECT_EQ(Eof(b), 0);
  EXPECT_EQ(ReadInt(b), 42);
  EXPECT_EQ(take_text(ReadString(b)), "first");
  EXPECT_EQ(Eof(b), 1);
  // Reading past the end of the message yields 0 and does not pull in the next datagram.
  EXPECT_EQ(ReadInt(b), 0) << "nothing beyond the message";

  EXPECT_EQ(RecvUDPMsg(b), kLoopback);
  EXPECT_EQ(ReadAvail(b), 4);
  EXPECT_EQ(ReadFloat(b), 1.5f);
  EXPECT_EQ(Eof(b), 1);
}

TEST_F(UdpStreams, ANewMessageReplacesTheOldOneReadOrNot) {
  // Two one-int datagrams sent back to back, so both are already waiting before the first receive.
  for (const int32_t value : {1, 2}) {
    WriteInt(a, value);
    SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  }
  ASSERT_EQ(RecvUDPMsg(b), kLoopback);
  // Only one of the first message's four bytes is read; the next receive still drops the other
  // three.
  EXPECT_EQ(ReadByte(b), 1);
  ASSERT_EQ(RecvUDPMsg(b), kLoopback);
  EXPECT_EQ(ReadAvail(b), 4);
  EXPECT_EQ(ReadInt(b), 2);
}

TEST_F(UdpStreams, AnEmptySendIsAnEmptyDatagramWithItsSender) {
  WriteByte(b, 9);
  SendUDPMsg(b, kLoopback, UDPStreamPort(a));
  ASSERT_EQ(RecvUDPMsg(a), kLoopback);
  // The one byte of the first datagram is unread, so the stream is not at its end.
  EXPECT_EQ(Eof(a), 0);

  // Nothing was written since the last send, so this sends a zero-length datagram.
  SendUDPMsg(b, kLoopback, UDPStreamPort(a));
  EXPECT_EQ(RecvUDPMsg(a), kLoopback);
  EXPECT_EQ(UDPMsgPort(a), UDPStreamPort(b));
  EXPECT_EQ(ReadAvail(a), 0);
  EXPECT_EQ(Eof(a), 1);
}

TEST_F(UdpStreams, DestinationPortZeroIsTheSendersOwnPort) {
  WriteInt(a, 7);
  // Port 0 as the destination sends to a's own port on loopback.
  SendUDPMsg(a, kLoopback, 0);
  EXPECT_EQ(RecvUDPMsg(a), kLoopback) << "a itself listens on that port";
  EXPECT_EQ(UDPMsgPort(a), UDPStreamPort(a));
  EXPECT_EQ(ReadInt(a), 7);
}

TEST_F(UdpStreams, AReceiveWaitsItsTimeOutAndRunningOutKeepsTheMessage) {
  WriteInt(a, 5);
  SendUDPMsg(a, kLoopback, UDPStreamPort(b));
  ASSERT_EQ(RecvUDPMsg(b), kLoopback);

  // A 40 ms wait; the check allows 35 ms to absorb the timer's granularity.
  UDPTimeouts(40);
  const uint32_t start = os::time_get_time();
  // A receive that times out returns 0 and leaves the current message in place.
  EXPECT_EQ(RecvUDPMsg(b), 0);
  EXPECT_GE(os::time_get_time() - start, 35u) << "the wait lasts its time-out";
  EXPECT_EQ(ReadAvail(b), 4) << "the message stays as it was";
  EXPECT_EQ(ReadInt(b), 5);

  UDPTimeouts(30000);  // the datagram comes long before, however busy the machine
  // Captured by value for the thread, narrowed to the uint16_t port that sock_addr takes.
  const uint16_t portB = static_cast<uint16_t>(UDPStreamPort(b));
  std::thread late([portB] {
    // The 20 ms sleep lets RecvUDPMsg start waiting before the datagram is sent, so the receive
    // shows it wakes on arrival.
    os::sleep_ms(20);
    os::Socket s = os::Socket::open(os::SocketType::kDatagram);
    (void)s.sendto("late", 4, os::sock_addr(kLoopback, portB));
  });
  EXPECT_EQ(RecvUDPMsg(b), kLoopback);
  late.join();
  EXPECT_EQ(ReadAvail(b), 4);
  // The datagram carries no line end; ReadLine stops at the end of the message.
  EXPECT_EQ(take_text(ReadLine(b)), "late");

  UDPTimeouts(0);
  EXPECT_EQ(RecvUDPMsg(b), 0) << "nothing pending: the receive polls";
  UDPTimeouts(-3);
  EXPECT_EQ(RecvUDPMsg(b), 0) << "a negative time-out polls";
  EXPECT_EQ(Eof(b), 1) << "still usable";
}

TEST_F(UdpStreams, ADatagramThePlatformRefusesFailsTheStreamForGood) {
  // 70000 bytes is more than an IPv4 UDP datagram can carry, so the platform refuses the send.
  const std::string tooLarge(70000, 'x');
  // Writes through the stream object directly, so the return values of write and sendMessage can
  // be checked.
  a->write(tooLarge.data(), static_cast<int32_t>(tooLarge.size()));
  EXPECT_EQ(a->sendMessage(kLoopback, UDPStreamPort(b)), -1);
  // Eof reports -1 for a failed stream, unlike 0 or 1 for a working one.
  EXPECT_EQ(Eof(a), -1);

  WriteInt(b, 1);
  SendUDPMsg(b, kLoopback, UDPStreamPort(a));
  EXPECT_EQ(RecvUDPMsg(a), 0) << "a failed stream does not receive";
  // Once failed, sendMessage returns 0 and write accepts nothing, and neither resets the failure.
  EXPECT_EQ(a->sendMessage(kLoopback, UDPStreamPort(b)), 0);
  EXPECT_EQ(a->write("x", 1), 0);
  EXPECT_EQ(ReadAvail(a), 0);
  EXPECT_EQ(Eof(a), -1);
  UDPTimeouts(0);
  // With a zero time-out b only polls, so a 0 proves a's second send put nothing on the wire.
  EXPECT_EQ(RecvUDPMsg(b), 0) << "nothing was sent";
}

TEST_F(UdpStreams, APortInUseCannotBeBoundAgain) {
  // Binding a's port a second time fails, and the count below shows the failed attempt leaves no
  // socket open.
  EXPECT_EQ(CreateUDPStream(UDPStreamPort(a)), nullptr);
  EXPECT_EQ(open_socket_count(), 2u);
  CloseUDPStream(a);
  EXPECT_EQ(open_socket_count(), 1u);
  // Closing an already closed stream raises an error with this text.
  EXPECT_EQ(error_of([this] { CloseUDPStream(a); }), "UDP Stream does not exist");
}

}  // namespace
