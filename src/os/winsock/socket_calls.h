#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What both socket interfaces of this layer (sockets.h for the socket commands, session_sockets.h
// for multiplayer sessions) ask of the system the same way.
namespace os::net {

// An accept that failed with this error left the connection waiting: the process or the system
// has no descriptor (or memory) left for it.
bool out_of_descriptors(int error);

// Every IPv4 address of the host, in network order and in the answer's order, once each;
// nothing when there is no answer.
std::optional<std::vector<uint32_t>> lookup_ipv4(const std::string& host);

}  // namespace os::net
