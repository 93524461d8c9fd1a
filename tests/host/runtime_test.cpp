/*
 * Tests the Runtime object that runtimeGetRuntime returns: its version, its symbol enumeration and
 * how execute sets up and ends a run. Enumeration goes through nextSymbol until it returns null; a
 * pass ended that way, or by shutdown, starts again from the first name. Each run checks the
 * command line, the x87 control word, the end report and PlatformRuntime::current after the run.
 */
#include "host/runtime.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/linker.h"
#include "platform/platform_runtime.h"
#include "support/test_host.h"

namespace {

TEST(RuntimeInterface, VersionAndIdentity) {
  Runtime* r = runtimeGetRuntime();
  ASSERT_NE(r, nullptr);
  // The same object comes back on every call.
  EXPECT_EQ(r->version(), 178);
  EXPECT_EQ(runtimeGetRuntime(), r);
}

// One whole enumeration: names with their values, asked before the next name.
std::set<std::string> enumerate(Runtime* r, int* count) {
  std::set<std::string> names;
  *count = 0;
  while (const char* name = r->nextSymbol()) {
    // symbolValue gives -1 for a name it does not hold. It accepts the pointer nextSymbol handed
    // out but not a copy of the same text, so the lookup compares pointers.
    EXPECT_NE(r->symbolValue(name), -1) << name;
    const std::string copy = name;
    EXPECT_EQ(r->symbolValue(copy.c_str()), -1) << "lookup is by pointer, not by text: " << name;
    // insert's second member is false when the name was already seen in this pass.
    EXPECT_TRUE(names.insert(copy).second) << "handed out twice: " << name;
    ++*count;
  }
  return names;
}

// After null, nextSymbol starts over, so a second full pass gives the same names and count.
TEST(RuntimeInterface, EnumerationHandsOutEachNameOnceThenStartsAgain) {
  Runtime* r = runtimeGetRuntime();
  int first = 0, second = 0;
  const auto a = enumerate(r, &first);
  const auto b = enumerate(r, &second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(first, second);
}

TEST(RuntimeInterface, TheWholeTableIsRegisteredUnderDistinctLinkNames) {
  int total = 0;
  const auto names = enumerate(runtimeGetRuntime(), &total);
  int commands = 0;
  std::set<std::string> linkNames;
  for (const std::string& n : names) {
    // Names without a leading '_' are commands. Of 338 names, 286 are commands and the other 52
    // are 48 support routines and 4 type records.
    if (n[0] != '_') ++commands;
    EXPECT_TRUE(linkNames.insert(link_name(n)).second) << "two names link as " << link_name(n);
  }
  EXPECT_EQ(total, 338);
  EXPECT_EQ(commands, 286);
  EXPECT_EQ(total - commands, 48 + 4) << "support routines and type records";
}

TEST(RuntimeInterface, ShutdownMidwayRestartsTheEnumeration) {
  Runtime* r = runtimeGetRuntime();
  int total = 0;
  const auto all = enumerate(r, &total);
  if (total == 0) GTEST_SKIP() << "no symbols registered";
  // Takes one name and leaves the pass midway; shutdown must end it, so that pointer no longer
  // resolves and the next pass starts from the first name.
  const char* firstName = r->nextSymbol();
  ASSERT_NE(firstName, nullptr);
  r->shutdown();
  EXPECT_EQ(r->symbolValue(firstName), -1) << "a pointer from an ended enumeration";
  int again = 0;
  EXPECT_EQ(enumerate(r, &again), all);
  EXPECT_EQ(again, total);
}

// Requests made while no run is going are dropped. The later run enters its entry and ends with
// the normal report.
TEST(RuntimeInterface, AsyncRequestsWithoutARunDoNothing) {
  Runtime* r = runtimeGetRuntime();
  r->asyncStop();
  r->asyncRun();
  r->asyncEnd();
  // A run afterwards is not ended by the earlier requests.
  static bool entered;
  entered = false;
  RecordingDebugger dbg;
  r->execute([] { entered = true; }, "", &dbg);
  EXPECT_TRUE(entered);
  ASSERT_FALSE(dbg.calls.empty());
  EXPECT_EQ(dbg.calls.back(), "info: Program has ended");
}

TEST(RuntimeInterface, ExecuteTrimsBlanksAndRestoresTheUnit) {
  static std::string seen;
  static uint16_t cwInside;
  RecordingDebugger dbg;
  runtimeGetRuntime()->execute(
      [] {
        seen = PlatformRuntime::current->commandLine();
        uint16_t w;
        asm volatile("fnstcw %0" : "=m"(w));
        cwInside = w;
      },
      "  -w 2 \t  ", &dbg);
  // Leading and trailing spaces are removed but the tab stays, so "  -w 2 \t  " becomes "-w 2 \t".
  EXPECT_EQ(seen, "-w 2 \t");
  // The mask keeps the x87 exception masks (bits 0 to 5), precision (bits 8 and 9) and rounding
  // (bits 10 and 11). Precision 00 inside the run means 24-bit; 10 after it means 53-bit.
  EXPECT_EQ(cwInside & 0x0F3F, 0x003F) << "24-bit precision, nearest, all masked";
  uint16_t after;
  asm volatile("fnstcw %0" : "=m"(after));
  EXPECT_EQ(after & 0x0F3F, 0x023F) << "53-bit precision, nearest, all masked";
  EXPECT_EQ(PlatformRuntime::current, nullptr);
}

TEST(RuntimeInterface, NestedExecuteRunsNothing) {
  static bool innerEntered;
  static Runtime* r;
  r = runtimeGetRuntime();
  innerEntered = false;
  RecordingDebugger dbg;
  r->execute(
      [] {
        RecordingDebugger inner;
        r->execute([] { innerEntered = true; }, "", &inner);
        EXPECT_TRUE(inner.calls.empty());
        EXPECT_NE(PlatformRuntime::current, nullptr) << "the outer run keeps its platform";
        // The refused execute must not have taken the outer run's requests away.
        r->asyncEnd();
        EXPECT_FALSE(PlatformRuntime::current->idle());
      },
      "", &dbg);
  EXPECT_FALSE(innerEntered);
  // The end request reached the outer run, which dropped its debugger: no end report.
  EXPECT_TRUE(dbg.calls.empty());
}

}  // namespace
