/*
 * System calls shared by both socket layers: a test for the accept errors that leave a connection
 * waiting, and an IPv4 name lookup that returns each address once.
 */
#include "os/winsock/socket_calls.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>

namespace os::net {

bool out_of_descriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

std::optional<std::vector<uint32_t>> lookup_ipv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &answer) != 0) return std::nullopt;
  std::vector<uint32_t> addresses;
  for (const addrinfo* a = answer; a; a = a->ai_next) {
    // Entries shorter than a sockaddr_in are skipped before the cast.
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    // Duplicates keep their first place in the answer's order.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
      addresses.push_back(address);
  }
  ::freeaddrinfo(answer);
  // An answer without IPv4 entries gives an empty list, not nullopt.
  return addresses;
}

}  // namespace os::net
