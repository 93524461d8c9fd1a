// TCP streams and servers through their commands and the generic stream operations, over
// loopback: connect and accept, reads bounded by the read time-out, the states a stream goes
// through, a server with several clients, and what closing a server does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "descriptors.h"
#include "io/stream_commands.h"
#include "os/process/mmtimer.h"
#include "socket_fixture.h"

namespace {

// Each test starts with a server on a port the system chose, kept in port.
class TcpStreams : public SocketRun {
 protected:
  void SetUp() override {
    SocketRun::SetUp();
    server = create_tcp_server(&port);
    ASSERT_NE(server, nullptr);
  }

  // A client connected to the server and the server's side of it. The accept waits up to a
  // second, so a handshake the system finishes late is still taken.
  void connect(kvTCPStream** client, kvTCPStream** accepted, int32_t localPort = 0) {
    // Only the accept wait changes; the read time-out is passed back as it is. The wait returns to
    // 0 afterwards, so later accepts in a test poll.
    TCPTimeouts(sockets.tcp_read_timeout, 1000);
    *client = OpenTCPStream(str("127.0.0.1"), port, localPort);
    ASSERT_NE(*client, nullptr);
    *accepted = AcceptTCPStream(server);
    ASSERT_NE(*accepted, nullptr);
    TCPTimeouts(sockets.tcp_read_timeout, 0);
  }

  int32_t port = 0;
  kvTCPServer* server = nullptr;
};

// Eof until it leaves 0 (for half a minute at most: a hang): the peer's close reaches the
// stream a little after the peer has made it.
int32_t settled_eof(kvStream* stream) {
  // 3000 tries 10 ms apart make the 30-second limit. A result of 0 after that means the close
  // never arrived.
  for (int i = 0; i < 3000; ++i) {
    if (const int32_t e = stream->eof()) return e;
    os::sleep_ms(10);
  }
  return 0;
}

TEST_F(TcpStreams, AConnectionCarriesBytesBothWaysAndKnowsItsPeer) {
  const int32_t localPort = free_tcp_port();
  kvTCPStream *client, *accepted;
  connect(&client, &accepted, localPort);
  // The client sees the server's address and port. The server's side sees the local port the test
  // chose for the client.
  EXPECT_EQ(TCPStreamIP(client), kLoopback);
  EXPECT_EQ(TCPStreamPort(client), port);
  EXPECT_EQ(TCPStreamIP(accepted), kLoopback);
  EXPECT_EQ(TCPStreamPort(accepted), localPort);

  EXPECT_EQ(Eof(accepted), 0) << "nothing pending yet";
  WriteInt(client, 0x01020304);
  WriteString(client, str("abc"));
  EXPECT_EQ(ReadInt(accepted), 0x01020304);
  EXPECT_EQ(take_text(ReadString(accepted)), "abc");
  WriteLine(accepted, str("back"));
  EXPECT_EQ(take_text(ReadLine(client)), "back");
  EXPECT_EQ(Eof(client), 0);

  // Read as two shorts, low bytes first: 0xFFFF comes back unsigned as 65535, then 0x0007 as 7.
  WriteInt(client, 0x0007FFFF);  // one send, so the bytes arrive together
  EXPECT_EQ(ReadShort(accepted), 65535);
  EXPECT_EQ(ReadAvail(accepted), 2) << "the rest of what came";
  EXPECT_EQ(ReadShort(accepted), 7);
  EXPECT_EQ(ReadAvail(accepted), 0);
  EXPECT_EQ(Eof(accepted), 0);
}

TEST_F(TcpStreams, AReadEndsAsTheTimeOutAndThePeerDecide) {
  const struct Case {
    const char* name;
    int32_t readTimeout;
    std::function<void(kvTCPStream* peer)> peerDoes;
    int32_t asked, received, eof;
  } cases[] = {
      {"nothing pending, time-out 0", 0, [](kvTCPStream*) {}, 4, 0, -1},
      {"negative time-out polls", -5, [](kvTCPStream*) {}, 4, 0, -1},
      {"part before the deadline", 30, [](kvTCPStream* p) { p->write("ab", 2); }, 4, 2, -1},
      {"all before the deadline", 1000, [](kvTCPStream* p) { p->write("abcd", 4); }, 4, 4, 0},
      {"bytes then the peer closes", 1000,
       [](kvTCPStream* p) {
         p->write("abc", 3);
         CloseTCPStream(p);
       },
       4, 3, 1},
      {"a read of nothing", 0, [](kvTCPStream*) {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvTCPStream *client, *accepted;
    connect(&client, &accepted);
    TCPTimeouts(c.readTimeout, 0);
    c.peerDoes(client);
    char buffer[8] = {};
    // The read returns what arrived before the time-out, which can be fewer bytes than asked, or
    // none.
    EXPECT_EQ(accepted->read(buffer, c.asked), c.received);
    EXPECT_EQ(Eof(accepted), c.eof);
    // A stream that left the usable state stays there: reads and writes do nothing.
    EXPECT_EQ(accepted->write("xy", 2), c.eof == 0 ? 2 : 0);
    if (c.eof != 0) {
      EXPECT_EQ(accepted->read(buffer, 1), 0);
    }
    EXPECT_EQ(Eof(accepted), c.eof);
    CloseTCPStream(accepted);
    // When eof is 1, peerDoes has already closed the client.
    if (c.eof != 1) CloseTCPStream(client);
  }
}

// Eof alone, without a read, reaches 1 once the close arrives. After that reads give 0 and writes
// send nothing.
TEST_F(TcpStreams, EofFindsThatThePeerHasClosedWithoutARead) {
  kvTCPStream *client, *accepted;
  connect(&client, &accepted);
  CloseTCPStream(client);
  EXPECT_EQ(settled_eof(accepted), 1);
  EXPECT_EQ(ReadByte(accepted), 0);
  EXPECT_EQ(accepted->write("x", 1), 0);
  EXPECT_EQ(Eof(accepted), 1);
}

TEST_F(TcpStreams, AServerTakesSeveralClientsAndClosingItClosesWhatItAccepted) {
  // The accept wait starts at its default of 0, so with no client pending the call returns at
  // once.
  EXPECT_EQ(AcceptTCPStream(server), nullptr) << "nothing pending: the default wait polls";
  kvTCPStream* clients[3];
  kvTCPStream* accepted[3];
  for (int i = 0; i < 3; ++i) connect(&clients[i], &accepted[i]);
  EXPECT_EQ(AcceptTCPStream(server), nullptr);
  // The server keeps a list of the streams it accepted.
  EXPECT_EQ(server->accepted().size(), 3u);

  for (int i = 0; i < 3; ++i) WriteInt(clients[i], 100 + i);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadInt(accepted[i]), 100 + i) << "each accepted stream is its own client's";
  // Each client has its own local port, so the peer ports of the accepted streams differ.
  EXPECT_NE(TCPStreamPort(accepted[0]), TCPStreamPort(accepted[1]));
  EXPECT_NE(TCPStreamPort(accepted[1]), TCPStreamPort(accepted[2]));

  CloseTCPStream(accepted[0]);
  EXPECT_EQ(server->accepted().size(), 2u) << "a closed stream leaves its server";
  // Closing the server also closes the two streams it still held, leaving the three clients. Those
  // two handles are then dead, and with the flag they report an error.
  CloseTCPServer(server);
  EXPECT_EQ(open_socket_count(), 3u) << "the clients stay";
  for (kvTCPStream* s : {accepted[1], accepted[2]})
    EXPECT_EQ(error_of([s] { CloseTCPStream(s); }), "TCP Stream does not exist");
  // With the flag off, closing the dead handles does nothing, and the count stays at 3.
  debugFlag = 0;
  CloseTCPStream(accepted[1]);
  CloseTCPServer(server);
  EXPECT_EQ(open_socket_count(), 3u);
  // Client 1's server side was closed along with the server, so the client sees the close.
  EXPECT_EQ(settled_eof(clients[1]), 1) << "the server's side went with it";
}

TEST_F(TcpStreams, AnAcceptWaitsItsTimeOutForAConnection) {
  TCPTimeouts(10000, 30000);  // the connection comes long before, however busy the machine
  // Connects after 20 ms and holds the socket for 200 ms, so the accept has a connection to take
  // before the far end goes.
  std::thread late([this] {
    os::sleep_ms(20);
    os::Socket s = os::Socket::open(os::SocketType::kStream);
    (void)s.connect(os::sock_addr(kLoopback, static_cast<uint16_t>(port)));
    os::sleep_ms(200);
  });
  kvTCPStream* accepted = AcceptTCPStream(server);
  late.join();
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(TCPStreamIP(accepted), kLoopback);

  TCPTimeouts(10000, 40);
  // A 40 ms wait with nothing pending returns nullptr only after about that long; the check allows
  // 5 ms less.
  const uint32_t start = os::time_get_time();
  EXPECT_EQ(AcceptTCPStream(server), nullptr);
  EXPECT_GE(os::time_get_time() - start, 35u) << "the wait lasts its time-out";
  EXPECT_EQ(server->error(), 0) << "running out of time is no failure";

  TCPTimeouts(10000, -1);
  EXPECT_EQ(AcceptTCPStream(server), nullptr);
  EXPECT_EQ(server->error(), 0) << "a negative time-out polls";
}

TEST_F(TcpStreams, AServerWithoutDescriptorsKeepsItsWaitAndAcceptsOnceSomeAreFree) {
  kvTCPStream* client = OpenTCPStream(str("127.0.0.1"), port, 0);
  ASSERT_NE(client, nullptr);
  TCPTimeouts(10000, 200);
  {
    // While no descriptor is free, the pending connection cannot be taken. The accept waits out
    // its 200 ms instead of returning at once, and the server records no error.
    const NoDescriptors none;
    const uint32_t start = os::time_get_time();
    EXPECT_EQ(AcceptTCPStream(server), nullptr);
    EXPECT_GE(os::time_get_time() - start, 195u) << "the pending connection makes no busy loop";
    EXPECT_EQ(server->error(), 0) << "no descriptor is no failure of the server";
  }
  // With descriptors free again, the same pending connection is accepted within a second.
  TCPTimeouts(10000, 1000);
  kvTCPStream* accepted = AcceptTCPStream(server);
  ASSERT_NE(accepted, nullptr) << "the connection that waited is taken";
  WriteLine(client, str("served"));
  EXPECT_EQ(take_text(ReadLine(accepted)), "served");
}

TEST_F(TcpStreams, ALineIsReadWholeWhateverItsLength) {
  kvTCPStream *client, *accepted;
  connect(&client, &accepted);
  // A line that keeps coming, in pieces, with a CR inside that is dropped.
  const std::string piece(4096, 'x');
  const int pieces = 25;
  // The writes run on their own thread so they and ReadLine proceed together; the 102400-byte line
  // need not fit in the socket buffers.
  std::thread peer([&] {
    for (int i = 0; i < pieces; ++i)
      client->write(piece.data(), static_cast<int32_t>(piece.size()));
    // The CRLF ends the long line with its CR dropped, and "next" follows as its own line.
    client->write("\r\nnext\r\n", 8);
  });
  std::string expected;
  for (int i = 0; i < pieces; ++i) expected += piece;
  EXPECT_EQ(take_text(ReadLine(accepted)), expected);
  peer.join();
  EXPECT_EQ(take_text(ReadLine(accepted)), "next") << "and then the line after it";
}

TEST_F(TcpStreams, OpeningFailsWithoutAHostOrAListenerOrWithALocalPortInUse) {
  const int32_t nobody = free_tcp_port();
  const struct {
    const char* host;
    int32_t port, localPort;
  } cases[] = {
      {"no such host", port, 0}, {"", port, 0}, {"127.0.0.1", nobody, 0}, {"0.0.0.0", port, 0},
      {"127.0.0.1", port, port},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OpenTCPStream(str(c.host), c.port, c.localPort), nullptr) << c.host << c.localPort;
  // Only the server is open; no failed open left a socket behind.
  EXPECT_EQ(open_socket_count(), 1u);

  // The name is looked up, and localhost gives the loopback address.
  kvTCPStream* byName = OpenTCPStream(str("localhost"), port, 0);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(TCPStreamIP(byName), kLoopback);
}

TEST_F(TcpStreams, AcceptPumpsFirstAndEndsTheProgramWhenThePumpSaysSo) {
  // asyncEnd asks the run to end. The accept pumps before it waits, so it reports the orderly end
  // instead of accepting.
  platform->asyncEnd();
  EXPECT_EQ(error_of([this] { AcceptTCPStream(server); }), "(orderly end)");
}

TEST_F(TcpStreams, CopyStreamFromAFileSizedStreamReachesThePeerInBlocks) {
  kvTCPStream *client, *accepted;
  connect(&client, &accepted);
  std::string bytes(40000, '\0');
  // 7 shares no factor with 256, so i * 7 runs through every byte value and a misplaced block
  // changes the data.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  // A stream that hands out `bytes` once, as a file does.
  struct Source final : kvStream {
    std::string data;
    size_t pos = 0;
    int32_t read(void* b, int32_t n) override {
      const size_t k = std::min(data.size() - pos, static_cast<size_t>(n));
      std::memcpy(b, data.data() + pos, k);
      pos += k;
      return static_cast<int32_t>(k);
    }
    int32_t write(const void*, int32_t) override { return 0; }
    int32_t avail() override { return static_cast<int32_t>(data.size() - pos); }
    // avail and eof follow pos, so the copy sees all 40000 bytes from the start and stops once
    // they are gone.
    int32_t eof() override { return pos == data.size(); }
  } source;
  source.data = bytes;
  // With 16384 as the block size, the 40000 bytes go as 16384, 16384 and 7232.
  CopyStream(&source, client, 16384);
  std::string got(bytes.size(), '\0');
  // One read asks for all 40000 bytes and gets them within the read time-out kept by connect.
  EXPECT_EQ(accepted->read(got.data(), static_cast<int32_t>(got.size())), 40000);
  EXPECT_EQ(got, bytes);
}

}  // namespace
