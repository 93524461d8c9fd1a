// The requests from outside to end a runtime: the system's stop signals in each kind of wait,
// the display going away under the program, and a display that is not there at the start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x_session.h"

namespace {

// How long an end may take before the test calls it a hang: the forced end's 3 s and room for
// a slow machine (the times taken are printed).
constexpr double kEndBound = 15.0;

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

// A listener on the loopback whose queue is full: the system drops the next connection's SYN,
// so a connect to it waits for as long as the system retries (half a minute and more).
class FullListener {
 public:
  FullListener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || filler_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
        connect(filler_, reinterpret_cast<sockaddr*>(&a), size) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~FullListener() {
    if (filler_ >= 0) close(filler_);
    if (listener_ >= 0) close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }  // 0 when it could not be made

 private:
  int listener_ = -1, filler_ = -1;
  int port_ = 0;
};

// Whether a connection to the loopback port waits for the answer to its SYN (SYN_SENT, state 02
// in the system's table of TCP sockets).
bool connect_waits(int port) {
  char remote[16];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the headings
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state;
    if (fields >> slot >> local >> peer >> state && peer == remote && state == "02") return true;
  }
  return false;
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
      const std::vector<std::string> lines = program.lines("out.txt");
      ASSERT_EQ(lines.size(), 300u) << what;
      EXPECT_EQ(lines.back(), "299\r") << what;
    }
  }
}

// On a desktop (a window manager; whatever X fonts the machine has): each box the runtime shows,
// and a connect that waits for an answer that never comes. The signal ends the program in
// order, the process ends by it, and no box stays on the screen.
TEST(EndRequest, AStopSignalEndsEachBoxAndAWaitingConnectWithNothingLeftOnTheScreen) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = window_manager_missing(); !why.empty()) GTEST_SKIP() << why;
  const XServer x(true);
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  const FullListener listener;
  ASSERT_NE(listener.port(), 0) << "no listener to connect to";
  const struct {
    const char* wait;
    const char* box;   // the title of the box that the program waits in, or null
    const char* text;  // the box's line on standard error, written as it shows
  } waits[] = {{"error", "Error!", "Out of cheese\n"},
               {"prompt", "Prompt", "Leave the game?\n"},
               {"connect", nullptr, nullptr}};
  for (const auto& [wait, box, text] : waits) {
    for (const int sig : {SIGTERM, SIGINT}) {
      const std::string what = std::string(wait) + " " + strsignal(sig);
      std::vector<std::string> arguments;
      if (!box) arguments.push_back(std::to_string(listener.port()));
      RuntimeProcess program(std::string("stop_") + wait, &x, arguments);
      if (std::string(wait) == "prompt") {
        // The window manager's close of the window asks its close prompt.
        wait_for([&] { return find_window(x, "Prompt").has_value() || program.ended(); });
        x.xwindow("close Prompt");
      }
      ASSERT_TRUE(wait_for([&] {
                    if (program.ended()) return true;
                    if (!box) return connect_waits(listener.port());
                    return program.standard_error().find(text) != std::string::npos &&
                           x.window_count(box) == (std::string(wait) == "prompt" ? 2 : 1);
                  }) &&
                  !program.ended())
          << what << ": not waiting; the runtime said: " << program.standard_error();
      const Clock::time_point sent = Clock::now();
      program.signal(sig);
      program.wait_exit();
      std::printf("%s: ended %.2f s after the signal\n", what.c_str(), seconds_since(sent));
      EXPECT_EQ(program.end_signal(), sig) << what << ": " << program.standard_error();
      EXPECT_EQ(program.lines("out.txt").size(), 300u) << what;
      if (box) {
        // The server removes a client's windows once it has seen the client go.
        EXPECT_TRUE(wait_for([&] { return x.window_count(box) == 0; }, std::chrono::seconds(30)))
            << what << ": a box is left";
      } else {
        EXPECT_EQ(program.step("connected"), "0") << what;
        EXPECT_EQ(program.step("after"), "1") << what;
      }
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
    EXPECT_EQ(program.lines("out.txt").size(), 300u) << wait;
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

namespace {

// The count the mode-changing program last noted, 0 before its first.
int noted_count(const RuntimeProcess& program) { return std::atoi(program.step("count").c_str()); }

// Whether the file the program never closed holds every line the program noted it wrote (and
// perhaps the one after, written before its note), each in order.
::testing::AssertionResult file_whole(const std::vector<std::string>& lines, size_t noted) {
  if (lines.size() < noted || lines.size() > noted + 1)
    return ::testing::AssertionFailure()
           << lines.size() << " lines in the file, " << noted << " written";
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] != std::to_string(i) + "\r")
      return ::testing::AssertionFailure() << "line " << i << " is \"" << lines[i] << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace

// The server killed (as when a desktop session dies) while the program opens one display mode
// after another: at any moment, inside a window's making, its style, its mode or its first
// picture, the program ends in order with the lost display's status and its file written out.
TEST(EndRequest, AServerKilledWhileModesChangeEndsTheProgramInOrderWithItsFileWhole) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  // Milliseconds after the start: before the display, in the first mode, in later ones.
  for (const int moment : {0, 150, 300, 450, 600, 750, 900}) {
    XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    RuntimeProcess program("mode_changes", &x);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    const Clock::time_point gone = Clock::now();
    x.kill_now();
    const int status = program.wait_exit(std::chrono::seconds(60));
    const double took = seconds_since(gone);
    std::printf("killed at %d ms: status %d, %.2f s after the server\n", moment, status, took);
    const std::string what = std::to_string(moment) + " ms: " + program.standard_error();
    ASSERT_NE(status, -1) << what << "still running";
    EXPECT_EQ(program.end_signal(), 0) << what;
    EXPECT_EQ(status, 1) << what;
    // A hang bound only: natively the end comes within a fraction of a second, and past the
    // forced end's 3 s at the latest; a loaded machine under qemu-i386 may add seconds.
    EXPECT_LT(took, kEndBound) << what;
    EXPECT_EQ(count_lines(program.standard_error(), "Assertion"), 0) << what;
    EXPECT_TRUE(file_whole(program.lines("out.txt"), noted_count(program))) << what;
  }
}

// A stop signal while the program thread cannot take it: stuck in a call to a display server that
// never answers (the server stopped while the program changes modes), or busy in a loop of the
// program's own that never calls the runtime. The process still ends by the signal, its file
// written out.
TEST(EndRequest, AStopSignalEndsAProgramStuckInALibraryCallOrBusyInItsOwnCode) {
  if (const std::string why = display_tools_missing(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* program;
    bool freeze;  // the server stops answering before the signal
  } cases[] = {{"mode_changes", true}, {"stop_busy", false}};
  for (const auto& [name, freeze] : cases) {
    XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    RuntimeProcess program(name, &x);
    const char* ready = freeze ? "count" : "ready";
    ASSERT_TRUE(wait_for([&] { return !program.step(ready).empty() || program.ended(); }) &&
                !program.ended())
        << name << ": " << program.standard_error();
    int noted = 300;
    if (freeze) {
      x.freeze(true);
      // Stuck once its count stays for two seconds: every mode waits for the server's answers.
      int last = -1;
      Clock::time_point since = Clock::now();
      ASSERT_TRUE(wait_for(
          [&] {
            if (const int now = noted_count(program); now != last) {
              last = now;
              since = Clock::now();
            }
            return seconds_since(since) >= 2.0;
          },
          std::chrono::seconds(60)))
          << name << ": the program does not wait for the server";
      noted = last;
    }
    const Clock::time_point sent = Clock::now();
    program.signal(SIGTERM);
    program.wait_exit(std::chrono::seconds(60));
    const double took = seconds_since(sent);
    std::printf("%s: ended %.2f s after the signal\n", name, took);
    x.freeze(false);
    EXPECT_EQ(program.end_signal(), SIGTERM) << name << ": " << program.standard_error();
    EXPECT_LT(took, kEndBound) << name;  // a hang bound: the forced end comes after 3 s
    const std::vector<std::string> lines = program.lines("out.txt");
    if (freeze) {
      EXPECT_TRUE(file_whole(lines, static_cast<size_t>(noted))) << name;
    } else {
      ASSERT_EQ(lines.size(), 300u) << name;
      EXPECT_EQ(lines.back(), "299\r") << name;
    }
  }
}
