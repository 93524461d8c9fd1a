/*
 * Tests how run_program creates the command modules, runs the entry and destroys the modules,
 * against a PlatformRuntime. Eleven command modules, built from templates, write each create and
 * destroy into a shared log. Before each test the fixture resets the globals stepLog,
 * failingModule, throwingModule and entered. It also creates a platform that reports to a
 * RecordingDebugger. Each test then compares the log and the debugger's calls with sequences built
 * by helpers: creates in forward order, destroys from a given index down to 0.
 */
#include "host/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/entry.h"
#include "base/kv_ex.h"
#include "host/debugger.h"
#include "platform/platform_runtime.h"
#include "support/test_host.h"

namespace {

// Eleven modules that record their steps into one shared log; one of them may fail.
std::vector<std::string>* stepLog;
int failingModule;   // index whose create returns false, -1 none
int throwingModule;  // index whose create raises a runtime error, -1 none

// Logs the create before raising or failing, so a failing module still shows in the log.
template <int I>
bool create_step() {
  stepLog->push_back("create " + std::to_string(I));
  if (I == throwingModule) raise_runtime_error("create blew up");
  return I != failingModule;
}
// Always succeeds, so only the order of the destroys is under test.
template <int I>
bool destroy_step() {
  stepLog->push_back("destroy " + std::to_string(I));
  return true;
}
// Registers nothing; these modules only record their steps.
void no_link(const Registrar&) {}

// The last string of each entry is the text in the startup error report when that module's create
// fails. For example, index 7 gives "Startup Error: graphics_create failed".
const CommandModule kTestModules[] = {
    {"m0", create_step<0>, destroy_step<0>, no_link, "basic_create failed"},
    {"m1", create_step<1>, destroy_step<1>, no_link, "math_create failed"},
    {"m2", create_step<2>, destroy_step<2>, no_link, "string_create failed"},
    {"m3", create_step<3>, destroy_step<3>, no_link, "stream_create failed"},
    {"m4", create_step<4>, destroy_step<4>, no_link, "sockets_create failed"},
    {"m5", create_step<5>, destroy_step<5>, no_link, "filesystem_create failed"},
    {"m6", create_step<6>, destroy_step<6>, no_link, "bank_create failed"},
    {"m7", create_step<7>, destroy_step<7>, no_link, "graphics_create failed"},
    {"m8", create_step<8>, destroy_step<8>, no_link, "input_create failed"},
    {"m9", create_step<9>, destroy_step<9>, no_link, "audio_create failed"},
    {"m10", create_step<10>, destroy_step<10>, no_link, "multiplay_create failed"},
};

// Commands as compiled code reaches them: through the boundary wrapper.
void end_command() { throw kvEx{nullptr}; }
// Raises with the given text; compiled code reaches it through the Entry wrapper, as the tests do.
void error_command(const char* text) { raise_runtime_error(text); }

// Set by an entry that ran to the line setting it, so a false value shows the entry was skipped or
// left early.
bool entered;

class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    stepLog = &log;
    failingModule = -1;
    throwingModule = -1;
    entered = false;
    // The platform reports to dbg, so each report lands in dbg.calls.
    platform = PlatformRuntime::create(nullptr, "", &dbg);
    ASSERT_NE(platform, nullptr);
  }
  void TearDown() override { PlatformRuntime::destroy(platform); }

  // The result is null after a normal run or an end, and the message after an error or a failed
  // start.
  const char* run(ProgramEntry entry) { return run_program(platform, entry, 1, kTestModules); }

  std::vector<std::string> creates(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("create " + std::to_string(i));
    return v;
  }
  // Counts down to 0 inclusive: destroysFrom(6) gives destroy 6 through destroy 0, seven entries.
  std::vector<std::string> destroysFrom(int top) {
    std::vector<std::string> v;
    for (int i = top; i >= 0; --i) v.push_back("destroy " + std::to_string(i));
    return v;
  }
  std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  RecordingDebugger dbg;
  std::vector<std::string> log;
  PlatformRuntime* platform = nullptr;
};

// All eleven are created in order, the entry runs, then all are destroyed from 10 down to 0.
TEST_F(Runner, EntryReturnsThenModulesGoInReverse) {
  EXPECT_EQ(run([] { entered = true; }), nullptr);
  EXPECT_TRUE(entered);
  EXPECT_EQ(log, join(creates(11), destroysFrom(10)));
  // The end report suspends first, as every report does.
  EXPECT_EQ(dbg.calls, (std::vector<std::string>{"stop", "info: Program has ended"}));
}

// end_command throws a kvEx with a null message. The entry stops there, so entered stays false,
// the run returns null and no report is made.
TEST_F(Runner, EndReportsNothing) {
  EXPECT_EQ(run([] {
              Entry<&end_command>::call();
              entered = true;
            }),
            nullptr);
  EXPECT_FALSE(entered);
  EXPECT_EQ(log, join(creates(11), destroysFrom(10)));
  EXPECT_TRUE(dbg.calls.empty());
}

TEST_F(Runner, RuntimeErrorIsReportedAndReturned) {
  const char* result = run([] { Entry<&error_command>::call("Offset out of range"); });
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, "Offset out of range");
  // A host's debugger in a window: the suspension first, then the message.
  EXPECT_EQ(dbg.calls, (std::vector<std::string>{"stop", "error: Offset out of range"}));
  EXPECT_EQ(log, join(creates(11), destroysFrom(10)));
}

// The end request made before the run still lets every module be created and destroyed, but the
// entry is skipped and no report is made.
TEST_F(Runner, EndRequestBeforeTheStartSkipsTheEntry) {
  platform->asyncEnd();
  EXPECT_EQ(run([] { entered = true; }), nullptr);
  EXPECT_FALSE(entered);
  EXPECT_EQ(log, join(creates(11), destroysFrom(10)));
  EXPECT_TRUE(dbg.calls.empty());
}

// Creates 0 to 7 are logged, but module 7 is not destroyed because its create failed, so the
// destroys run from 6 down to 0.
TEST_F(Runner, FailingCreateReportsAndUnwindsInReverse) {
  failingModule = 7;
  EXPECT_STREQ(run([] { entered = true; }), "Unable to start program");
  EXPECT_FALSE(entered);
  EXPECT_EQ(log, join(creates(8), destroysFrom(6)));
  EXPECT_EQ(dbg.calls,
            (std::vector<std::string>{"stop", "info: Startup Error: graphics_create failed"}));
}

// Module 0's create fails, so there is no earlier module to destroy.
TEST_F(Runner, FailingFirstCreateDestroysNothing) {
  failingModule = 0;
  EXPECT_STREQ(run([] { entered = true; }), "Unable to start program");
  EXPECT_EQ(log, creates(1));
}

// The raise is reported as an error first. The startup error then names module 8, and modules 7 to
// 0 are destroyed.
TEST_F(Runner, RuntimeErrorInsideACreateStepCountsAsItsFailure) {
  throwingModule = 8;
  EXPECT_STREQ(run([] { entered = true; }), "Unable to start program");
  EXPECT_FALSE(entered);
  EXPECT_EQ(log, join(creates(9), destroysFrom(7)));
  EXPECT_EQ(dbg.calls, (std::vector<std::string>{"stop", "error: create blew up",
                                                 "info: Startup Error: input_create failed"}));
}

}  // namespace

namespace {

// With failing module 8 the log holds 9 creates and 8 destroys, 17 entries, ending with destroy 0.
// EXPECT_NO_THROW checks that the failed start does not escape run_program with the default
// debugger.
TEST(RunnerWithDefaultDebugger, FailingCreateEndsTheStartInOrder) {
  std::vector<std::string> log;
  stepLog = &log;
  failingModule = 8;
  throwingModule = -1;
  DefaultDebugger dd;
  PlatformRuntime* p = PlatformRuntime::create(nullptr, "", &dd);
  ASSERT_NE(p, nullptr);
  const char* result = nullptr;
  EXPECT_NO_THROW(result = run_program(
                      p, [] { entered = true; }, 0, kTestModules));
  PlatformRuntime::destroy(p);
  EXPECT_STREQ(result, "Unable to start program");
  EXPECT_EQ(log.size(), 9u + 8u);
  EXPECT_EQ(log.back(), "destroy 0");
}

}  // namespace

namespace {

// After the platform is destroyed, raise_runtime_error still throws a kvEx with its message. It
// makes no new report: the debugger's call count stays the same.
TEST(RunnerAfterTheRun, AnErrorOutsideARunReachesNoDestroyedPlatform) {
  RecordingDebugger dbg;
  PlatformRuntime* p = PlatformRuntime::create(nullptr, "", &dbg);
  ASSERT_NE(p, nullptr);
  std::vector<std::string> log;
  stepLog = &log;
  failingModule = throwingModule = -1;
  run_program(
      p, [] {}, 1, kTestModules);
  PlatformRuntime::destroy(p);
  // The run state still names the destroyed platform; the error must not report through it.
  const size_t reports = dbg.calls.size();
  try {
    raise_runtime_error("Offset out of range");
    FAIL() << "returned";
  } catch (const kvEx& e) {
    EXPECT_STREQ(e.message, "Offset out of range");
  }
  EXPECT_EQ(dbg.calls.size(), reports);
}

}  // namespace
