// PlatformRuntime: its life cycle, the pump, suspension and resumption, and the debugger calls.
#include "platform/platform_runtime.h"

#include "base/debugger.h"
#include "base/kv_ex.h"
#include "base/run_state.h"
#include "os/process/interface.h"
#include "platform/decoder_host.h"
#include "platform/device_calls.h"
#include "platform/display_modes.h"
#include "platform/timer.h"

// Set only by create and cleared only by destroy; create returns null while it is set, so at most
// one runtime exists at a time.
PlatformRuntime* PlatformRuntime::current = nullptr;
PlatformState platformState;

int32_t platform_window_proc(os::HWND hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
  // Messages sent while create_window runs, before current is set, and those that arrive after
  // destroy clears it take the default procedure.
  if (PlatformRuntime::current)
    return PlatformRuntime::current->windowProc(hwnd, message, wParam, lParam);
  return os::def_window_proc(hwnd, message, wParam, lParam);
}

namespace {
// The run state outlives its run: only a platform runtime that still exists takes the report.
void report_to_platform(const char* message) {
  if (runtimePlatform && runtimePlatform == PlatformRuntime::current)
    runtimePlatform->debugError(message);
}
}  // namespace

PlatformRuntime* PlatformRuntime::create(void* instance, const char* arguments,
                                         Debugger* debugger) {
  if (current) return nullptr;
  // The module-wide state is global and may still hold a previous runtime's values, so each field
  // is reset before the window is made.
  platformState.platformDebugger = debugger;
  (void)os::register_class(kRuntimeClassName, platform_window_proc);  // a failure is ignored
  platformState.displayMode = kNoDisplay;
  reset_display_state();
  platformState.programSuspended = 0;
  platformState.inTransition = 0;
  platformState.programRunning = 1;
  os::HWND window = os::create_window(kRuntimeClassName, " ", os::WS_CAPTION, 0, 0, 0, 0);
  os::update_window(window);
  // The constructor enumerates the display drivers and raises the timer resolution; the destructor
  // undoes both.
  current = new PlatformRuntime(instance, arguments, window);
  // Hooked only after current is set, so report_to_platform's comparison accepts this runtime.
  set_error_report(report_to_platform);
  install_decoder_host();
  return current;
}

void PlatformRuntime::destroy(PlatformRuntime* runtime) {
  if (runtime == nullptr || runtime != current) return;
  // User libraries are freed here rather than in the destructor, before the devices close.
  runtime->freeUserLibraries();
  delete runtime;
  current = nullptr;
  // Unhooked last; by now report_to_platform would also reject the runtime, because current is
  // null.
  set_error_report(nullptr);
}

PlatformRuntime::PlatformRuntime(void* inst, const char* arguments, os::HWND hwnd)
    : window_(hwnd), instance_(inst), commandText_(arguments ? arguments : "") {
  enumGfxDrivers();
  os::time_begin_period(os::timer_min_period());
}

PlatformRuntime::~PlatformRuntime() {
  // Timers stop first, so no timer thread call remains while the devices below close.
  freeLiveTimers();
  if (audio_) closeAudio(audio_);
  if (graphics_) closeGraphics(graphics_.load());
  if (input_) closeInput(input_);
  os::time_end_period(os::timer_min_period());
  clearGfxDrivers();
  os::destroy_window(window_);
  (void)os::unregister_class(kRuntimeClassName);  // ending: nothing more to do either way
}

bool PlatformRuntime::idle() {
  // The requests from outside the program: a stop signal posts the end request too, a lost
  // display cannot (it is learnt inside a call to the display).
  if (os::take_thread_out_of_memory()) raise_runtime_error("Out of memory");
  os::Msg msg;
  for (;;) {
    // Checked on every round, so an end asked while idle was blocked takes effect at the next
    // message.
    if (os::end_asked() && platformState.programRunning) endRequested();
    // While suspended and running, get_message blocks, so the program thread sleeps here until a
    // message such as a run request or a reactivation resumes it; once programRunning drops to 0,
    // the peek path drains the queue and idle returns false.
    if (platformState.programSuspended && platformState.programRunning) {
      os::get_message(msg);
    } else if (!os::peek_message(msg)) {
      return platformState.programRunning != 0;
    }
    switch (msg.message) {
      // A stop request suspends only a running program, and a run request resumes only a suspended
      // one, so repeated requests are ignored.
      case kStopRequest:
        if (!platformState.programSuspended) requestSuspend();
        break;
      case kRunRequest:
        if (platformState.programSuspended) requestResume();
        break;
      case kEndRequest: endRequested(); break;
      default: os::dispatch_message(msg); break;
    }
  }
}

void PlatformRuntime::endRequested() {
  platformState.platformDebugger = nullptr;
  platformState.programRunning = 0;
}

bool PlatformRuntime::delay(int32_t ms) {
  // One pump, without a deadline: the deadline of a value near the lowest int lies 2^31 ms
  // ahead, and once the clock has moved the difference would wrap to weeks.
  if (ms <= 0) return idle();
  // Unsigned arithmetic wraps with the clock: at time 0xFFFFFF00 with ms 500 the deadline is 0xF4,
  // and 100 ms later the deadline minus now is 400 as a signed value.
  const uint32_t deadline = os::time_get_time() + static_cast<uint32_t>(ms);
  for (;;) {
    if (!idle()) return false;
    const int32_t left = static_cast<int32_t>(deadline - os::time_get_time());
    if (left <= 0) return true;
    // Sleeps at most 100 ms so the pump runs at least that often; a 250 ms delay sleeps about 100,
    // 100 and 50 ms between pumps.
    os::sleep_ms(static_cast<uint32_t>(left < 100 ? left : 100));
  }
}

void PlatformRuntime::stop() {
  if (!platformState.programSuspended) requestSuspend();
}

void PlatformRuntime::suspend() {
  // inTransition makes windowProc hand every message to the default procedure while the surfaces
  // and the input change.
  platformState.inTransition = 1;
  if (GraphicsDevice* g = graphics_; g && platformState.displayMode == kFullScreen)
    device_calls().graphics->backupSurfaces(g);
  unacquireInput();
  platformState.inTransition = 0;
  // Marked suspended only after the transition ends; from here idle blocks on get_message.
  platformState.programSuspended = 1;
  // The debugger learns of the stop, or in resume of the run, only after the state has changed.
  if (platformState.platformDebugger) platformState.platformDebugger->debugStop();
}

void PlatformRuntime::resume() {
  // Resume runs suspend's steps in reverse order: input first, then the surfaces, then the flags.
  platformState.inTransition = 1;
  acquireInput();
  if (GraphicsDevice* g = graphics_; g && platformState.displayMode == kFullScreen)
    device_calls().graphics->restoreSurfaces(g);
  platformState.programSuspended = 0;
  platformState.inTransition = 0;
  if (platformState.platformDebugger) platformState.platformDebugger->debugRun();
}

void PlatformRuntime::requestSuspend() {
  if (platformState.displayMode == kFullScreen) {
    // The suspension follows from the deactivation of the runtime window.
    os::set_foreground_window(os::desktop_window());
    os::show_window(os::desktop_window(), os::SW_SHOW);
  } else {
    suspend();
  }
}

void PlatformRuntime::requestResume() {
  if (platformState.displayMode == kFullScreen) {
    // In full screen, bringing the window forward makes windowProc's WM_ACTIVATEAPP handler call
    // resume.
    os::set_foreground_window(window_);
    os::show_window(window_, os::SW_SHOWMAXIMIZED);
  } else {
    resume();
  }
}

void PlatformRuntime::acquireInput() {
  if (!input_) return;
  // A failed acquire turns DirectInput off, so window messages feed the keyboard and the mouse
  // from then on; a successful one only adds to the count.
  if (platformState.displayMode == kFullScreen && directInput_ != 0) {
    if (device_calls().input->acquire(input_))
      ++directInput_;
    else
      directInput_ = 0;
  }
  device_calls().input->reset(input_);
}

void PlatformRuntime::unacquireInput() {
  if (!input_) return;
  if (platformState.displayMode == kFullScreen && directInput_ != 0)
    device_calls().input->unacquire(input_);
  device_calls().input->reset(input_);
}

// Without the window there is no program left to ask.
void PlatformRuntime::asyncStop() { (void)os::post_message(window_, kStopRequest, 0, 0); }
void PlatformRuntime::asyncRun() { (void)os::post_message(window_, kRunRequest, 0, 0); }
void PlatformRuntime::asyncEnd() { (void)os::post_message(window_, kEndRequest, 0, 0); }

void PlatformRuntime::report(const char* text, bool serious) {
  // Without a debugger nothing is reported and the program is not ended.
  Debugger* debugger = platformState.platformDebugger;
  if (!debugger) return;
  (void)os::post_message(window_, kEndRequest, 0, 0);  // our own window, alive
  try {
    if (!platformState.programSuspended) requestSuspend();
  } catch (const kvEx&) {
    // The suspension ended the program; the message still reaches the debugger first.
    debugger->debugMsg(text, serious);
    throw;
  }
  debugger->debugMsg(text, serious);
}

// Both kinds end the program through report's end request; they differ only in the serious flag.
void PlatformRuntime::debugError(const char* text) { report(text, true); }
void PlatformRuntime::debugInfo(const char* text) { report(text, false); }

// These forward only while a debugger is attached; endRequested detaches it, so nothing reaches
// the debugger after the end.
void PlatformRuntime::debugLog(const char* text) {
  if (platformState.platformDebugger) platformState.platformDebugger->debugLog(text);
}
void PlatformRuntime::debugStmt(int32_t a, int32_t b) {
  if (platformState.platformDebugger) platformState.platformDebugger->debugStmt(a, b);
}
void PlatformRuntime::debugEnter(int32_t a, int32_t b, int32_t c) {
  if (platformState.platformDebugger) platformState.platformDebugger->debugEnter(a, b, c);
}
void PlatformRuntime::debugLeave() {
  if (platformState.platformDebugger) platformState.platformDebugger->debugLeave();
}
