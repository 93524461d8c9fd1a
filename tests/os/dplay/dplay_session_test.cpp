// Sessions of the DirectPlay layer between objects of one process over loopback: enumeration and
// joining by name, players, messages and their relay through the host, machines leaving, the
// host moving to another machine, and the loss of a session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/dplay_helpers.h"
#include "os/dplay/dplay.h"

using namespace dptest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Fields of a message that a test compares, as one value.
struct Seen {
  os::DPID from, to;
  std::string bytes;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.from << " -> " << s.to << ": " << s.bytes.size() << " bytes}";
}
// Takes the next message with next_message's default wait and returns nothing if none came. A
// system message is reported as a failure but still returned, so the comparison that follows fails
// as well.
std::optional<Seen> seen(os::DirectPlay& dp) {
  auto m = next_message(dp);
  if (!m) return std::nullopt;
  EXPECT_EQ(m->system, 0u) << "a system message came first: " << m->system;
  return Seen{m->from, m->to, m->bytes};
}

struct System {
  uint32_t type;
  os::DPID player;
  std::string name;
  bool operator==(const System&) const = default;
};
std::ostream& operator<<(std::ostream& out, const System& s) {
  return out << "{system " << s.type << " " << s.player << " " << s.name << "}";
}
// Waits up to timeoutMs, kMessageWait unless given. A player message found first is reported and
// still returned, with its system type, player and name fields as they stand.
std::optional<System> system_message(os::DirectPlay& dp, int timeoutMs = kMessageWait) {
  auto m = next_message(dp, timeoutMs);
  if (!m) return std::nullopt;
  EXPECT_EQ(m->from, os::DPID_SYSMSG) << "a player message came first";
  return System{m->system, m->player, m->name};
}

bool quiet(os::DirectPlay& dp) {
  // Starts at a non-zero value, so a GetMessageCount that fails without writing the count does not
  // read as quiet.
  uint32_t count = 99;
  EXPECT_EQ(dp.GetMessageCount(0, &count), os::DP_OK);
  return count == 0;
}

// The first call passes no buffer and a size of 0, so it only reports the size needed. sizeof host
// is 10 here, the nine characters plus the terminating NUL.
TEST(DirectPlayAddress, NamesTheProviderAndTheHost) {
  const char host[] = "127.0.0.1";
  uint32_t size = 0;
  EXPECT_EQ(os::dplay_create_address(os::DPSPGUID_TCPIP, os::DPAID_INet, host, sizeof host, nullptr,
                                     &size),
            os::DPERR_BUFFERTOOSMALL);
  std::vector<uint8_t> block(size);
  EXPECT_EQ(os::dplay_create_address(os::DPSPGUID_TCPIP, os::DPAID_INet, host, sizeof host,
                                     block.data(), &size),
            os::DP_OK);
  EXPECT_EQ(size, block.size());

  auto dp = os::DirectPlay::create();
  EXPECT_EQ(dp->InitializeConnection(block.data(), 0), os::DP_OK);
  // A second InitializeConnection on the same object is refused even with the same address.
  EXPECT_EQ(dp->InitializeConnection(block.data(), 0), os::DPERR_ALREADYINITIALIZED);

  // An address of the same size built for a provider other than TCP/IP is well formed but not
  // served, so it is refused as unavailable.
  const os::GUID other{1, 2, 3, {4}};
  std::vector<uint8_t> elsewhere(size);
  EXPECT_EQ(
      os::dplay_create_address(other, os::DPAID_INet, host, sizeof host, elsewhere.data(), &size),
      os::DP_OK);
  EXPECT_EQ(os::DirectPlay::create()->InitializeConnection(elsewhere.data(), 0),
            os::DPERR_UNAVAILABLE);
  // 64 bytes of 0xEE are not an address at all, which gives a different error from the unknown
  // provider above.
  std::vector<uint8_t> garbage(64, 0xEE);
  EXPECT_EQ(os::DirectPlay::create()->InitializeConnection(garbage.data(), 0),
            os::DPERR_INVALIDPARAMS);
  // A total size that claims more than an address may hold.
  block[20] = 0xFF;
  block[21] = 0xFF;
  EXPECT_EQ(os::DirectPlay::create()->InitializeConnection(block.data(), 0),
            os::DPERR_INVALIDPARAMS);
}

TEST(DirectPlayConnections, OfferTheTcpIpProviderWhoseAddressInitialises) {
  auto dp = os::DirectPlay::create();
  struct Offer {
    std::string name;
    std::vector<uint8_t> address;
  };
  std::vector<Offer> offers;
  // Called once for each offered connection. Each offer is collected through the context pointer
  // as its short name and a copy of its address bytes, and returning true asks for the next one.
  auto take = [](const os::GUID* provider, const void* address, uint32_t size,
                 const os::DPNAME* name, uint32_t, void* context) {
    EXPECT_TRUE(*provider == os::DPSPGUID_TCPIP);
    const auto* b = static_cast<const uint8_t*>(address);
    static_cast<std::vector<Offer>*>(context)->push_back({name->lpszShortNameA, {b, b + size}});
    return true;
  };
  EXPECT_EQ(dp->EnumConnections(nullptr, take, &offers, 0), os::DP_OK);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].name, "Internet TCP/IP Connection For DirectPlay");
  // The address the enumeration handed out is the one that must initialise, not only one built by
  // dplay_create_address.
  EXPECT_EQ(dp->InitializeConnection(offers[0].address.data(), 0), os::DP_OK);
}

TEST(DirectPlaySession, JoinedByNameItShowsThePlayersAlreadyThere) {
  auto host = host_session("Arena");
  const os::DPID ann = create_player(*host, "Ann");
  const os::DPID bob = create_player(*host, "Bob");

  auto peer = tcpip("127.0.0.1");
  const auto found = enumerate(*peer);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Arena");
  EXPECT_EQ(found[0].players, 2u);
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.guidInstance = found[0].instance;
  ASSERT_EQ(peer->Open(&d, os::DPOPEN_JOIN), os::DP_OK);
  // Opening again is refused once the object has joined.
  EXPECT_EQ(peer->Open(&d, os::DPOPEN_JOIN), os::DPERR_ALREADYINITIALIZED);
  // Only the hosting object reports a session port; a member that joined reports 0.
  EXPECT_EQ(host->session_port(), os::directplay_port());
  EXPECT_EQ(peer->session_port(), 0);

  // The third field of Listed tells whether the player belongs to the machine asked. Ann and Bob
  // are false on the peer here but true on the host below, and the reverse holds for Cid.
  EXPECT_THAT(players(*peer), ElementsAre(Listed{ann, "Ann", false}, Listed{bob, "Bob", false}));
  EXPECT_TRUE(quiet(*peer)) << "players already there are enumerated, not announced";

  const os::DPID cid = create_player(*peer, "Cid");
  EXPECT_NE(cid, 0u);
  // The host hears of a player made on the peer only as a system message carrying its id and name.
  EXPECT_EQ(system_message(*host), (System{os::DPSYS_CREATEPLAYERORGROUP, cid, "Cid"}));
  EXPECT_THAT(players(*host), ElementsAre(Listed{ann, "Ann", true}, Listed{bob, "Bob", true},
                                          Listed{cid, "Cid", false}));
  EXPECT_THAT(players(*peer), ElementsAre(Listed{ann, "Ann", false}, Listed{bob, "Bob", false},
                                          Listed{cid, "Cid", true}));
}

TEST(DirectPlaySession, EnumerationFindsTheSessionsAtTheAddressOnly) {
  auto host = host_session("Arena");
  const uint16_t port = os::directplay_port();

  // Nobody at the address: the refusal ends the search at once.
  os::set_directplay_port(static_cast<uint16_t>(port == 65535 ? port - 1 : port + 1));
  // The port above the host's, or the one below when the host's is 65535, has nobody listening on
  // it.
  auto nowhere = tcpip("127.0.0.1");
  // A search that ran to its limit would take a minute.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(enumerate(*nowhere, 60000), IsEmpty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.guidInstance = {1, 2, 3, {4}};
  EXPECT_EQ(nowhere->Open(&d, os::DPOPEN_JOIN), os::DPERR_NOSESSIONS);
  // Restored, so the objects made further down in this test look for the host at its own port
  // again.
  os::set_directplay_port(port);

  // Without a host named, the local network is asked, this machine included.
  auto anywhere = tcpip(nullptr);
  // With no host named, the search is given 3 seconds to find the session over the local network.
  const auto found = enumerate(*anywhere, 3000);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Arena");

  // An asynchronous search answers at once with what came in since the last call.
  auto polling = tcpip("127.0.0.1");
  // The first asynchronous call only starts the search, and what it returns is ignored. The loop
  // then polls every 10 ms, for up to 3000 rounds, until something comes in.
  enumerate(*polling, 0, os::DPENUMSESSIONS_ASYNC);
  std::vector<Found> later;
  for (int i = 0; i < 3000 && later.empty(); ++i) {  // half a minute at least: a hang
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    later = enumerate(*polling, 0, os::DPENUMSESSIONS_ASYNC);
  }
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].name, "Arena");

  // The object was never given a connection, so the search is refused before the callback could
  // run.
  EXPECT_EQ(os::DirectPlay::create()->EnumSessions(
                &d, 0, [](auto...) { return false; }, nullptr, 0),
            os::DPERR_UNINITIALIZED);
}

TEST(DirectPlaySession, MessagesReachEveryAddresseeButTheSender) {
  auto host = host_session("Arena");
  const os::DPID a = create_player(*host, "a");
  const os::DPID a2 = create_player(*host, "a2");
  auto peer = join_session("Arena");
  ASSERT_TRUE(peer);
  const os::DPID b = create_player(*peer, "b");
  ASSERT_EQ(system_message(*host), (System{os::DPSYS_CREATEPLAYERORGROUP, b, "b"}));

  // To all: one copy for each player of the host's machine.
  EXPECT_EQ(send(*peer, b, os::DPID_ALLPLAYERS, "hello"), os::DP_OK);
  // One copy arrives for each of the host's two players, a first and then a2, with the addressee
  // rewritten to each of them.
  EXPECT_EQ(seen(*host), (Seen{b, a, "hello"}));
  EXPECT_EQ(seen(*host), (Seen{b, a2, "hello"}));

  // Unguaranteed, small enough for a datagram, and larger ones that go by TCP all the same.
  const std::string big(5000, 'x');
  EXPECT_EQ(send(*host, a, b, "by datagram", false), os::DP_OK);
  EXPECT_EQ(seen(*peer), (Seen{a, b, "by datagram"}));
  // 5000 bytes, sent unguaranteed, must still arrive whole.
  EXPECT_EQ(send(*host, a, b, big, false), os::DP_OK);
  EXPECT_EQ(seen(*peer), (Seen{a, b, big}));

  // From the host to all: its other local player and the peer's, never the sender.
  EXPECT_EQ(send(*host, a, os::DPID_ALLPLAYERS, "all"), os::DP_OK);
  EXPECT_EQ(seen(*host), (Seen{a, a2, "all"}));
  EXPECT_EQ(seen(*peer), (Seen{a, b, "all"}));
  // After a2 and b have had their copies, nothing is left on the host, so a never got its own
  // broadcast.
  EXPECT_TRUE(quiet(*host));

  // A large guaranteed message and an empty one arrive whole.
  std::string large(300000, '\0');
  // The pattern i*7 wraps at each byte, so it includes zeros. A chunk that was dropped, doubled or
  // moved would change the content and not only the length.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  EXPECT_EQ(send(*peer, b, a2, large), os::DP_OK);
  // The empty message is sent after the large one and must come after it, as an empty message
  // rather than as nothing.
  EXPECT_EQ(send(*peer, b, a2, ""), os::DP_OK);
  EXPECT_EQ(seen(*host), (Seen{b, a2, large}));
  EXPECT_EQ(seen(*host), (Seen{b, a2, ""}));

  const struct {
    os::DPID from, to;
    uint32_t size;
    os::HRESULT result;
  } refused[] = {
      {a, b, 1, os::DPERR_INVALIDPLAYER},           // not a player of this machine
      {b, 0x7FFF0001, 1, os::DPERR_INVALIDPLAYER},  // nobody of that id
      {0, a, 1, os::DPERR_INVALIDPLAYER},
      {b, a, (1u << 20) + 1, os::DPERR_SENDTOOBIG},
  };
  // Sized for the largest case, so every r.size lies within the buffer, including the refused one
  // of 1048577 bytes.
  std::string bytes(refused[3].size, 'z');
  for (const auto& r : refused)
    EXPECT_EQ(peer->Send(r.from, r.to, os::DPSEND_GUARANTEED, bytes.data(), r.size), r.result)
        << r.from;
}

TEST(DirectPlaySession, ReceiveAsksForRoomAndKeepsTheMessage) {
  auto host = host_session("Arena");
  const os::DPID a = create_player(*host, "a");
  const os::DPID b = create_player(*host, "b");
  ASSERT_EQ(send(*host, a, b, "twelve bytes"), os::DP_OK);
  os::DPID from = 0, to = 0;
  char small[4];
  uint32_t size = sizeof small;
  // The 4-byte buffer is refused, and size is set to the 12 bytes the message needs. A null buffer
  // is refused the same way, and the message stays queued for the next call.
  EXPECT_EQ(host->Receive(&from, &to, 0, small, &size), os::DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(host->Receive(&from, &to, 0, nullptr, &size), os::DPERR_BUFFERTOOSMALL);
  char room[12];
  EXPECT_EQ(host->Receive(&from, &to, 0, room, &size), os::DP_OK);
  EXPECT_EQ(std::string(room, size), "twelve bytes");
  // Once the message has been taken, the queue is empty.
  EXPECT_EQ(host->Receive(&from, &to, 0, room, &size), os::DPERR_NOMESSAGES);
}

TEST(DirectPlaySession, TheHostRelaysBetweenTheOtherMachines) {
  auto host = host_session("Arena");
  const os::DPID h = create_player(*host, "h");
  auto one = join_session("Arena");
  auto two = join_session("Arena");
  ASSERT_TRUE(one && two);
  const os::DPID a = create_player(*one, "a");
  // Each member must hear of the other's player before sending to it; otherwise b would still be
  // unknown on one.
  ASSERT_EQ(system_message(*two), (System{os::DPSYS_CREATEPLAYERORGROUP, a, "a"}));
  const os::DPID b = create_player(*two, "b");
  ASSERT_EQ(system_message(*one), (System{os::DPSYS_CREATEPLAYERORGROUP, b, "b"}));

  EXPECT_EQ(send(*one, a, b, "through the host"), os::DP_OK);
  EXPECT_EQ(seen(*two), (Seen{a, b, "through the host"}));
  EXPECT_EQ(send(*one, a, os::DPID_ALLPLAYERS, "to all, unguaranteed", false), os::DP_OK);
  EXPECT_EQ(seen(*two), (Seen{a, b, "to all, unguaranteed"}));
  // Skips the host's announcements of a and b, so the first message left is the broadcast's copy
  // for h.
  auto first = next_message_except(*host, os::DPSYS_CREATEPLAYERORGROUP);
  ASSERT_TRUE(first);
  EXPECT_EQ((Seen{first->from, first->to, first->bytes}), (Seen{a, h, "to all, unguaranteed"}));
  // The guaranteed message from a to b alone goes from one to two through the host without
  // reaching the host's program.
  EXPECT_TRUE(quiet(*host)) << "the message to b alone passed the host by";
}

TEST(DirectPlaySession, AMachineThatLeavesTakesItsPlayersAlong) {
  auto host = host_session("Arena");
  auto one = join_session("Arena");
  auto two = join_session("Arena");
  ASSERT_TRUE(one && two);
  const os::DPID a = create_player(*one, "a");
  ASSERT_EQ(system_message(*host), (System{os::DPSYS_CREATEPLAYERORGROUP, a, "a"}));
  const os::DPID gone = create_player(*two, "gone");
  ASSERT_EQ(system_message(*host), (System{os::DPSYS_CREATEPLAYERORGROUP, gone, "gone"}));
  ASSERT_EQ(system_message(*two), (System{os::DPSYS_CREATEPLAYERORGROUP, a, "a"}));

  EXPECT_EQ(two->DestroyPlayer(gone), os::DP_OK);
  // A destroyed player can't be destroyed again, and a machine can't destroy a player that belongs
  // to another machine.
  EXPECT_EQ(two->DestroyPlayer(gone), os::DPERR_INVALIDPLAYER);
  EXPECT_EQ(two->DestroyPlayer(a), os::DPERR_INVALIDPLAYER) << "another machine's player";
  EXPECT_EQ(system_message(*host), (System{os::DPSYS_DESTROYPLAYERORGROUP, gone, "gone"}));

  // Closing one makes the host and two announce a's removal. That leaves the host with no players,
  // since gone was already destroyed.
  EXPECT_EQ(one->Close(), os::DP_OK);
  EXPECT_EQ(system_message(*host), (System{os::DPSYS_DESTROYPLAYERORGROUP, a, "a"}));
  EXPECT_EQ(system_message(*two), (System{os::DPSYS_DESTROYPLAYERORGROUP, a, "a"}));
  EXPECT_THAT(players(*host), IsEmpty());
}

TEST(DirectPlaySession, TheLowestMachineLeftBecomesHostWhenTheHostLeaves) {
  auto host = host_session("Arena");
  const os::DPID h = create_player(*host, "h");
  auto one = join_session("Arena");
  auto two = join_session("Arena");
  ASSERT_TRUE(one && two);
  const os::DPID a = create_player(*one, "a");
  const os::DPID b = create_player(*two, "b");
  ASSERT_EQ(system_message(*one), (System{os::DPSYS_CREATEPLAYERORGROUP, b, "b"}));
  ASSERT_EQ(system_message(*two), (System{os::DPSYS_CREATEPLAYERORGROUP, a, "a"}));

  EXPECT_EQ(host->Close(), os::DP_OK);
  // one joined first, so after the host's player is removed it gets DPSYS_HOST and now has a
  // session port. two gets only the removal.
  EXPECT_EQ(system_message(*one), (System{os::DPSYS_DESTROYPLAYERORGROUP, h, "h"}));
  EXPECT_EQ(system_message(*one), (System{os::DPSYS_HOST, 0, ""}));
  EXPECT_EQ(system_message(*two), (System{os::DPSYS_DESTROYPLAYERORGROUP, h, "h"}));
  EXPECT_NE(one->session_port(), 0);

  // The session goes on through its new host, both ways, by TCP and by datagram.
  bool relinked = false;
  // two may still be linking to the new host, so failed sends are ignored. Each round waits up to
  // 10 ms, 300 rounds at most.
  for (int i = 0; i < 300 && !relinked; ++i) {
    send(*two, b, a, "after the move");
    relinked = next_message(*one, 10).has_value();
  }
  ASSERT_TRUE(relinked) << "the other machine never linked up to the new host";
  // Drains any further copies of "after the move" that the retries left behind.
  while (next_message(*one, 100)) {
  }
  EXPECT_EQ(send(*one, a, b, "from the new host", false), os::DP_OK);
  EXPECT_EQ(seen(*two), (Seen{a, b, "from the new host"}));
  EXPECT_TRUE(quiet(*two)) << "no host message on a machine that did not become host";

  EXPECT_EQ(two->Close(), os::DP_OK);
  EXPECT_EQ(system_message(*one), (System{os::DPSYS_DESTROYPLAYERORGROUP, b, "b"}));
}

TEST(DirectPlaySession, WithoutHostMigrationTheSessionIsLostWithItsHost) {
  // Hosted with DPSESSION_KEEPALIVE as its only flag. When the host closes, the peer is told
  // DPSYS_SESSIONLOST, and its calls after that fail with DPERR_CONNECTIONLOST instead of the
  // session moving.
  auto host = host_session("Arena", os::DPSESSION_KEEPALIVE);
  create_player(*host, "h");
  auto peer = join_session("Arena");
  ASSERT_TRUE(peer);
  const os::DPID p = create_player(*peer, "p");
  EXPECT_EQ(host->Close(), os::DP_OK);
  EXPECT_EQ(system_message(*peer), (System{os::DPSYS_SESSIONLOST, 0, ""}));
  EXPECT_EQ(send(*peer, p, os::DPID_ALLPLAYERS, "anyone?"), os::DPERR_CONNECTIONLOST);
  os::DPID id;
  EXPECT_EQ(peer->CreatePlayer(&id, nullptr, nullptr, nullptr, 0, 0), os::DPERR_CONNECTIONLOST);
}

TEST(DirectPlaySession, ClosedObjectsRefuseTheSessionCalls) {
  auto dp = tcpip(nullptr);
  os::DPID id;
  // An object that has a connection but no open session refuses player and message calls. Close
  // still succeeds on it.
  EXPECT_EQ(dp->CreatePlayer(&id, nullptr, nullptr, nullptr, 0, 0), os::DPERR_UNINITIALIZED);
  EXPECT_EQ(dp->Send(1, 0, 0, "x", 1), os::DPERR_UNINITIALIZED);
  EXPECT_EQ(dp->EnumPlayers(
                nullptr, [](auto...) { return true; }, nullptr, 0),
            os::DPERR_UNINITIALIZED);
  EXPECT_EQ(dp->Close(), os::DP_OK);
  os::DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.lpszSessionNameA = "Again";
  os::set_directplay_port(0);
  ASSERT_EQ(dp->Open(&d, os::DPOPEN_CREATE), os::DP_OK);
  EXPECT_EQ(dp->Close(), os::DP_OK);
  // The same object can create a session again after closing one.
  EXPECT_EQ(dp->Open(&d, os::DPOPEN_CREATE), os::DP_OK) << "a closed object opens again";
  // A short name of 1025 characters is refused, and no player is made.
  const std::string tooLong(1025, 'n');
  const os::DPNAME name{sizeof name, 0, tooLong.c_str(), nullptr};
  EXPECT_EQ(dp->CreatePlayer(&id, &name, nullptr, nullptr, 0, 0), os::DPERR_INVALIDPARAMS);
}

}  // namespace
