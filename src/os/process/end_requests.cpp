#include "os/process/end_requests.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "os/process/forced_end.h"
#include "os/process/threads.h"

namespace os {
namespace {

// The signals taken: a stop signal that the parent left ignored (nohup, a background job) stays
// ignored.
sigset_t taken;
std::atomic<int> stopSignal{0};
std::atomic<bool> endAsked{false};
std::atomic<bool> displayLost{false};
std::atomic<bool> threadOutOfMemory{false};
void (*endCallback)() = nullptr;
bool watching = false;

int wake_descriptor() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

// `sig` is the stop signal that asks, 0 for the lost display.
void ask_end(int sig) {
  endAsked = true;
  watch_end_request(sig);
  const uint64_t one = 1;
  if (wake_descriptor() >= 0) (void)!write(wake_descriptor(), &one, sizeof one);
}

void watch() {
  for (;;) {
    int sig = 0;
    if (sigwait(&taken, &sig) != 0) continue;
    int none = 0;
    if (!stopSignal.compare_exchange_strong(none, sig)) {
      // Asked again while ending: the user means it. (Under an emulator the end's own raise
      // can be a signal to the process, which comes here too.)
      force_end(sig);
    }
    ask_end(sig);
    if (endCallback) endCallback();
  }
}

// Blocks the stop signals and starts the thread that takes them; once.
void start_watch() {
  if (watching) return;
  watching = true;
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  // Without the thread nothing would take them: they keep their default action then.
  if (!start_detached_thread("korvo-signals", 64 * 1024, watch))
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
}

}  // namespace

void prepare_stop_signals() {
  sigemptyset(&taken);
  for (const int sig : kStopSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&taken, sig);
  }
  // A child that a library forks takes the signals of its process group, a Ctrl+C or a hang-up,
  // as any process does.
  pthread_atfork(nullptr, nullptr, [] { pthread_sigmask(SIG_UNBLOCK, &taken, nullptr); });
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  wake_descriptor();
}

void watch_stop_signals(void (*onEnd)()) {
  endCallback = onEnd;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) start_watch();
}

void display_started() {
  if (endCallback) start_watch();  // asked for by watch_stop_signals
}

bool end_asked() { return endAsked.load(std::memory_order_relaxed); }

int end_asked_descriptor() { return wake_descriptor(); }

void note_display_lost(const char* name) {
  if (!displayLost.exchange(true)) {
    std::fprintf(stderr, "Lost the connection to the display \"%s\"\n", name ? name : "");
    std::fflush(stderr);
  }
  ask_end(0);
}

bool display_lost() { return displayLost.load(); }

void note_thread_out_of_memory() { threadOutOfMemory = true; }

bool take_thread_out_of_memory() {
  return threadOutOfMemory.load(std::memory_order_relaxed) && threadOutOfMemory.exchange(false);
}

void end_by_stop_signal() {
  const int sig = stopSignal.load();
  if (sig == 0) return;
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  raise(sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + sig);
}

}  // namespace os
