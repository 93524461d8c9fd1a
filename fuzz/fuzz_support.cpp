#include "fuzz_support.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/fault_translator.h"
#include "os/process/faults.h"
#include "platform/decoder_host.h"

namespace fuzz {
namespace {

[[noreturn]] void report_and_abort(const char* what, const char* message) {
  // Also inside a signal handler: only async-signal-safe calls.
  ssize_t ignored = write(2, what, std::strlen(what));
  ignored = write(2, message, std::strlen(message));
  ignored = write(2, "\n", 1);
  (void)ignored;
  abort();
}

[[noreturn]] void report_fault(uint32_t code) {
  report_and_abort("fuzz: processor fault inside the entry: ", hardware_fault_message(code));
}

using Clock = std::chrono::steady_clock;

// When the running input started, in clock ticks; 0 between inputs. The thread it runs on.
std::atomic<Clock::rep> runStart{0};
pthread_t runThread;

void watch_for_hangs() {
  const char* setting = std::getenv("KORVO_FUZZ_HANG_SECONDS");
  const int limit = setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 120;
  std::thread([limit] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const Clock::rep start = runStart.load();
      if (start != 0 &&
          Clock::now() - Clock::time_point(Clock::duration(start)) > std::chrono::seconds(limit)) {
        // Aborted on its own thread, so that the engine's report shows where it hangs.
        static const char kHang[] = "fuzz: hang: the entry ran longer than the hang limit\n";
        ssize_t ignored = write(2, kHang, sizeof kHang - 1);
        (void)ignored;
        pthread_kill(runThread, SIGABRT);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        abort();
      }
    }
  }).detach();
}

}  // namespace

os::Surface* xrgb_surface(os::DirectDraw* dd, int32_t width, int32_t height) {
  os::DDSurfaceDesc d{};
  d.flags = os::DDSD_CAPS | os::DDSD_WIDTH | os::DDSD_HEIGHT | os::DDSD_PIXELFORMAT;
  d.width = static_cast<uint32_t>(width);
  d.height = static_cast<uint32_t>(height);
  d.caps = os::DDSCAPS_OFFSCREENPLAIN | os::DDSCAPS_SYSTEMMEMORY;
  d.pixelFormat = os::pixel_format_xrgb8888();
  os::Surface* s = nullptr;
  (void)dd->createSurface(d, &s);  // null when refused
  return s;
}

Run::Run() {
  // The decoders call the runtime through the host it installs as it starts.
  static const bool watching = (watch_for_hangs(), install_decoder_host(), true);
  thread_local const bool routed = (os::route_faults(report_fault), true);
  (void)watching;
  (void)routed;
  runThread = pthread_self();
  runStart = std::max<Clock::rep>(1, Clock::now().time_since_epoch().count());
}

Run::~Run() { runStart = 0; }

}  // namespace fuzz
