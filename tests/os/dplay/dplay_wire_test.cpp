// The DirectPlay layer's protocol: what the encoder writes decodes to the same thing, and nothing
// else decodes: no cut-off body, no bytes left over, no length or count beyond the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/dplay/dplay_wire.h"

using namespace os::dpwire;

namespace {

// Drops the four-byte length prefix that frame_length reads, leaving the body that decode_frame
// takes.
std::vector<uint8_t> body_of(const std::vector<uint8_t>& frame) {
  return {frame.begin() + 4, frame.end()};
}

// Ids carry 2 in the upper 16 bits and i + 1 in the lower, so the first is 0x20001 and none has a
// zero lower half; nameLength sets how many 'p' make each name.
std::vector<Player> some_players(size_t n, size_t nameLength = 3) {
  std::vector<Player> v;
  for (size_t i = 0; i < n; ++i)
    v.push_back({(2u << 16) | static_cast<uint32_t>(i + 1), std::string(nameLength, 'p')});
  return v;
}

// Every field is set away from its default so that a round trip checks each one; machine 3 and
// host 1 differ because a welcome whose host equals its machine is refused further down.
Welcome welcome(std::vector<Player> players = some_players(2)) {
  Welcome w;
  w.machine = 3;
  w.host = 1;
  w.session.instance = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  w.session.flags = 0xA04C;
  w.session.user[3] = 0xDEADBEEF;
  w.session.name = "Arena";
  w.machines = {{1, 0, 47624, 47624, Proof{1, 2, 3, 4, 5, 6, 7, 8}},
                {3, 0x7F000001, 5000, 5001, Proof{42}}};
  w.players = std::move(players);
  w.exchange = Key{9, 9};
  return w;
}

// Built once and shared by the tests; Join appears both bare and with players, proof and
// signature, and Data both with a payload holding 0 and 0xFF bytes and empty.
const std::vector<Frame>& all_frames() {
  static const std::vector<Frame> frames = {
      Join{{9, 8, 7, {6}}, 0, 4000, 4001, Key{77}, {}},
      Join{{9, 8, 7, {6}}, 5, 4000, 4001, Key{77, 1}, some_players(3), Proof{5}, Signature{6, 7}},
      welcome(),
      Refuse{os::DPERR_NOSESSIONS},
      MachineAdd{{7, 0xC0000202, 1, 2, Proof{3}}},
      MachineDel{7},
      PlayerAdd{{(7u << 16) | 1, "Ann"}},
      PlayerDel{(7u << 16) | 1},
      Data{(7u << 16) | 1, 0, {'h', 'e', 'l', 'l', 'o', 0, 0xFF}},
      Data{(7u << 16) | 1, 5, {}},
      Knock{},
      Challenge{Nonce{1, 2, 3}},
  };
  return frames;
}

// Re-encoding what was decoded must give back the very bytes, so a field the decoder drops or
// alters shows as a byte difference; frame_length must also report exactly the body size.
TEST(DirectPlayWire, EveryFrameDecodesToWhatWasEncoded) {
  for (const Frame& f : all_frames()) {
    const auto bytes = encode_frame(f);
    ASSERT_EQ(frame_length(bytes), bytes.size() - 4);
    const auto decoded = decode_frame(body_of(bytes));
    ASSERT_TRUE(decoded) << "type " << f.index();
    EXPECT_EQ(decoded->index(), f.index());
    EXPECT_EQ(encode_frame(*decoded), bytes) << "type " << f.index();
  }
}

TEST(DirectPlayWire, CutOffOrOverlongFramesAreRefused) {
  for (const Frame& f : all_frames()) {
    const auto body = body_of(encode_frame(f));
    // A message's bytes run to the end of its frame: only its header can be cut short.
    const size_t fixed = std::holds_alternative<Data>(f) ? 9 : body.size();
    // Every prefix shorter than the fixed part, the empty one included, must decode to nothing.
    for (size_t n = 0; n < fixed; ++n)
      EXPECT_FALSE(decode_frame({body.data(), n})) << "type " << f.index() << " cut to " << n;
    auto longer = body;
    longer.push_back(0);
    // A Data frame is left out here because an extra byte just becomes the last byte of its
    // message.
    if (!std::holds_alternative<Data>(f)) {
      EXPECT_FALSE(decode_frame(longer)) << "type " << f.index();
    }
  }
}

// refused is true when the decoder rejects what the encoder wrote; each limit is tried at its
// edge, so kMaxPlayers players pass and one more is refused, and likewise for kMaxName.
TEST(DirectPlayWire, ValuesOutsideTheLimitsAreRefused) {
  auto refused = [](const Frame& f) { return !decode_frame(body_of(encode_frame(f))); };
  EXPECT_FALSE(refused(welcome(some_players(kMaxPlayers))));
  EXPECT_TRUE(refused(welcome(some_players(kMaxPlayers + 1))));
  EXPECT_FALSE(refused(PlayerAdd{{(7u << 16) | 1, std::string(kMaxName, 'n')}}));
  EXPECT_TRUE(refused(PlayerAdd{{(7u << 16) | 1, std::string(kMaxName + 1, 'n')}}));
  EXPECT_TRUE(refused(PlayerAdd{{(7u << 16) | 1, std::string("na\0me", 5)}}))
      << "names travel as C strings";
  // Neither an id of zero nor one whose upper 16 bits are zero, like 5, is accepted as a player.
  EXPECT_TRUE(refused(PlayerAdd{{0, "zero"}}));
  EXPECT_TRUE(refused(PlayerAdd{{5, "no machine"}}));
  EXPECT_TRUE(refused(PlayerDel{0}));
  EXPECT_TRUE(refused(MachineDel{0}));
  EXPECT_TRUE(refused(MachineAdd{{0x8000, 1, 2, 3, {}}}));
  EXPECT_TRUE(refused(Refuse{0}));
  EXPECT_TRUE(refused(Data{0, 1, {}}));
  EXPECT_TRUE(refused(Join{{}, 0x8000, 1, 2, {}, {}}));
  Welcome self = welcome();
  self.host = self.machine;
  EXPECT_TRUE(refused(self));
  Welcome many = welcome();
  many.machines.resize(kMaxMachines + 1, {9, 0, 0, 0, {}});
  EXPECT_TRUE(refused(many));
  // An unknown type byte alone and an empty body both decode to nothing.
  std::vector<uint8_t> unknown = {0x7F};
  EXPECT_FALSE(decode_frame(unknown));
  EXPECT_FALSE(decode_frame({}));
}

// std::nullopt means fewer than four bytes have arrived; 0 stands for a length past the limit as
// well as for a real zero.
TEST(DirectPlayWire, FrameLengthsAreBounded) {
  const struct {
    std::vector<uint8_t> stream;
    std::optional<uint32_t> length;
  } cases[] = {
      {{}, std::nullopt},
      {{1, 0, 0}, std::nullopt},
      {{0, 0, 0, 0}, 0u},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0u},
      {{0x00, 0x00, 0x20, 0x00}, static_cast<uint32_t>(kMaxFrame)},
      {{0x01, 0x00, 0x20, 0x00}, 0u},
      {{5, 0, 0, 0, 9}, 5u},
  };
  // The prefix is read little-endian and bytes after it are ignored: {0, 0, 0x20, 0} is 0x200000,
  // exactly kMaxFrame, while {1, 0, 0x20, 0}, one more, gives 0, as does 0xFFFFFFFF.
  for (const auto& c : cases) EXPECT_EQ(frame_length(c.stream), c.length) << c.stream.size();
}

// Datagram's payload is exactly kMaxUdpData bytes, the largest that still decodes, since one byte
// more is refused below.
TEST(DirectPlayWire, DatagramsCarryTheirMagicVersionAndBoundedBytes) {
  Session s;
  s.name = "Arena";
  const std::vector<Packet> packets = {
      EnumRequest{{1, 2, 3, {4}}, 99},
      EnumReply{99, 47624, s},
      Datagram{2, (2u << 16) | 1, 0, std::vector<uint8_t>(kMaxUdpData, 'u'), Tag{0xFE, 0xED}},
  };
  for (const Packet& p : packets) {
    const auto bytes = encode_packet(p);
    const auto decoded = decode_packet(bytes);
    ASSERT_TRUE(decoded) << p.index();
    EXPECT_EQ(encode_packet(*decoded), bytes);
    // As with Data, a datagram's bytes run to its end, so only its first 40 bytes are cut one
    // length at a time.
    const size_t fixed = std::holds_alternative<Datagram>(p) ? 40 : bytes.size();
    for (size_t n = 0; n < fixed; ++n) EXPECT_FALSE(decode_packet({bytes.data(), n})) << n;
    for (size_t at : {size_t{0}, size_t{4}}) {
      auto broken = bytes;
      broken[at] ^= 0x40;  // the magic, the version
      EXPECT_FALSE(decode_packet(broken));
    }
  }
  EXPECT_FALSE(decode_packet(
      encode_packet(Datagram{2, (2u << 16) | 1, 0, std::vector<uint8_t>(kMaxUdpData + 1), {}})));
  EXPECT_FALSE(decode_packet(encode_packet(EnumReply{99, 0, s})))
      << "a reply names the port to link to";
  // A datagram from machine 0 is refused.
  EXPECT_FALSE(decode_packet(encode_packet(Datagram{0, (2u << 16) | 1, 0, {}, {}})));
}

// A request must be exactly kEnumRequestSize bytes and no reply may be larger, so answering a
// search never sends back more than it took.
TEST(DirectPlayWire, AnEnumerationRequestIsAsLargeAsAnyReply) {
  Session s;
  s.name = std::string(kMaxName, 'n');
  const auto request = encode_packet(EnumRequest{{1, 2, 3, {4}}, 99});
  EXPECT_EQ(request.size(), kEnumRequestSize);
  EXPECT_LE(encode_packet(EnumReply{99, 47624, s}).size(), request.size());
  const std::vector<uint8_t> shorter(request.begin(), request.end() - 1);
  auto longer = request;
  longer.push_back(0);
  auto filled = request;
  // Changing only the final byte to 1 makes the request refused, so that byte must stay zero.
  filled.back() = 1;
  const std::vector<uint8_t>* wrong[] = {&shorter, &longer, &filled};
  for (const auto* bytes : wrong) EXPECT_FALSE(decode_packet(*bytes));
}

// Each change below alters one field on its own, the tag's last byte included, and each must make
// the tag fail under the same key.
TEST(DirectPlayWire, ADatagramsTagProvesEveryFieldUnderItsKey) {
  const Key key = new_key(), other = new_key();
  EXPECT_NE(key, other);
  Datagram d{3, (3u << 16) | 1, (1u << 16) | 2, {'h', 'i'}, {}};
  seal(d, key);
  EXPECT_TRUE(authentic(d, key));
  EXPECT_FALSE(authentic(d, other));
  const auto decoded = decode_packet(encode_packet(d));
  ASSERT_TRUE(decoded);
  // The tag also survives an encode and decode, so the wire form keeps every field it covers.
  EXPECT_TRUE(authentic(std::get<Datagram>(*decoded), key));
  const std::vector<void (*)(Datagram&)> changes = {
      [](Datagram& x) { x.machine = 4; },
      [](Datagram& x) { x.from ^= 1; },
      [](Datagram& x) { x.to = 0; },
      [](Datagram& x) { x.bytes[1] = 'o'; },
      [](Datagram& x) { x.bytes.push_back(0); },
      [](Datagram& x) { x.tag[15] ^= 1; },
      [](Datagram& x) { x.seq = 1; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    Datagram changed = d;
    changes[i](changed);
    EXPECT_FALSE(authentic(changed, key)) << "change " << i;
  }
}

// The machine's sending key is the host's receiving key and the reverse, and the two directions
// differ, so a datagram sealed one way does not check out the other way.
TEST(DirectPlayWire, TheKeysAgreedNeverTravelAndARejoinIsSignedByItsMachine) {
  const KeyPair machine = new_exchange(), host = new_exchange();
  const auto m = machine_keys(machine, host.pub);
  const auto h = host_keys(host, machine.pub);
  ASSERT_TRUE(m && h);
  EXPECT_EQ(m->send, h->receive);
  EXPECT_EQ(m->receive, h->send);
  EXPECT_NE(m->send, m->receive);
  EXPECT_FALSE(machine_keys(machine, Key{})) << "a half that makes no key";
  EXPECT_FALSE(host_keys(host, Key{}));

  const Identity identity = new_identity();
  const Nonce challenge = new_nonce();
  const Proof next = new_identity().pub;
  Join j{{1, 2, 3, {4}}, 7, 1, 2, machine.pub, some_players(2)};
  sign(j, challenge, next, identity);
  Welcome w = welcome();
  w.exchange = host.pub;
  // What one who sees the traffic reads: the join and the welcome, and no key in them.
  std::vector<uint8_t> seen = encode_frame(j);
  const auto welcomed = encode_frame(w);
  seen.insert(seen.end(), welcomed.begin(), welcomed.end());
  // Neither the agreed keys nor either secret appears as a run of bytes anywhere in the join and
  // welcome as encoded.
  for (const Key& k : {m->send, m->receive, machine.secret, host.secret})
    EXPECT_EQ(std::search(seen.begin(), seen.end(), k.begin(), k.end()), seen.end());

  // The signature holds only for this link's challenge and the next host's proof, and it survives
  // an encode and decode.
  EXPECT_TRUE(is_signed(j, challenge, next));
  EXPECT_TRUE(is_signed(std::get<Join>(*decode_frame(body_of(encode_frame(j)))), challenge, next));
  EXPECT_FALSE(is_signed(j, new_nonce(), next)) << "another link's challenge";
  EXPECT_FALSE(is_signed(j, challenge, new_identity().pub)) << "for another host";
  const std::vector<void (*)(Join&)> changes = {
      [](Join& x) { x.machine = 8; },
      [](Join& x) { x.instance.Data1 ^= 1; },
      [](Join& x) { x.exchange[0] ^= 1; },
      [](Join& x) { x.identity = new_identity().pub; },
      [](Join& x) { x.signature[63] ^= 1; },
      [](Join& x) { x.tcpPort ^= 1; },
      [](Join& x) { x.udpPort ^= 1; },
      [](Join& x) {
        x.players.push_back({x.players[0].id + 100, "ghost"});
      },
      [](Join& x) { x.players.pop_back(); },
      [](Join& x) { x.players[0].name += "!"; },
  };
  // Each change touches one signed field, from the machine number to a player's name, and each
  // must break the signature.
  for (size_t i = 0; i < changes.size(); ++i) {
    Join changed = j;
    changes[i](changed);
    EXPECT_FALSE(is_signed(changed, challenge, next)) << "change " << i;
  }
}

}  // namespace

namespace {

// After taking kSize, 1 is still inside the window and 0 is not, so the window reaches kSize - 1
// numbers behind the highest taken.
TEST(DirectPlayWire, TheReplayWindowTakesEachNumberOnceAndNothingTooOld) {
  using os::dpwire::ReplayWindow;
  constexpr uint64_t kSize = ReplayWindow::kSize;
  const struct {
    const char* what;
    std::vector<uint64_t> before;
    uint64_t seq;
    bool taken;
  } cases[] = {
      {"the first", {}, 0, true},
      {"a copy of the last", {0, 1, 2}, 2, false},
      {"a copy of an earlier one", {0, 1, 2}, 0, false},
      {"a late one not seen yet", {0, 2}, 1, true},
      {"a jump ahead", {0}, 1000000, true},
      {"the oldest the window holds", {kSize}, 1, true},
      {"one behind the window", {kSize}, 0, false},
      {"a copy after a jump", {5, kSize + 5}, 5, false},
      {"the last number, never sent", {}, os::dpwire::kLastSeq, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh window.
    ReplayWindow w;
    // The earlier numbers must themselves be taken, or the case would not test what it names.
    for (uint64_t seq : c.before) ASSERT_TRUE(w.take(seq));
    EXPECT_EQ(w.take(c.seq), c.taken);
  }
}

}  // namespace
