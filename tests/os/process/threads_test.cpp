#include "os/process/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <string>

#include "base/fpu.h"
#include "os/process/event.h"

namespace {

// What a started thread found on itself before anything of its own ran.
struct Seen {
  uint16_t controlWord = 0;
  std::string name;
  bool stopSignalsBlocked[3] = {};
};
Seen seen;  // a detached body takes no argument
os::Event looked;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void look() {
  seen.controlWord = fpu::control_word();
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen.name = name;
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int i = 0; i < 3; ++i) seen.stopSignalsBlocked[i] = sigismember(&mask, kStopSignals[i]) == 1;
  looked.set();
}

struct Start {
  const char* how;
  const char* name;
  const char* shown;
  bool (*start)(const char* name);
};

const Start kStarts[] = {
    {"joined", "korvo-test", "korvo-test",
     [](const char* name) {
       std::thread t = os::start_thread(name, look);
       t.join();
       return true;
     }},
    {"detached, long name", "korvo-test-detached", "korvo-test-deta",
     [](const char* name) { return os::start_detached_thread(name, 64 * 1024, look); }},
};

// The starter runs at the program's precision with the stop signals open, so that a thread which
// only inherited its starter's state shows it.
TEST(Threads, StartWithTheDefaultControlWordTheirNameAndTheStopSignalsBlocked) {
  for (const Start& s : kStarts) {
    SCOPED_TRACE(s.how);
    seen = Seen{};
    sigset_t stop, before, after;
    sigemptyset(&stop);
    for (const int sig : kStopSignals) sigaddset(&stop, sig);
    pthread_sigmask(SIG_UNBLOCK, &stop, &before);
    const uint16_t saved = fpu::control_word();
    fpu::set_control_word(fpu::kProgramWord);
    const bool started = s.start(s.name);
    fpu::set_control_word(saved);
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(looked.wait(60000));

    EXPECT_EQ(seen.controlWord, fpu::kThreadDefault);
    EXPECT_EQ(seen.name, s.shown);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(seen.stopSignalsBlocked[i]) << "signal " << kStopSignals[i];
      EXPECT_FALSE(sigismember(&after, kStopSignals[i])) << "the starter's mask is its own again";
    }
  }
}

}  // namespace
