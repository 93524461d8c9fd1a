#pragma once
// Runs the multiplay program (programs/multiplay.c) through the test host, with the test's own
// DirectPlay object as the other machine of the session.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/dplay/dplay.h"
#include "programs/multiplay.h"
#include "support/program_cases.h"
#include "support/test_host.h"

class MultiplayProgram : public ::testing::Test {
 public:
  // What the program's _ftestpeer asks of the other machine.
  int32_t peer_action(int32_t action, int32_t argument);

 protected:
  MultiplayProgram();
  ~MultiplayProgram() override;

  // Runs one case: what reached the debugger, the program's notes among it.
  std::vector<std::string> run(int32_t which, int32_t argument = 0,
                               std::vector<std::string> texts = {});
  // The same without a debugger (the debug flag off): the notes alone.
  std::vector<std::string> run_undebugged(int32_t which, int32_t argument = 0);
  // How a case that fails ends (ended() tells how one that returns does).
  static std::vector<std::string> failed(std::vector<std::string> calls,
                                         const std::string& message);
  static std::string n(os::DPID id) { return std::to_string(static_cast<int32_t>(id)); }

  // Waits until the program's DirectPlay object holds `count` messages.
  void wait_queued(uint32_t count);
  // Sends a message in the program's format from Bob to Ann.
  void send_as_bob(int32_t headerFrom, int32_t headerTo, int32_t type, const std::string& text);

  TestHost host;
  ProgramCases cases{host, NET_PROGRAM_DIR};
  ProgramNotes notes{host};
  std::unique_ptr<os::DirectPlay> peer;  // the other machine
  std::string sessionName = "Arena";
  os::DPID bob = 0;
  os::DPID ann = 0;  // the program's first player, as the other machine sees it
};
