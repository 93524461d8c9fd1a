#pragma once
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "os/dplay/dplay.h"

// The DirectPlay layer's protocol between runtimes, little-endian throughout.
//
// TCP (session links): frames of a u32 body length, then the body, whose first byte is the
// frame type. UDP: datagrams that start with the magic "KVDP" and the version, then a type
// byte. Decoding accepts only what the encoder can produce: every length and count is checked
// against the bytes present and against the limits below, and a body with bytes left over is
// refused.
//
// A machine and its host agree on their datagram keys by a key exchange on the machine's own TCP
// link: the join carries the machine's public half, the welcome the host's, and the keys (one
// each way) never travel. Datagrams carry a keyed hash under the sender's key and a sequence
// number, so no other member, nor one who sees the traffic, can speak for either end or send a
// datagram again. Each machine also has an identity, a signing key whose public half the whole
// session learns; after the host left, a machine knocks at the new host, which answers with a
// challenge of its own for that link, and the machine proves itself by signing its rejoin over
// that challenge and everything the rejoin asks for.
namespace os::dpwire {

inline constexpr uint8_t kVersion = 3;
inline constexpr size_t kMaxName = 1024;     // player and session names, bytes
inline constexpr size_t kMaxPlayers = 1024;  // players in one session
inline constexpr size_t kMaxMachines = 64;   // machines in one session, the host included
// Players of one machine: so many that all machines together stay within the session's bound.
inline constexpr size_t kMaxMachinePlayers = kMaxPlayers / kMaxMachines;
inline constexpr size_t kMaxAddressMachines = 16;  // machines joined from one address
inline constexpr size_t kMaxData = 1 << 20;        // one message's bytes
inline constexpr size_t kMaxFrame = 2u << 20;      // one frame body
inline constexpr size_t kMaxUdpData = 1200;  // unguaranteed messages larger than this go by TCP
inline constexpr size_t kMaxDatagram = 1500;
inline constexpr uint16_t kMaxMachineNumber = 0x7FFF;
// An enumeration request is padded to this size, which no reply exceeds, so that a forged
// source gains nothing by the answer.
inline constexpr size_t kEnumRequestSize = 1100;

using Key = std::array<uint8_t, 32>;
using Proof = std::array<uint8_t, 32>;  // a machine's identity: its public signing key
using Signature = std::array<uint8_t, 64>;
using Tag = std::array<uint8_t, 16>;
using Nonce = std::array<uint8_t, 32>;

// A random key.
Key new_key();
inline Nonce new_nonce() { return new_key(); }
// The half of a key exchange a machine keeps, and the half it sends.
struct KeyPair {
  Key pub{};
  Key secret{};
};
KeyPair new_exchange();
struct Identity {
  Proof pub{};
  std::array<uint8_t, 64> secret{};
};
Identity new_identity();
// The datagram keys of one machine and its host, as either end holds them.
struct SessionKeys {
  Key send{};
  Key receive{};
};
// Nothing when the far end's half is not a key that may be used.
std::optional<SessionKeys> machine_keys(const KeyPair& machine, const Key& hostHalf);
std::optional<SessionKeys> host_keys(const KeyPair& host, const Key& machineHalf);

// A player id is its machine's number in the high half and the machine's count in the low.
inline uint16_t owner_of(DPID id) { return static_cast<uint16_t>(id >> 16); }

struct Machine {
  uint16_t number = 0;
  uint32_t ip = 0;  // 0: the address through which the receiver reaches the host
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
  Proof proof{};  // its identity: the public key that signs its rejoins
};

struct Player {
  DPID id = 0;
  std::string name;
};

struct Session {
  GUID instance{};
  GUID application{};
  uint32_t flags = 0;
  uint32_t maxPlayers = 0;
  uint32_t currentPlayers = 0;
  uint32_t user[4] = {};
  std::string name;
};

// Asks to join (machine 0) or, after the host left, to rejoin under the machine's number with
// the players it still has. exchange is the machine's half of the key exchange; a rejoin is
// signed under the identity the session knows for that number, over the new host's challenge
// (see sign).
struct Join {
  GUID instance{};
  uint16_t machine = 0;
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
  Key exchange{};
  std::vector<Player> players;
  Proof identity{};
  Signature signature{};
};
// Signs, under the identity, the challenge of the host it goes to, that host's identity, and all
// the join asks for: the session, the number, the half of the exchange, the ports and the
// players. is_signed checks that against the identity the join names. A new machine's join
// answers no challenge: it is signed over none (zeros) and counts for nothing.
void sign(Join& j, const Nonce& challenge, const Proof& host, const Identity& identity);
bool is_signed(const Join& j, const Nonce& challenge, const Proof& host);
struct Welcome {
  uint16_t machine = 0;  // the receiver's number
  uint16_t host = 0;
  Session session;
  std::vector<Machine> machines;
  std::vector<Player> players;
  Key exchange{};  // the host's half of the key exchange
};
struct Refuse {
  HRESULT result = 0;
};
struct MachineAdd {
  Machine machine;
};
struct MachineDel {
  uint16_t number = 0;
};
struct PlayerAdd {
  Player player;
};
struct PlayerDel {
  DPID id = 0;
};
struct Data {
  DPID from = 0;
  DPID to = 0;
  std::vector<uint8_t> bytes;
};
// A machine that rejoins asks for a challenge first, and signs its rejoin over it.
struct Knock {};
struct Challenge {
  Nonce nonce{};
};
using Frame = std::variant<Join, Welcome, Refuse, MachineAdd, MachineDel, PlayerAdd, PlayerDel,
                           Data, Knock, Challenge>;

struct EnumRequest {
  GUID application{};
  uint32_t nonce = 0;
};
struct EnumReply {
  uint32_t nonce = 0;
  uint16_t tcpPort = 0;
  Session session;
};
// An unguaranteed message; machine names the machine that sent it, and the tag proves it under
// the key of the link between that machine and the host (see seal). seq counts the datagrams
// its sender sealed under that key, so that a copy sent again is known.
struct Datagram {
  uint16_t machine = 0;
  DPID from = 0;
  DPID to = 0;
  std::vector<uint8_t> bytes;
  Tag tag{};
  uint64_t seq = 0;
};

// The sequence numbers a receiver has taken lately under one key: a number taken before, or one
// further back than the window, is refused. The last number is never sent, so none repeats.
inline constexpr uint64_t kLastSeq = UINT64_MAX;
class ReplayWindow {
 public:
  static constexpr size_t kSize = 128;
  // True, and remembered, when seq is new; take only what is authentic.
  bool take(uint64_t seq);

 private:
  uint64_t top_ = 0;         // one past the highest number taken
  std::bitset<kSize> seen_;  // bit i: number top_ - 1 - i was taken
};
using Packet = std::variant<EnumRequest, EnumReply, Datagram>;

// A frame with its length in front, ready for the stream.
std::vector<uint8_t> encode_frame(const Frame& frame);
std::optional<Frame> decode_frame(std::span<const uint8_t> body);
// The length of the frame at the front of a stream: nullopt while fewer than 4 bytes are there,
// 0 for a length that no frame may have.
std::optional<uint32_t> frame_length(std::span<const uint8_t> stream);

std::vector<uint8_t> encode_packet(const Packet& packet);
std::optional<Packet> decode_packet(std::span<const uint8_t> bytes);
// Sets the datagram's tag under the key; authentic checks it (in constant time).
void seal(Datagram& d, const Key& key);
bool authentic(const Datagram& d, const Key& key);

}  // namespace os::dpwire
