// The requests from outside to end a runtime: the system's stop signals in each kind of wait,
// the display going away under the program, and a display that is not there at the start.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "x_session.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int count_lines(const std::string& text, const std::string& part) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

}  // namespace

TEST(EndRequest, EachStopSignalEndsEachWaitInOrderAndTheProcessEndsByIt) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  const XServer x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  const struct {
    const char* wait;
    bool returns;  // the wait is cut short and returns; the program ends at its next pump
  } waits[] = {
      {"delay", false}, {"waitkey", false}, {"input", false}, {"accept", true}, {"dialog", true}};
  for (const auto& [wait, returns] : waits) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      const std::string what = std::string(wait) + " " + strsignal(sig);
      RuntimeProcess program(std::string("stop_") + wait, &x);
      wait_for([&] { return !program.step("ready").empty() || program.ended(); });
      ASSERT_EQ(program.step("ready"), "1") << what << ": " << program.standard_error();
      const Clock::time_point sent = Clock::now();
      program.signal(sig);
      program.wait_exit();
      std::printf("%s: ended %.2f s after the signal\n", what.c_str(), seconds_since(sent));
      EXPECT_EQ(program.end_signal(), sig) << what << ": " << program.standard_error();
      EXPECT_EQ(program.step("after"), returns ? "1" : "") << what;
      std::ifstream out(program.directory() / "out.txt");
      int lines = 0;
      std::string line, last;
      while (std::getline(out, line)) ++lines, last = line;
      EXPECT_EQ(lines, 300) << what;
      EXPECT_EQ(last, "299\r") << what;
    }
  }
}

TEST(EndRequest, AServerThatEndsUnderTheProgramEndsItWithOneLineAndAFailure) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* wait;
    bool returns;  // the wait is cut short and returns; the program ends at its next pump
  } waits[] = {{"delay", false}, {"dialog", true}};
  for (const auto& [wait, returns] : waits) {
    XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    RuntimeProcess program(std::string("stop_") + wait, &x);
    wait_for([&] { return !program.step("ready").empty() || program.ended(); });
    ASSERT_EQ(program.step("ready"), "1") << wait << ": " << program.standard_error();
    // The dialog is on the screen before the server goes.
    if (std::string(wait) == "dialog")
      wait_for(
          [&] { return find_window(x, "Start Multiplayer Game").has_value() || program.ended(); });
    const Clock::time_point gone = Clock::now();
    x.end();
    const int status = program.wait_exit();
    std::printf("%s: ended %.2f s after the server\n", wait, seconds_since(gone));
    EXPECT_NE(status, 0) << wait;
    EXPECT_NE(status, -1) << wait << ": still running";
    EXPECT_EQ(program.end_signal(), 0) << wait;
    const std::string err = program.standard_error();
    EXPECT_EQ(count_lines(err, "Lost the connection to the display \"" + x.name() + "\""), 1)
        << err;
    EXPECT_EQ(count_lines(err, "XIO"), 0) << err;
    // In order: the program went on from its wait and its unclosed file was written out.
    EXPECT_EQ(program.step("after"), returns ? "1" : "") << wait;
    std::ifstream out(program.directory() / "out.txt");
    int lines = 0;
    for (std::string line; std::getline(out, line);) ++lines;
    EXPECT_EQ(lines, 300) << wait;
  }
}

TEST(EndRequest, ADisplayThatIsNotThereIsNamedAndTheStartFails) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  XServer x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  x.end();
  RuntimeProcess program("stop_delay", &x);
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_EQ(program.step("ready"), "");
  const std::string err = program.standard_error();
  EXPECT_EQ(count_lines(err, "Startup Error: graphics_create failed: cannot open the display \"" +
                                 x.name() + "\""),
            1)
      << err;
}
