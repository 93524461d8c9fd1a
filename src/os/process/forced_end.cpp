#include "os/process/forced_end.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "os/process/threads.h"

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

// Never destroyed: a forced end may come while the process runs its exit-time destructors.
struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  bool programLeft = false;
  bool started = false;
  int sig = 0;
};

Watch& watch() {
  static Watch* w = new Watch;
  return *w;
}

std::atomic<void (*)()> writer{nullptr};

void keep_time() {
  Watch& w = watch();
  std::unique_lock g(w.lock);
  const bool left = w.changed.wait_for(g, std::chrono::milliseconds(kEndTakenWithinMs),
                                       [&] { return w.programLeft; });
  if (left) {
    // Leaving started the orderly end: it has its own, longer time.
    w.changed.wait_for(g, std::chrono::milliseconds(kOrderlyEndWithinMs), [] { return false; });
  }
  const int sig = w.sig;
  g.unlock();
  force_end(sig);
}

}  // namespace

void set_forced_end_writer(void (*writeOut)()) { writer = writeOut; }

void note_program_left() {
  Watch& w = watch();
  {
    std::lock_guard g(w.lock);
    if (w.programLeft) return;
    w.programLeft = true;
  }
  w.changed.notify_all();
}

void watch_end_request(int sig) {
  Watch& w = watch();
  {
    std::lock_guard g(w.lock);
    // A stop signal after the lost display ends the process by the signal, as the orderly end
    // would.
    if (sig != 0) w.sig = sig;
    if (w.started) return;
    w.started = true;
  }
  // Without the thread the end is left to the program thread, as before any request.
  (void)start_detached_thread("korvo-end-watch", 64 * 1024, keep_time);
}

void force_end(int sig) {
  if (void (*writeOut)() = writer.load()) writeOut();
  if (sig != 0) {
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
  }
  _exit(1);
}

}  // namespace os
