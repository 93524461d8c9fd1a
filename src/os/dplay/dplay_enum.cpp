// Enumeration: the search for sessions (by broadcast, or at the one address of the connection),
// and the host's answers to it, padded requests only and at a bounded rate per source.
#include <algorithm>

#include "os/dplay/dplay_state.h"

namespace os::dplay {

namespace {

constexpr uint32_t kEnumDefaultMs = 1000;
constexpr auto kEnumResend = milliseconds(250);
constexpr auto kSeenLately = milliseconds(3000);  // an asynchronous search forgets silent sessions
constexpr size_t kMaxFound = 64;
// Enumeration answers per source: a burst, then a steady rate; and for all sources together,
// however many there are.
constexpr double kEnumBurst = 8, kEnumPerSecond = 8;
constexpr double kEnumBudgetBurst = 64, kEnumBudgetPerSecond = 64;
constexpr size_t kEnumSources = 256;

// --- searching ---

void take_reply(State& s, const dpwire::EnumReply& reply, uint32_t fromIp) {
  const net::Endpoint at{fromIp, reply.tcpPort};
  auto known = std::find_if(s.found.begin(), s.found.end(), [&](const Found& f) {
    return f.session.instance == reply.session.instance;
  });
  if (known != s.found.end())
    *known = {reply.session, at, Clock::now()};
  else if (s.found.size() < kMaxFound)
    s.found.push_back({reply.session, at, Clock::now()});
}

// Takes the answers that came in; true when the one address asked has refused.
bool take_replies(State& s, const GUID& application) {
  uint8_t buffer[dpwire::kMaxDatagram + 1];
  bool refused = false;
  for (;;) {
    net::Endpoint from;
    const long n = net::recv_datagram(s.enumSocket, buffer, sizeof buffer, &from);
    if (n == -1) return refused;
    if (n == -2) refused = true;
    if (n < 0 || static_cast<size_t>(n) > dpwire::kMaxDatagram) continue;
    const auto packet = dpwire::decode_packet({buffer, static_cast<size_t>(n)});
    const auto* reply = packet ? std::get_if<dpwire::EnumReply>(&*packet) : nullptr;
    if (!reply || (reply->nonce != s.nonces[0] && reply->nonce != s.nonces[1])) continue;
    if (!(application == GUID_NULL) && !(reply->session.application == application)) continue;
    take_reply(s, *reply, from.ip);
  }
}

void ask(State& s, const std::vector<uint32_t>& targets, uint16_t port, const GUID& application) {
  s.nonces[1] = s.nonces[0];
  s.nonces[0] = static_cast<uint32_t>(random64());
  const auto bytes = dpwire::encode_packet(dpwire::EnumRequest{application, s.nonces[0]});
  // A request that cannot go now is asked again at the next round.
  for (uint32_t ip : targets)
    (void)net::send_datagram(s.enumSocket, {ip, port}, bytes.data(), bytes.size());
}

// One synchronous search: asks again now and then until the time-out, or until the one host
// at a given address has answered (or refused).
void search(State& s, const std::vector<uint32_t>& targets, uint16_t port, const GUID& application,
            uint32_t timeout) {
  const auto until = Clock::now() + milliseconds(timeout);
  while (Clock::now() < until) {
    ask(s, targets, port, application);
    const auto resend = std::min(until, Clock::now() + kEnumResend);
    while (Clock::now() < resend) {
      const auto wait = std::chrono::duration_cast<milliseconds>(resend - Clock::now()).count();
      if (!net::wait_readable(s.enumSocket, static_cast<int>(std::max<long long>(wait, 1))))
        continue;
      const bool refused = take_replies(s, application);
      if (!s.host.empty() && (refused || !s.found.empty())) return;
    }
  }
}

// Where to ask: the connection's one address, or the whole local network.
HRESULT search_targets(const State& s, std::vector<uint32_t>& targets) {
  if (s.host.empty()) {
    targets = {net::kBroadcast, net::kLoopback};
    return DP_OK;
  }
  uint32_t ip;
  if (!net::resolve_ipv4(s.host, &ip)) return DPERR_NOCONNECTION;
  targets = {ip};
  return DP_OK;
}

// The search's socket, made once; with one address, connected there so that a refusal shows.
bool open_search_socket(State& s, net::Endpoint target) {
  if (s.enumSocket) return true;
  s.enumSocket = net::udp_bind(0, nullptr);
  if (!s.enumSocket || (!s.host.empty() && !net::udp_connect(s.enumSocket, target))) {
    s.enumSocket.reset();
    return false;
  }
  return true;
}

// --- answering ---

// The allowance as it has grown since it was last used.
Allowance& grown(Allowance& a, Clock::time_point now, double burst, double perSecond) {
  const double seconds = std::chrono::duration<double>(now - a.at).count();
  a.left = std::min(burst, a.left + seconds * perSecond);
  a.at = now;
  return a;
}

// A bounded number of answers per source and in all, so that forged sources cannot turn the
// host on a third party. A source is an address and port: one who sends from the address of
// an honest machine spends an allowance of its own, not that machine's. A request sent again
// under the nonce answered last costs nothing and is not answered again.
bool enumeration_allowed(State& s, net::Endpoint from, uint32_t nonce) {
  const auto now = Clock::now();
  auto it = std::find_if(s.enumSources.begin(), s.enumSources.end(), [&](const auto& e) {
    return e.from.ip == from.ip && e.from.port == from.port;
  });
  if (it != s.enumSources.end() && it->nonce == nonce) return false;
  if (it == s.enumSources.end()) {
    const EnumSource fresh{from, {kEnumBurst, now}, nonce ^ 1};
    if (s.enumSources.size() < kEnumSources) {
      s.enumSources.push_back(fresh);
      it = s.enumSources.end() - 1;
    } else {
      it = std::min_element(
          s.enumSources.begin(), s.enumSources.end(),
          [](const auto& a, const auto& b) { return a.allowance.at < b.allowance.at; });
      *it = fresh;
    }
  }
  Allowance& mine = grown(it->allowance, now, kEnumBurst, kEnumPerSecond);
  Allowance& all = grown(s.enumBudget, now, kEnumBudgetBurst, kEnumBudgetPerSecond);
  if (mine.left < 1 || all.left < 1) return false;
  mine.left -= 1;
  all.left -= 1;
  it->nonce = nonce;
  return true;
}

}  // namespace

// The search's state is the calling thread's alone; the worker never touches it, so a session
// in progress is not held up while the search waits.
HRESULT find_sessions(State& s, const GUID& application, uint32_t timeout, bool async) {
  if (!s.initialized) return DPERR_UNINITIALIZED;
  const uint16_t port = directplay_port();
  if (port == 0) {  // sessions take any free port: there is none to ask at, and nothing found
    s.found.clear();
    return DP_OK;
  }
  std::vector<uint32_t> targets;
  if (const HRESULT hr = search_targets(s, targets); hr_failed(hr)) return hr;
  if (!open_search_socket(s, {targets[0], port})) return DPERR_NOCONNECTION;
  if (async) {
    take_replies(s, application);
    ask(s, targets, port, application);
    const auto now = Clock::now();
    std::erase_if(s.found, [&](const Found& f) { return now - f.seen > kSeenLately; });
  } else {
    s.found.clear();
    search(s, targets, port, application, timeout ? timeout : kEnumDefaultMs);
  }
  return DP_OK;
}

void answer_enumeration(State& s, const dpwire::EnumRequest& q, net::Endpoint from) {
  if (s.role != Role::Host ||
      !(q.application == GUID_NULL || q.application == s.session.application))
    return;
  if (!enumeration_allowed(s, from, q.nonce)) return;
  dpwire::EnumReply reply{q.nonce, s.tcpPort, s.session};
  reply.session.currentPlayers = static_cast<uint32_t>(s.players.size());
  const auto bytes = dpwire::encode_packet(reply);
  (void)net::send_datagram(s.udp, from, bytes.data(), bytes.size());  // the asker asks again
}

}  // namespace os::dplay
