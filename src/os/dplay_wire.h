#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "os/dplay.h"

// The DirectPlay layer's protocol between runtimes, little-endian throughout.
//
// TCP (session links): frames of a u32 body length, then the body, whose first byte is the
// frame type. UDP: datagrams that start with the magic "KVDP" and the version, then a type
// byte. Decoding accepts only what the encoder can produce: every length and count is checked
// against the bytes present and against the limits below, and a body with bytes left over is
// refused.
namespace os::dpwire {

inline constexpr uint8_t kVersion = 1;
inline constexpr size_t kMaxName = 1024;        // player and session names, bytes
inline constexpr size_t kMaxPlayers = 1024;     // players in one session
inline constexpr size_t kMaxMachines = 64;      // machines in one session, the host included
inline constexpr size_t kMaxData = 1 << 20;     // one message's bytes
inline constexpr size_t kMaxFrame = 2u << 20;   // one frame body
inline constexpr size_t kMaxUdpData = 1200;     // unguaranteed messages larger than this go by TCP
inline constexpr size_t kMaxDatagram = 1500;
inline constexpr uint16_t kMaxMachineNumber = 0x7FFF;

// A player id is its machine's number in the high half and the machine's count in the low.
inline uint16_t owner_of(DPID id) { return static_cast<uint16_t>(id >> 16); }

struct Machine {
  uint16_t number = 0;
  uint32_t ip = 0;  // 0: the address through which the receiver reaches the host
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
  uint64_t token = 0;  // proves a datagram's sender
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
// the players it still has.
struct Join {
  GUID instance{};
  uint16_t machine = 0;
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
  uint64_t token = 0;
  std::vector<Player> players;
};
struct Welcome {
  uint16_t machine = 0;  // the receiver's number
  uint16_t host = 0;
  Session session;
  std::vector<Machine> machines;
  std::vector<Player> players;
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
using Frame = std::variant<Join, Welcome, Refuse, MachineAdd, MachineDel, PlayerAdd, PlayerDel, Data>;

struct EnumRequest {
  GUID application{};
  uint32_t nonce = 0;
};
struct EnumReply {
  uint32_t nonce = 0;
  uint16_t tcpPort = 0;
  Session session;
};
// An unguaranteed message; machine and token name and prove the machine that sent it.
struct Datagram {
  uint16_t machine = 0;
  uint64_t token = 0;
  DPID from = 0;
  DPID to = 0;
  std::vector<uint8_t> bytes;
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

}  // namespace os::dpwire
