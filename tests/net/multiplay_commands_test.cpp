// The multiplay commands as a compiled program meets them, with the test's own DirectPlay object
// as the other machine of the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dplay_helpers.h"
#include "host/registry.h"
#include "multiplay_program.h"
#include "net/multiplay.h"

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

namespace {

using MultiplayCommands = MultiplayProgram;

TEST(MultiplayLink, RegistersTheFourteenCommandsLastAndInOrder) {
  // The lambda captures nothing, so the names go into a static vector, cleared because it outlives
  // each run of the test.
  static std::vector<std::string> names;
  names.clear();
  link_all_modules([](const char* name, uint32_t) { names.emplace_back(name); });
  // Other modules may register first; only the last 14 names are compared, in order.
  ASSERT_GE(names.size(), 14u);
  EXPECT_THAT(
      std::vector<std::string>(names.end() - 14, names.end()),
      ElementsAre("%StartNetGame", "%HostNetGame$game_name", "%JoinNetGame$game_name$ip_address",
                  "StopNetGame", "%CreateNetPlayer$name", "DeleteNetPlayer%player",
                  "$NetPlayerName%player", "%NetPlayerLocal%player",
                  "%SendNetMsg%type$msg%from_player%to_player=0%reliable=1", "%RecvNetMsg",
                  "%NetMsgType", "%NetMsgFrom", "%NetMsgTo", "$NetMsgData"));
}

TEST_F(MultiplayCommands, WithoutAGameNamesAndTheMessageAnswerAndStopIsHarmless) {
  // Name 0 answers "<all>", an unknown id "<unknown>", both local checks 0, the message fields
  // read -1 0 0 0 with empty data, hence the trailing space; the final 0 is the program's count of
  // string cells left alive.
  EXPECT_EQ(run(caseNoGame), ended({"note: <all>", "note: <unknown>", "note: 0", "note: 0",
                                    "note: -1 0 0 0 ", "note: stopped", "note: 0"}));
}

TEST_F(MultiplayCommands, TheSessionCommandsNeedAGameWhateverTheDebugFlag) {
  for (int32_t command = 0; command < 4; ++command) {
    // Each of the four commands stops the program with this error before "after" is noted.
    EXPECT_EQ(run(caseNeedsGame, command), failed({"note: before"}, "Multiplayer game not started"))
        << "command " << command;
    // Without a debugger the program still ends at the command: no "after" and no closing note of
    // live strings.
    EXPECT_EQ(run_undebugged(caseNeedsGame, command), (std::vector<std::string>{"note: before"}));
  }
}

TEST_F(MultiplayCommands, AGameCannotBeStartedTwice) {
  for (int32_t command = 0; command < 3; ++command) {
    // HostNetGame answers 2 when it hosts; starting, hosting or joining again then stops the
    // program.
    EXPECT_EQ(run(caseAlreadyStarted, command),
              failed({"note: 2"}, "Multiplayer game already started"))
        << "command " << command;
    EXPECT_EQ(run_undebugged(caseAlreadyStarted, command), (std::vector<std::string>{"note: 2"}));
  }
}

TEST_F(MultiplayCommands, AHostMeetsAPlayerWhoJoinsTalksAndLeaves) {
  // Hosting gives 2 and Ann is local; Bob's joining comes as type 100 to 0; "hello" leaves as 14
  // bytes, the 9-byte header (Ann, 0, type 5) plus five letters; Bob's reply is type 7; his
  // leaving is type 101, after which his name is unknown; the RecvNetMsg after StopNetGame stops
  // the program.
  const auto calls = run(caseHostAndPeer);
  const std::string b = n(bob), a = n(ann);
  // Ann was found by name among the peer's players, so the header checks compare real ids.
  EXPECT_NE(ann, 0u);
  // clang-format off
  EXPECT_EQ(calls, failed({"note: 2", "note: 1", "note: Ann",
                           "note: 1 100 " + b + " 0 ", "note: Bob", "note: 0",
                           "note: 1", "peer: " + a + " -> " + b + ", 14 bytes, header " + a + " 0 5, text hello",
                           "note: 1 7 " + b + " " + a + " hi there",
                           "note: 1 101 " + b + " 0 ", "note: <unknown>", "note: 0"},
                          "Multiplayer game not started"));
  // clang-format on
}

TEST_F(MultiplayCommands, JoiningReportsThePlayersAlreadyThereOnePerCall) {
  peer = dptest::host_session("Arena");
  const os::DPID ids[] = {dptest::create_player(*peer, "One"), dptest::create_player(*peer, "Two"),
                          dptest::create_player(*peer, "Three")};
  // The three players come one per RecvNetMsg as type 100, in the order they were made; the fourth
  // call finds nothing and reads the sender as -1.
  EXPECT_EQ(run(caseJoinThree), ended({"note: 1", "note: 1 100 " + n(ids[0]) + " 0 ", "note: One",
                                       "note: 1 100 " + n(ids[1]) + " 0 ", "note: Two",
                                       "note: 1 100 " + n(ids[2]) + " 0 ", "note: Three",
                                       "note: 0 0 -1 0 ", "note: <unknown>", "note: 0"}));
}

TEST_F(MultiplayCommands, JoiningTakesTheExactNameAndAFailureLeavesNoGame) {
  peer = dptest::host_session("Arena");
  // The case of the name counts; a failed join leaves no object, so the next try may go on; a
  // session cannot be hosted on a port already in use.
  EXPECT_EQ(run(caseJoinByName),
            ended({"note: 0", "note: 0", "note: 1", "note: 0", "note: 2", "note: 0"}));
  // After the run the module holds no DirectPlay object.
  EXPECT_FALSE(multiplay.directplay);
}

TEST_F(MultiplayCommands, MessagesCarryTheNineByteHeader) {
  const std::string large(2000, 'L');
  const auto calls = run(caseMessageFormat, 0, {large});
  // Type 200 comes back as -56 (200 − 256) and -1 as -1, since the type travels as one byte read
  // back signed. The echo keeps the header's receiver, so "minus", sent from Ann to Bob, returns
  // from Bob to Bob. The 2000-byte text makes 2009 bytes with the header.
  const std::string b = n(bob), a = n(ann);
  // clang-format off
  EXPECT_EQ(calls, ended({
                       "note: 1", "note: 1 -56 " + b + " " + b + " minus",
                       // Type 256 travels as 0, which is no message: RecvNetMsg answers 0 with
                       // the fields it read.
                       "note: 1", "note: 0 0 " + b + " 0 zero",
                       "note: 1", "note: 1 -1 " + b + " 0 ",
                       "note: 1", "peer: " + a + " -> " + b + ", 2009 bytes, header " + a + " " + b + " 1, text 2000 bytes",
                       "note: 1 2 " + b + " " + a + " " + std::string(3000, 'B'),
                       "buffers 3013 4513", "note: 0",
                   }));
  // clang-format on
}

TEST_F(MultiplayCommands, MessagesFromThisMachinesPlayersAreNeverReported) {
  // a and b are both local (1 + 1 = 2); both sends succeed, yet RecvNetMsg reports neither, and a
  // sender that is no player makes SendNetMsg answer 0.
  EXPECT_EQ(run(caseLocalSenders),
            ended({"note: 2", "note: 1", "note: 1", "note: 0 0 -1 0 ", "note: 0", "note: 0"}));
}

TEST_F(MultiplayCommands, WhenTheHostLeavesThisMachineBecomesHostOnce) {
  peer = dptest::host_session("Arena");
  const os::DPID hal = dptest::create_player(*peer, "Hal");
  // Hal's joining (100) and leaving (101), then a single type 102 with no sender; nothing follows,
  // and SendNetMsg still answers 1 because this machine now holds the session.
  EXPECT_EQ(run(caseHostChange),
            ended({"note: 1", "note: 1 100 " + n(hal) + " 0 ", "note: 1 101 " + n(hal) + " 0 ",
                   "note: 1 102 -1 0 ", "note: 0 0 -1 0 ", "note: 1", "note: 0"}));
}

TEST_F(MultiplayCommands, ALostSessionIsReportedAndLeavesTheGameStarted) {
  peer = dptest::host_session("Arena", os::DPSESSION_KEEPALIVE);
  const os::DPID hal = dptest::create_player(*peer, "Hal");
  // With keepalive the loss comes as type 200 with no sender; SendNetMsg then answers 0, yet
  // StopNetGame runs without the not-started error.
  EXPECT_EQ(run(caseSessionLost),
            ended({"note: 1", "note: 1 100 " + n(hal) + " 0 ", "note: 1 200 -1 0 ",
                   "note: 0 0 -1 0 ", "note: 0", "note: 0"}));
}

TEST_F(MultiplayCommands, ADeletedRemotePlayerIsForgottenAndItsDepartureNotReported) {
  // Bob's name is gone after the delete, deleting an unknown id stops nothing, and Bob's leaving
  // brings no message.
  EXPECT_EQ(run(caseDeleteRemote), ended({"note: <unknown>", "note: 0 0 -1 0 ", "note: 0"}));
}

TEST_F(MultiplayCommands, APeerCannotSpeakForAnotherPlayer) {
  const auto calls = run(caseForged);
  // Of the four messages the peer sends, only Bob's type 9 "real" is reported; the next call finds
  // nothing.
  EXPECT_EQ(calls,
            ended({"note: 1 9 " + n(bob) + " " + n(ann) + " real", "note: 0 0 -1 0 ", "note: 0"}));
}

}  // namespace
