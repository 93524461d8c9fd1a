// The system commands as a compiled program meets them: C programs linked and run by the test
// host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/kv_str.h"
#include "host/debugger.h"
#include "host/registry.h"
#include "base/run_state.h"
#include "host/runtime.h"
#include "os/window/message_box.h"
#include "os/window/window.h"
#include "platform/platform_runtime.h"
#include "support/argument_recorder.h"
#include "support/platform_probe.h"
#include "support/program_cases.h"
#include "support/scratch_dir.h"
#include "support/test_host.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The directory of compiled programs is set at build time, and each case is linked from it.
const std::filesystem::path kPrograms = CORE_PROGRAM_DIR;

// What the program reads while it runs.
int32_t testArgCount;

// These routines are given to the programs as external calls: one posts an end request, one posts
// a close to the window, and one returns the title and close prompt.
void test_post_end() { runtimeGetRuntime()->asyncEnd(); }
void test_close() { EXPECT_TRUE(os::post_message(runtimePlatform->window(), os::WM_CLOSE, 0, 0)); }
// The result is a new cell handed to the program, in the form "title|prompt".
kvStr* test_title() {
  return new kvStr(os::window_title(runtimePlatform->window()) + "|" +
                   PlatformRuntimeProbe::closePrompt(runtimePlatform));
}

class SystemCommands : public ::testing::Test {
 protected:
  // The routines are registered under their link names before any case is linked, and the argument
  // count is exported as data.
  void SetUp() override {
    host.add_routine<test_post_end>("_ftestpostend");
    host.add_routine<test_close>("_ftestclose");
    host.add_routine<test_title>("_ftesttitle");
    host.add_data("__testArgCount", &testArgCount);
  }

  // The program sees how many texts it was given through testArgCount, and which selects one case
  // inside core_<name>.kvm.
  LinkedProgram program(const char* name, int32_t which, std::vector<std::string> texts = {}) {
    notes.args = std::move(texts);
    testArgCount = static_cast<int32_t>(notes.args.size());
    return cases.link(std::string("core_") + name + ".kvm", which);
  }
  // Runs one case with the host's debugger; what reached the debugger and the notes, in order.
  std::vector<std::string> run(const char* name, int32_t which, std::vector<std::string> texts = {},
                               const char* arguments = "") {
    host.execute(program(name, which, std::move(texts)), arguments);
    // The debugger's calls build up across runs on the same host, so loops clear them before each
    // run.
    return host.debugger.calls;
  }

  TestHost host;
  ProgramCases cases{host, kPrograms};
  ProgramNotes notes{host};
};

// These values are passed as the case index which.
enum Control { kEnd, kStop, kRuntimeError, kWaitFreedTimer, kWaitUnknownTimer };
enum Service {
  kCommandLine,
  kEnvironment,
  kDebug,
  kDelay,
  kProperty,
  kExec,
  kTitle,
  kTimers,
  kDelayLowest
};

TEST(SystemLink, TheEighteenSystemRegistrationsComeFirstInOrder) {
  // names is static so that the captureless lambda can reach it, and it is cleared in case of a
  // repeat run.
  static std::vector<std::string> names;
  names.clear();
  link_all_modules([](const char* name, uint32_t address) {
    EXPECT_NE(address, 0u) << name;
    names.emplace_back(name);
  });
  // More may follow, but only the first 18 are checked for order.
  ASSERT_GE(names.size(), 18u);
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 18),
              ElementsAre("End", "Stop", "AppTitle$title$close_prompt=\"\"", "RuntimeError$message",
                          "ExecFile$command", "Delay%millisecs", "%MilliSecs", "$CommandLine",
                          "$SystemProperty$property", "$GetEnv$env_var", "SetEnv$env_var$value",
                          "%CreateTimer%hertz", "%WaitTimer%timer", "FreeTimer%timer",
                          "DebugLog$text", "_kvDebugStmt", "_kvDebugEnter", "_kvDebugLeave"));
}

TEST_F(SystemCommands, EndReportsNothing) {
  // End stops the program after its first note, with no stop or error reported.
  EXPECT_THAT(run("control", kEnd), ElementsAre("note: before"));
}

TEST_F(SystemCommands, StopWithTheDefaultDebuggerEndsTheProgram) {
  std::vector<std::string> noted;
  // With no host debugger, the notes are gathered in noted instead.
  notes.trail = &noted;
  const LinkedProgram stop = program("control", kStop);
  // The runtime runs the program with a null third argument.
  runtimeGetRuntime()->execute(stop.linked.entry(), "", nullptr);
  EXPECT_THAT(noted, ElementsAre("note: before"));
}

TEST_F(SystemCommands, StopWithAHostsDebuggerWaitsForItsRunOrEndRequest) {
  const struct {
    void (Runtime::*request)();
    std::vector<std::string> calls;
  } cases[] = {
      {&Runtime::asyncRun, ended({"note: before", "stop", "run", "note: after"})},
      {&Runtime::asyncEnd, {"note: before", "stop"}},
  };
  for (const auto& c : cases) {
    host.debugger.calls.clear();
    // The host answers the first suspension from its own thread, as a debugger's user would.
    std::thread answer;
    host.debugger.onStop = [&] {
      // The joinable check starts only one answering thread even if onStop is reached more than
      // once.
      if (!answer.joinable()) answer = std::thread([&] { (runtimeGetRuntime()->*c.request)(); });
    };
    EXPECT_EQ(run("control", kStop), c.calls);
    // This fails if the program never reached its Stop.
    ASSERT_TRUE(answer.joinable()) << "no suspension reached the debugger";
    answer.join();
  }
  // The callback refers to locals of this loop, so it is cleared once they are gone.
  host.debugger.onStop = nullptr;
}

TEST_F(SystemCommands, RuntimeErrorReportsItsTextCutTo255Bytes) {
  const std::string a255(255, 'a');
  const struct {
    std::string message, reported;
  } cases[] = {
      {"", ""},           {"Out of lives", "Out of lives"},    {a255, a255},
      {a255 + "Z", a255}, {a255 + std::string(45, 'Z'), a255}, {std::string("cut\0here", 8), "cut"},
  };
  for (const auto& c : cases) {
    host.debugger.calls.clear();
    EXPECT_THAT(run("control", kRuntimeError, {c.message}),
                ElementsAre("note: before", "stop", "error: " + c.reported))
        << c.message.size() << " bytes";
  }
}

TEST_F(SystemCommands, WaitTimerOnATimerThatIsNotLiveIsARuntimeError) {
  // A timer that was freed and a timer id that was never made give the same error.
  for (Control which : {kWaitFreedTimer, kWaitUnknownTimer}) {
    host.debugger.calls.clear();
    EXPECT_THAT(run("control", which),
                ElementsAre("note: before", "stop", "error: Timer does not exist"));
  }
}

TEST_F(SystemCommands, WaitingCommandsPumpAndEndOnceTheEndRequestIsIn) {
  const struct {
    const char* command;
    std::vector<std::string> calls;
  } cases[] = {
      {"Delay 0", {"note: went on"}},
      {"Delay -1", {"note: went on"}},
      {"Delay of the lowest int", {"note: went on"}},
      {"ExecFile of nothing", {"note: went on"}},
      {"WaitTimer", {"note: went on"}},
      {"_kvDebugStmt", {"stmt 7 8", "note: went on", "stmt 7 8"}},
  };
  // The loop goes by position, so the order of the array is the order of the cases in the pump
  // program.
  for (int32_t which = 0; which < static_cast<int32_t>(std::size(cases)); ++which) {
    host.debugger.calls.clear();
    EXPECT_EQ(run("pump", which), cases[which].calls) << cases[which].command;
  }
}

TEST_F(SystemCommands, CommandLineIsTheArgumentTextTrimmed) {
  const struct {
    const char* arguments;
    const char* line;
  } cases[] = {
      {"  -w 2  ", "note: -w 2"},
      {"\t-x\t", "note: \t-x\t"},
      {"   ", "note: "},
  };
  for (const auto& c : cases) {
    host.debugger.calls.clear();
    EXPECT_EQ(run("services", kCommandLine, {}, c.arguments), ended({c.line, "note: 0"}))
        << c.arguments;
  }
}

TEST_F(SystemCommands, SetEnvAndGetEnvShareTheProcessEnvironment) {
  const char* kVar = "KORVO_SYS_VAR";
  // Both cases are cleared so that values left by an earlier run cannot change the reads.
  unsetenv(kVar);
  unsetenv("korvo_sys_var");
  // Two names that differ in case only, the lower-case one first in the environment.
  setenv("korvo_case", "lower", 1);
  setenv("KORVO_CASE", "upper", 1);
  const struct {
    const char *name, *value, *read, *got;
  } rows[] = {
      {"", "", kVar, ""},  // not set yet
      {kVar, "1", kVar, "1"},
      {kVar, "", kVar, ""},  // an empty value removes it
      {kVar, "two words", kVar, "two words"},
      {"", "x", kVar, "two words"},           // an empty name changes nothing
      {"KORVO_SYS_VAR=a", "b", kVar, "a=b"},  // the first "=" ends the name
      {"", "", "korvo_sys_var", "a=b"},       // a name in another case finds the variable
      {"korvo_sys_var", "lower", "Korvo_Sys_Var", "lower"},  // and SetEnv changes it
      {"", "", "KORVO_NOT_SET_EVER", ""},
      {"", "", "KORVO_CASE", "upper"},  // the exact name first
      {"", "", "korvo_case", "lower"},
      {"", "", "Korvo_Case", "lower"},  // else the first in the environment's order
      {"Korvo_Case", "set", "korvo_case", "set"},
      {"", "", "KORVO_CASE", "upper"},
      {"korvo_SYS_var", "", kVar, ""},  // removed under any case
  };
  std::vector<std::string> texts, expected;
  for (const auto& r : rows) {
    // Each row becomes three texts for the program to use in turn: a name, a value and a name to
    // read back.
    texts.insert(texts.end(), {r.name, r.value, r.read});
    expected.push_back(std::string("note: ") + r.got);
  }
  // The final note is the one every services case ends with.
  expected.push_back("note: 0");
  EXPECT_EQ(run("services", kEnvironment, texts), ended(expected));
  // The process's own environment changed: programs started later inherit it.
  EXPECT_EQ(std::getenv(kVar), nullptr) << "an empty value removes the variable";
  EXPECT_EQ(std::getenv("korvo_sys_var"), nullptr) << "no second variable was made";
  ASSERT_NE(std::getenv("korvo_case"), nullptr);
  // SetEnv under Korvo_Case changed the lower-case variable that GetEnv of that name had found.
  EXPECT_STREQ(std::getenv("korvo_case"), "set");
  EXPECT_STREQ(std::getenv("KORVO_CASE"), "upper");
  // These are removed by hand, since the rows leave them set.
  unsetenv("korvo_case");
  unsetenv("KORVO_CASE");
}

TEST_F(SystemCommands, DebugLogAndTheDebugRoutinesReachTheDebuggerUnchanged) {
  // DebugLog and the debug routines pass the lowest and highest ints through unchanged.
  EXPECT_EQ(run("services", kDebug), ended({"log: to the log", "log: ", "stmt -1 -2147483648",
                                            "enter 1 -2 2147483647", "leave", "note: 0"}));
}

TEST_F(SystemCommands, DelayWaitsAtLeastItsTimeByMilliSecs) {
  EXPECT_EQ(run("services", kDelay), ended({"note: 1", "note: 0"}));
}

int32_t answer_cancel_slowly(const char*, const char*, uint32_t) {
  // The 5 ms sleep makes sure the clock moves while the message box is answered.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return os::IDCANCEL;
}

// The deadline of the lowest int lies 2^31 ms ahead: once the clock has moved, a signed
// difference would read it as three weeks away.
TEST_F(SystemCommands, DelayOfTheLowestIntReturnsAfterOnePumpWhileTheClockMoves) {
  // A slow cancel is the answer to any box the case shows.
  os::set_message_box_answer(answer_cancel_slowly);
  const std::vector<std::string> calls = run("services", kDelayLowest);
  os::set_message_box_answer(nullptr);
  EXPECT_EQ(calls, ended({"note: returned", "note: 0"}));
}

TEST_F(SystemCommands, SystemPropertyAnswersAndReleasesItsKey) {
  // SystemProperty answers "Intel" for one key and the empty string for another.
  EXPECT_EQ(run("services", kProperty), ended({"note: Intel", "note: ", "note: 0"}));
}

TEST_F(SystemCommands, ExecFileStartsAProgramThatInheritsSetEnvAndIgnoresFailures) {
  const ScratchDir scratch;
  // Writes its KORVO_SYS_CHILD and then its arguments, as the argument recorder does.
  scratch.write("child.sh",
                "#!/bin/sh\nfor a in \"$KORVO_SYS_CHILD\" \"$@\"; do printf '[%s]\\n' \"$a\"; done"
                " > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n",
                true);
  // The command is the script's path followed by its arguments, and the quoted words reach the
  // child as one argument.
  EXPECT_EQ(run("services", kExec, {scratch / "child.sh" + " one \"two words\""}),
            ended({"note: went on", "note: 0"}));
  // The first line is the child's KORVO_SYS_CHILD, so the child inherited the environment the
  // program set.
  EXPECT_EQ(recorded_arguments(scratch.path() / "child.sh"), "[inherited]\n[one]\n[two words]\n");
  // The variable is removed so that it does not carry over into later tests.
  unsetenv("KORVO_SYS_CHILD");
}

std::vector<std::string> boxes;
int32_t answer_cancel(const char* text, const char* caption, uint32_t) {
  // Each box shown is recorded as text|caption, and then cancelled.
  boxes.push_back(std::string(text) + "|" + caption);
  return os::IDCANCEL;
}

TEST_F(SystemCommands, AppTitleWithTheDefaultClosePromptClosesWithoutAQuestion) {
  boxes.clear();
  os::set_message_box_answer(answer_cancel);
  const std::vector<std::string> calls = run("services", kTitle);
  os::set_message_box_answer(nullptr);
  // The first close asks the prompt, the cancel keeps the program running, and after a title with
  // the default empty prompt the close happens without a box.
  EXPECT_EQ(calls, (std::vector<std::string>{"note: Korvo|Really quit?", "note: kept running",
                                             "note: Korvo 2|", "note: 0"}));
  // Exactly one box was shown, from the first close.
  EXPECT_THAT(boxes, ElementsAre("Really quit?|Korvo"));
}

TEST_F(SystemCommands, TimersRefuseRatesOutside1To1000AndTickUntilFreed) {
  // The program notes 0 and 1 results that show rates outside 1 to 1000 being refused and a timer
  // ticking until it is freed.
  EXPECT_EQ(run("services", kTimers),
            ended({"note: 0", "note: 0", "note: 0", "note: 1", "note: 1", "note: 1", "note: 0"}));
}

}  // namespace
