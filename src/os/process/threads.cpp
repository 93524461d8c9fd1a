#include "os/process/threads.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <new>

#include "base/fpu.h"
#include "os/process/end_requests.h"

namespace os {
namespace {

// Blocks the stop signals in the calling thread while it lives, so that a thread started
// meanwhile has them blocked before it runs anything; the caller's mask comes back at the end.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int sig : kStopSignals) sigaddset(&stop, sig);
    pthread_sigmask(SIG_BLOCK, &stop, &saved_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

struct DetachedStart {
  const char* name;
  void (*body)();
};

void* run_detached(void* start) {
  const DetachedStart s = *static_cast<DetachedStart*>(start);
  delete static_cast<DetachedStart*>(start);
  enter_thread(s.name);
  s.body();
  return nullptr;
}

}  // namespace

void enter_thread(const char* name) {
  fpu::set_control_word(fpu::kThreadDefault);
  if (name == nullptr) return;
  char shown[16];
  std::strncpy(shown, name, sizeof shown - 1);
  shown[sizeof shown - 1] = '\0';
  pthread_setname_np(pthread_self(), shown);  // only a name: the thread runs without it
}

std::thread start_thread(const char* name, std::function<void()> body) {
  StopSignalsBlocked blocked;
  return std::thread([name, body = std::move(body)] {
    enter_thread(name);
    body();
  });
}

bool start_detached_thread(const char* name, size_t stackBytes, void (*body)()) {
  auto* start = new (std::nothrow) DetachedStart{name, body};
  if (start == nullptr) return false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  int failed;
  {
    StopSignalsBlocked blocked;
    failed = pthread_create(&thread, &attr, run_detached, start);
  }
  pthread_attr_destroy(&attr);
  if (failed != 0) delete start;
  return failed == 0;
}

}  // namespace os
