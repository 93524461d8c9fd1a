/*
 * Encodes and decodes the session's wire formats: TCP frames with a length prefix, and UDP packets
 * that start with a magic, a version and a type byte. Writer appends little-endian fields to a
 * byte vector. Reader consumes them behind a failure flag that sticks, and finished() accepts a
 * parse only when every byte was used and the type's checks hold. For both frames and packets, the
 * type byte is the variant's index plus one. The file also wraps libsodium for key making, key
 * agreement, join signatures bound to a challenge, keyed-hash tags on datagrams, and a sliding
 * replay window over datagram sequence numbers.
 */
#include "os/dplay/dplay_wire.h"

#include <sodium.h>

#include <cstring>

namespace os::dpwire {
namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'D', 'P'};
constexpr char kJoinContext[] = "KVDP rejoin";
// The fields an enum request really carries: the 6-byte packet head, a 16-byte GUID and a 4-byte
// nonce. The rest up to kEnumRequestSize is zero padding, which decode_packet checks.
constexpr size_t kEnumRequestFields = 6 + 16 + 4;

bool sodium_ready() {
  // The static is set on the first call only; sodium_init returns 0 on success and 1 when already
  // done, so ">= 0" counts both as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Every field is written little-endian whatever the host order, and names are a 16-bit length
// followed by the bytes, with no terminator.
class Writer {
 public:
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) { little(v, 2); }
  void u32(uint32_t v) { little(v, 4); }
  void u64(uint64_t v) { little(v, 8); }
  void guid(const GUID& g) {
    u32(g.Data1);
    u16(g.Data2);
    u16(g.Data3);
    bytes(g.Data4, 8);
  }
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void name(const std::string& s) {
    u16(static_cast<uint16_t>(s.size()));
    bytes(s.data(), s.size());
  }
  void player(const Player& p) {
    u32(p.id);
    name(p.name);
  }
  void machine(const Machine& m) {
    u16(m.number);
    u32(m.ip);
    u16(m.tcpPort);
    u16(m.udpPort);
    bytes(m.proof.data(), m.proof.size());
  }
  void session(const Session& s) {
    guid(s.instance);
    guid(s.application);
    u32(s.flags);
    u32(s.maxPlayers);
    u32(s.currentPlayers);
    // Each user value goes out as four bytes, in array order, matching Reader::session.
    for (uint32_t u : s.user) u32(u);
    name(s.name);
  }
  std::vector<uint8_t> out;

 private:
  // Byte i holds bits 8i to 8i+7, so u16(0x1234) pushes 0x34 and then 0x12.
  void little(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

// Every read checks the bytes left; once one fails, all later ones fail too.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}

  bool ok() const { return ok_; }
  bool done() const { return ok_ && pos_ == in_.size(); }
  // Once the reader has failed this reports nothing left, so callers need not test ok() first.
  size_t left() const { return ok_ ? in_.size() - pos_ : 0; }

  uint8_t u8() { return static_cast<uint8_t>(little(1)); }
  uint16_t u16() { return static_cast<uint16_t>(little(2)); }
  uint32_t u32() { return static_cast<uint32_t>(little(4)); }
  uint64_t u64() { return little(8); }
  GUID guid() {
    GUID g{};
    g.Data1 = u32();
    g.Data2 = u16();
    g.Data3 = u16();
    // Data4 is copied only if the 8 bytes are there; otherwise the reader has failed and the GUID
    // is partly zero.
    if (take(8)) std::memcpy(g.Data4, in_.data() + pos_ - 8, 8);
    return g;
  }
  // Takes everything but the last keep bytes, so a datagram's payload can be read while its
  // trailing tag is left for fixed<16>(). It fails if fewer than keep bytes remain.
  std::vector<uint8_t> rest(size_t keep = 0) {
    // The comma operator marks the failure and then returns an empty vector.
    if (!ok_ || in_.size() - pos_ < keep) return fail(), std::vector<uint8_t>();
    const size_t end = in_.size() - keep;
    std::vector<uint8_t> r(in_.begin() + static_cast<std::ptrdiff_t>(pos_),
                           in_.begin() + static_cast<std::ptrdiff_t>(end));
    pos_ = end;
    return r;
  }
  template <size_t N>
  std::array<uint8_t, N> fixed() {
    std::array<uint8_t, N> a{};
    if (take(N)) std::memcpy(a.data(), in_.data() + pos_ - N, N);
    return a;
  }
  // Bytes that must all be zero.
  void padding(size_t n) {
    // The bytes are consumed before they are checked, so a non-zero byte fails the read but still
    // counts as taken.
    if (!take(n)) return;
    for (size_t i = pos_ - n; i < pos_; ++i)
      if (in_[i] != 0) fail();
  }
  // A name: bounded, and without NUL bytes, since names travel on as C strings.
  std::string name() {
    const uint16_t n = u16();
    // An oversized length fails before any bytes are consumed, and a short input fails inside
    // take.
    if (n > kMaxName || !take(n)) return fail(), std::string();
    std::string s(reinterpret_cast<const char*>(in_.data() + pos_ - n), n);
    if (s.find('\0') != std::string::npos) fail();
    return s;
  }
  Player player() {
    Player p;
    p.id = u32();
    p.name = name();
    // A player whose id is 0, or whose id has an owner of 0, is refused, since every player must
    // belong to a numbered machine.
    if (p.id == 0 || owner_of(p.id) == 0) fail();
    return p;
  }
  std::vector<Player> players() {
    const uint16_t n = u16();
    // The count is checked before the loop, so a large count fails without allocating. The loop
    // also stops at the first bad player.
    if (n > kMaxPlayers) return fail(), std::vector<Player>();
    std::vector<Player> v;
    for (uint16_t i = 0; i < n && ok_; ++i) v.push_back(player());
    return v;
  }
  Machine machine() {
    Machine m;
    m.number = u16();
    m.ip = u32();
    m.tcpPort = u16();
    m.udpPort = u16();
    m.proof = fixed<32>();
    // Machine numbers must lie from 1 to kMaxMachineNumber; other checks use 0 to mean no machine.
    if (m.number == 0 || m.number > kMaxMachineNumber) fail();
    return m;
  }
  std::vector<Machine> machines() {
    const uint16_t n = u16();
    if (n > kMaxMachines) return fail(), std::vector<Machine>();
    std::vector<Machine> v;
    for (uint16_t i = 0; i < n && ok_; ++i) v.push_back(machine());
    return v;
  }
  Session session() {
    Session s;
    s.instance = guid();
    s.application = guid();
    s.flags = u32();
    s.maxPlayers = u32();
    s.currentPlayers = u32();
    for (uint32_t& u : s.user) u = u32();
    s.name = name();
    return s;
  }
  void fail() { ok_ = false; }

 private:
  bool take(size_t n) {
    // pos_ never passes in_.size(), so the subtraction cannot wrap. Assigning false to ok_ both
    // records the failure and returns false.
    if (!ok_ || in_.size() - pos_ < n) return ok_ = false;
    pos_ += n;
    return true;
  }
  uint64_t little(int n) {
    if (!take(static_cast<size_t>(n))) return 0;
    uint64_t v = 0;
    // The n bytes just taken sit at pos_ - n, and the lowest address holds the least significant
    // byte.
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(in_[pos_ - n + i]) << (8 * i);
    return v;
  }
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

template <typename T>
std::optional<T> finished(Reader& r, T value, bool valid = true) {
  // done() requires both success and that all input was used, so trailing bytes reject a frame or
  // packet just as a short one does.
  if (!r.done() || !valid) return std::nullopt;
  return value;
}

// One overload per Frame alternative. The field order must match read_frame's case for the same
// type, since nothing else delimits the fields.
struct FrameWriter {
  Writer& w;
  void operator()(const Join& j) const {
    w.guid(j.instance);
    w.u16(j.machine);
    w.u16(j.tcpPort);
    w.u16(j.udpPort);
    w.bytes(j.exchange.data(), j.exchange.size());
    w.bytes(j.identity.data(), j.identity.size());
    w.bytes(j.signature.data(), j.signature.size());
    w.u16(static_cast<uint16_t>(j.players.size()));
    for (const Player& p : j.players) w.player(p);
  }
  void operator()(const Welcome& m) const {
    w.u16(m.machine);
    w.u16(m.host);
    w.session(m.session);
    w.u16(static_cast<uint16_t>(m.machines.size()));
    for (const Machine& x : m.machines) w.machine(x);
    w.u16(static_cast<uint16_t>(m.players.size()));
    for (const Player& p : m.players) w.player(p);
    w.bytes(m.exchange.data(), m.exchange.size());
  }
  void operator()(const Refuse& m) const { w.u32(static_cast<uint32_t>(m.result)); }
  void operator()(const MachineAdd& m) const { w.machine(m.machine); }
  void operator()(const MachineDel& m) const { w.u16(m.number); }
  void operator()(const PlayerAdd& m) const { w.player(m.player); }
  void operator()(const PlayerDel& m) const { w.u32(m.id); }
  void operator()(const Data& m) const {
    w.u32(m.from);
    w.u32(m.to);
    w.bytes(m.bytes.data(), m.bytes.size());
  }
  void operator()(const Knock&) const {}
  void operator()(const Challenge& m) const { w.bytes(m.nonce.data(), m.nonce.size()); }
};

// Case numbers are the variant index plus one that encode_frame writes, so they must follow the
// order of Frame's alternatives.
std::optional<Frame> read_frame(uint8_t type, Reader& r) {
  switch (type) {
    case 1: {
      Join j;
      j.instance = r.guid();
      j.machine = r.u16();
      j.tcpPort = r.u16();
      j.udpPort = r.u16();
      j.exchange = r.fixed<32>();
      j.identity = r.fixed<32>();
      j.signature = r.fixed<64>();
      j.players = r.players();
      // A join may give machine 0, unlike the welcome's numbers; only the upper bound is checked
      // here.
      return finished<Frame>(r, j, j.machine <= kMaxMachineNumber);
    }
    case 2: {
      Welcome m;
      m.machine = r.u16();
      m.host = r.u16();
      m.session = r.session();
      m.machines = r.machines();
      m.players = r.players();
      m.exchange = r.fixed<32>();
      // A welcome must name two different machines, this one and the host, each in range.
      const bool valid = m.machine != 0 && m.host != 0 && m.machine != m.host &&
                         m.machine <= kMaxMachineNumber && m.host <= kMaxMachineNumber;
      return finished<Frame>(r, m, valid);
    }
    case 3: {
      Refuse m{static_cast<HRESULT>(r.u32())};
      // A refusal counts only when its result is a failure code.
      return finished<Frame>(r, m, hr_failed(m.result));
    }
    case 4: return finished<Frame>(r, MachineAdd{r.machine()});
    case 5: {
      MachineDel m{r.u16()};
      return finished<Frame>(r, m, m.number != 0);
    }
    case 6: return finished<Frame>(r, PlayerAdd{r.player()});
    case 7: {
      PlayerDel m{r.u32()};
      return finished<Frame>(r, m, m.id != 0);
    }
    case 8: {
      Data m;
      m.from = r.u32();
      m.to = r.u32();
      m.bytes = r.rest();
      // rest() takes all remaining bytes as payload, so the size limit is checked after reading.
      return finished<Frame>(r, m, m.from != 0 && m.bytes.size() <= kMaxData);
    }
    case 9: return finished<Frame>(r, Knock{});
    case 10: return finished<Frame>(r, Challenge{r.fixed<32>()});
    default: return std::nullopt;
  }
}

}  // namespace

std::vector<uint8_t> encode_frame(const Frame& frame) {
  Writer w;
  // A placeholder for the length, patched after the body is written.
  w.u32(0);
  w.u8(static_cast<uint8_t>(frame.index() + 1));
  std::visit(FrameWriter{w}, frame);
  // The length counts the type byte and fields but not the prefix itself: a Knock is 5 bytes with
  // a length of 1.
  const uint32_t body = static_cast<uint32_t>(w.out.size() - 4);
  for (int i = 0; i < 4; ++i) w.out[i] = static_cast<uint8_t>(body >> (8 * i));
  return std::move(w.out);
}

std::optional<uint32_t> frame_length(std::span<const uint8_t> stream) {
  Reader r(stream);
  const uint32_t n = r.u32();
  if (!r.ok()) return std::nullopt;
  // nullopt means fewer than 4 bytes have arrived yet; 0 marks a length of zero or one above
  // kMaxFrame, which the caller must treat as bad.
  return n == 0 || n > kMaxFrame ? 0 : n;
}

std::optional<Frame> decode_frame(std::span<const uint8_t> body) {
  // The body is the type byte followed by the fields; the length prefix has already been removed.
  if (body.empty() || body.size() > kMaxFrame) return std::nullopt;
  Reader r(body.subspan(1));
  return read_frame(body[0], r);
}

namespace {

// The head is 6 bytes: magic, version, and the variant index plus one. decode_packet expects the
// same layout.
Writer packet_head(size_t type) {
  Writer w;
  w.bytes(kMagic, 4);
  w.u8(kVersion);
  w.u8(static_cast<uint8_t>(type + 1));
  return w;
}

// A datagram's bytes up to its tag: what the tag proves.
std::vector<uint8_t> tagged_part(const Datagram& d) {
  // Type 2 gives the type byte 3, the one decode_packet reads as a datagram, so the tag covers the
  // head as well as every field.
  Writer w = packet_head(2);
  w.u16(d.machine);
  w.u64(d.seq);
  w.u32(d.from);
  w.u32(d.to);
  w.bytes(d.bytes.data(), d.bytes.size());
  return std::move(w.out);
}

Tag tag_of(const Datagram& d, const Key& key) {
  Tag t{};
  const std::vector<uint8_t> bytes = tagged_part(d);
  // The tag is a keyed BLAKE2b hash of the tagged part, as long as Tag.
  if (!sodium_ready() || crypto_generichash(t.data(), t.size(), bytes.data(), bytes.size(),
                                            key.data(), key.size()) != 0)
    randombytes_buf(t.data(), t.size());  // a tag that proves nothing
  return t;
}

}  // namespace

Key new_key() {
  Key k{};
  if (sodium_ready()) randombytes_buf(k.data(), k.size());
  return k;
}

KeyPair new_exchange() {
  KeyPair p;
  // If libsodium cannot make a pair, both halves come from new_key instead of crypto_kx_keypair.
  if (!sodium_ready() || crypto_kx_keypair(p.pub.data(), p.secret.data()) != 0)
    p = {new_key(), new_key()};
  return p;
}

Identity new_identity() {
  Identity id;
  if (!sodium_ready() || crypto_sign_keypair(id.pub.data(), id.secret.data()) != 0)
    id = {new_key(), {}};
  return id;
}

namespace {

using Derive = int (*)(unsigned char* receive, unsigned char* send, const unsigned char* pub,
                       const unsigned char* secret, const unsigned char* farHalf);

// The machine derives with the client function and the host with the server one, so the machine's
// send key equals the host's receive key and the other way round.
std::optional<SessionKeys> agree(Derive derive, const KeyPair& own, const Key& farHalf) {
  SessionKeys k;
  if (!sodium_ready() || derive(k.receive.data(), k.send.data(), own.pub.data(), own.secret.data(),
                                farHalf.data()) != 0)
    return std::nullopt;
  return k;
}

}  // namespace

std::optional<SessionKeys> machine_keys(const KeyPair& machine, const Key& hostHalf) {
  return agree(crypto_kx_client_session_keys, machine, hostHalf);
}

std::optional<SessionKeys> host_keys(const KeyPair& host, const Key& machineHalf) {
  return agree(crypto_kx_server_session_keys, host, machineHalf);
}

namespace {

// What a join's signature covers: everything it asks for, and where and when it asks.
std::vector<uint8_t> signed_part(const Join& j, const Nonce& challenge, const Proof& host) {
  Writer w;
  // The context string goes in without its terminating NUL.
  w.bytes(kJoinContext, sizeof kJoinContext - 1);
  w.bytes(challenge.data(), challenge.size());
  w.bytes(host.data(), host.size());
  w.guid(j.instance);
  w.u16(j.machine);
  w.u16(j.tcpPort);
  w.u16(j.udpPort);
  w.bytes(j.exchange.data(), j.exchange.size());
  w.u16(static_cast<uint16_t>(j.players.size()));
  for (const Player& p : j.players) w.player(p);
  return std::move(w.out);
}

}  // namespace

void sign(Join& j, const Nonce& challenge, const Proof& host, const Identity& identity) {
  // The public key is stored first so the frame carries the key that checks it. The signed bytes
  // bind the host's challenge and proof, so the signature fits only that exchange.
  j.identity = identity.pub;
  const std::vector<uint8_t> bytes = signed_part(j, challenge, host);
  // If signing fails the signature is cleared rather than left partly written.
  if (!sodium_ready() || crypto_sign_detached(j.signature.data(), nullptr, bytes.data(),
                                              bytes.size(), identity.secret.data()) != 0)
    j.signature = {};
}

bool is_signed(const Join& j, const Nonce& challenge, const Proof& host) {
  const std::vector<uint8_t> bytes = signed_part(j, challenge, host);
  return sodium_ready() && crypto_sign_verify_detached(j.signature.data(), bytes.data(),
                                                       bytes.size(), j.identity.data()) == 0;
}

void seal(Datagram& d, const Key& key) { d.tag = tag_of(d, key); }

bool authentic(const Datagram& d, const Key& key) {
  const Tag t = tag_of(d, key);
  // sodium_memcmp compares in constant time, whatever byte differs first.
  return sodium_memcmp(t.data(), d.tag.data(), t.size()) == 0;
}

// top_ is one past the highest accepted sequence, and bit k of seen_ marks sequence top_ - 1 - k.
// With top_ at 10, sequence 12 shifts by 3 and sets top_ to 13, so 9 moves to bit 3. A later 7
// gives back = 5 and is accepted once.
bool ReplayWindow::take(uint64_t seq) {
  // kLastSeq is refused outright, as decode_packet also does.
  if (seq == kLastSeq) return false;
  if (seq >= top_) {
    const uint64_t ahead = seq + 1 - top_;
    // A jump of kSize or more leaves nothing of the old window to keep.
    if (ahead >= kSize)
      seen_.reset();
    else
      seen_ <<= static_cast<size_t>(ahead);
    seen_.set(0);
    top_ = seq + 1;
    return true;
  }
  const uint64_t back = top_ - 1 - seq;
  if (back >= kSize || seen_.test(static_cast<size_t>(back))) return false;
  seen_.set(static_cast<size_t>(back));
  return true;
}

std::vector<uint8_t> encode_packet(const Packet& packet) {
  if (const auto* d = std::get_if<Datagram>(&packet)) {
    std::vector<uint8_t> out = tagged_part(*d);
    out.insert(out.end(), d->tag.begin(), d->tag.end());
    return out;
  }
  Writer w = packet_head(packet.index());
  if (const auto* q = std::get_if<EnumRequest>(&packet)) {
    w.guid(q->application);
    w.u32(q->nonce);
    // Resizing pads the request with zeros to its fixed size, which decode_packet's padding check
    // needs.
    w.out.resize(kEnumRequestSize);
  } else if (const auto* a = std::get_if<EnumReply>(&packet)) {
    w.u32(a->nonce);
    w.u16(a->tcpPort);
    w.session(a->session);
  }
  return std::move(w.out);
}

std::optional<Packet> decode_packet(std::span<const uint8_t> bytes) {
  // Six bytes is the head that packet_head writes; anything shorter or with another magic or
  // version is dropped.
  if (bytes.size() < 6 || bytes.size() > kMaxDatagram ||
      std::memcmp(bytes.data(), kMagic, 4) != 0 || bytes[4] != kVersion)
    return std::nullopt;
  Reader r(bytes.subspan(6));
  switch (bytes[5]) {
    case 1: {
      EnumRequest q;
      q.application = r.guid();
      q.nonce = r.u32();
      r.padding(kEnumRequestSize - kEnumRequestFields);
      return finished<Packet>(r, q);
    }
    case 2: {
      EnumReply a;
      a.nonce = r.u32();
      a.tcpPort = r.u16();
      a.session = r.session();
      return finished<Packet>(r, a, a.tcpPort != 0);
    }
    case 3: {
      Datagram d;
      d.machine = r.u16();
      d.seq = r.u64();
      d.from = r.u32();
      d.to = r.u32();
      // The last tag.size() bytes are left for the tag, and everything between the header fields
      // and the tag is payload.
      d.bytes = r.rest(d.tag.size());
      d.tag = r.fixed<16>();
      // A datagram needs a non-zero machine and sender, a sequence other than kLastSeq, and a
      // payload within kMaxUdpData.
      return finished<Packet>(
          r, d,
          d.machine != 0 && d.from != 0 && d.seq != kLastSeq && d.bytes.size() <= kMaxUdpData);
    }
    default: return std::nullopt;
  }
}

}  // namespace os::dpwire
