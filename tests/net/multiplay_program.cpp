/*
 * Drives the multiplay program's cases through the test host and plays the other machine when the
 * program asks. The constructor registers _ftestpeer and __testArg with the host and points a
 * file-wide pointer at the fixture, so a program call to _ftestpeer reaches peer_action, which
 * acts through the fixture's own DirectPlay object and notes what it sees among the debugger's
 * calls. run and run_undebugged set the argument, clear that call log and hand it back once the
 * case ends. Only one fixture can be current at a time.
 */
#include "multiplay_program.h"

#include <chrono>
#include <thread>

#include "dplay_helpers.h"
#include "host/runtime.h"
#include "net/multiplay.h"

namespace {

// The fixture test_peer forwards to; set by the constructor, cleared by the destructor.
MultiplayProgram* current;
// Read by the program as __testArg; each run sets it before the case starts.
int32_t testArg;

int32_t test_peer(int32_t action, int32_t argument) {
  return current->peer_action(action, argument);
}

// Low byte first: 0x01020304 gives 04 03 02 01, and -1 gives four 0xFF bytes through the unsigned
// shift.
std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}

// Each byte passes through uint8_t so a char above 0x7F is not sign-extended into the upper bits;
// four bytes must exist from at.
int32_t read32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

MultiplayProgram::MultiplayProgram() {
  current = this;
  host.add_routine<test_peer>("_ftestpeer");
  host.add_data("__testArg", &testArg);
  // Port 0 lets the case's session take any free port, as peerAnyPort does.
  os::set_directplay_port(0);
}

MultiplayProgram::~MultiplayProgram() {
  // The peer's machine leaves before current is cleared.
  peer.reset();
  current = nullptr;
}

std::vector<std::string> MultiplayProgram::run(int32_t which, int32_t argument,
                                               std::vector<std::string> texts) {
  testArg = argument;
  // The texts _ftestarg hands the program.
  notes.args = std::move(texts);
  host.debugger.calls.clear();
  cases.run("net_multiplay.kvm", which);
  return host.debugger.calls;
}

std::vector<std::string> MultiplayProgram::run_undebugged(int32_t which, int32_t argument) {
  testArg = argument;
  host.debugger.calls.clear();
  // Linked and executed straight through the runtime; the notes still come back in
  // host.debugger.calls.
  const LinkedProgram program = cases.link("net_multiplay.kvm", which);
  runtimeGetRuntime()->execute(program.linked.entry(), "", nullptr);
  return host.debugger.calls;
}

std::vector<std::string> MultiplayProgram::failed(std::vector<std::string> calls,
                                                  const std::string& message) {
  calls.push_back("stop");
  calls.push_back("error: " + message);
  return calls;
}

void MultiplayProgram::wait_queued(uint32_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a hang
  uint32_t queued = 0;
  while (std::chrono::steady_clock::now() < until) {
    // With the program's object gone nothing can queue, so the loop ends in the failure below.
    if (!multiplay.directplay) break;
    EXPECT_EQ(multiplay.directplay->GetMessageCount(0, &queued), os::DP_OK);
    if (queued >= count) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the program's machine holds " << queued << " messages, not " << count;
}

void MultiplayProgram::send_as_bob(int32_t headerFrom, int32_t headerTo, int32_t type,
                                   const std::string& text) {
  // The header is from and to, four bytes each, then the type as one char, so 256 goes as 0; the
  // DirectPlay sender is Bob whatever the header says.
  const std::string bytes = le32(headerFrom) + le32(headerTo) + static_cast<char>(type) + text;
  EXPECT_EQ(dptest::send(*peer, bob, ann, bytes), os::DP_OK);
}

int32_t MultiplayProgram::peer_action(int32_t action, int32_t argument) {
  switch (action) {
    case peerJoin: {
      // The peer joins on the port the program's session actually took.
      os::set_directplay_port(multiplay.directplay->session_port());
      peer = dptest::join_session(sessionName.c_str());
      if (!peer) return 0;
      for (const auto& p : dptest::players(*peer))
        if (p.name == "Ann") ann = p.id;
      bob = dptest::create_player(*peer, "Bob");
      return static_cast<int32_t>(bob);
    }
    case peerTake: {
      const auto m = dptest::next_message(*peer);
      if (!m) {
        notes.trail->push_back("peer: nothing");
        return 0;
      }
      std::string note = "peer: " + n(m->from) + " -> " + n(m->to) + ", " +
                         std::to_string(m->bytes.size()) + " bytes";
      // The header is decoded only when 9 bytes exist; a body over 40 bytes shows its length less
      // the header, so 2009 bytes read "2000 bytes".
      if (m->bytes.size() >= 9)
        note += ", header " + n(read32(m->bytes, 0)) + " " + n(read32(m->bytes, 4)) + " " +
                std::to_string(static_cast<uint8_t>(m->bytes[8])) + ", text " +
                (m->bytes.size() > 40 ? std::to_string(m->bytes.size() - 9) + " bytes"
                                      : m->bytes.substr(9));
      notes.trail->push_back(note);
      return 0;
    }
    case peerSend: send_as_bob(static_cast<int32_t>(bob), argument, 7, "hi there"); return 0;
    case peerEcho: {
      const auto m = dptest::next_message(*peer);
      if (!m || m->bytes.size() < 9) {
        ADD_FAILURE() << "nothing to echo";
        return 0;
      }
      // The header's receiver and type go back unchanged with the text; waiting until it is queued
      // lets the program's next RecvNetMsg, which does not wait, find it.
      send_as_bob(static_cast<int32_t>(bob), read32(m->bytes, 4), static_cast<uint8_t>(m->bytes[8]),
                  m->bytes.substr(9));
      wait_queued(1);
      return 0;
    }
    case peerBig:
      send_as_bob(static_cast<int32_t>(bob), argument, 2, std::string(3000, 'B'));
      wait_queued(1);
      return 0;
    case peerForge:
      // The header names the program's own player, then an id one above Bob's, then a body too
      // short for a header, then the genuine one; waiting for all four means the program must
      // filter them, not miss them.
      send_as_bob(argument, argument, 4, "in the name of the program's own player");
      send_as_bob(static_cast<int32_t>(bob) + 1, argument, 4, "in the name of nobody");
      EXPECT_EQ(dptest::send(*peer, bob, ann, "short"), os::DP_OK);
      send_as_bob(static_cast<int32_t>(bob), argument, 9, "real");
      wait_queued(4);
      return 0;
    case peerLeave:
      EXPECT_EQ(peer->Close(), os::DP_OK);
      peer.reset();
      wait_queued(1);
      return 0;
    case peerBuffers:
      notes.trail->push_back("buffers " + std::to_string(multiplay.send_buffer.size()) + " " +
                             std::to_string(multiplay.recv_buffer.size()));
      return 0;
    case peerAnyPort: os::set_directplay_port(0); return 0;
  }
  return 0;
}
