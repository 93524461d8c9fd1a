// PlatformRuntime: its life cycle, the pump, suspension and resumption, and the debugger calls.
#include "platform/platform_runtime.h"

#include "graphics/graphics_device.h"
#include "host/debugger.h"
#include "base/kv_ex.h"
#include "input/input_system.h"
#include "os/process/interface.h"
#include "platform/display_modes.h"
#include "platform/timer.h"

PlatformRuntime* PlatformRuntime::current = nullptr;
Debugger* platformDebugger = nullptr;
std::atomic<int32_t> displayMode{kNoDisplay};
uint8_t programRunning = 0;
uint8_t programSuspended = 0;
uint8_t inTransition = 0;

int32_t platform_window_proc(os::HWND hwnd, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (PlatformRuntime::current) return PlatformRuntime::current->windowProc(hwnd, message, wParam, lParam);
  return os::def_window_proc(hwnd, message, wParam, lParam);
}

PlatformRuntime* PlatformRuntime::create(void* instance, const char* arguments, Debugger* debugger) {
  if (current) return nullptr;
  platformDebugger = debugger;
  os::register_class(kRuntimeClassName, platform_window_proc);
  displayMode = kNoDisplay;
  reset_display_state();
  programSuspended = 0;
  inTransition = 0;
  programRunning = 1;
  os::HWND window = os::create_window(kRuntimeClassName, " ", os::WS_CAPTION, 0, 0, 0, 0);
  os::update_window(window);
  current = new PlatformRuntime(instance, arguments, window);
  return current;
}

void PlatformRuntime::destroy(PlatformRuntime* runtime) {
  if (runtime == nullptr || runtime != current) return;
  runtime->freeUserLibraries();
  delete runtime;
  current = nullptr;
}

PlatformRuntime::PlatformRuntime(void* inst, const char* arguments, os::HWND hwnd)
    : window_(hwnd), instance_(inst), commandText_(arguments ? arguments : "") {
  enumGfxDrivers();
  os::time_begin_period(os::timer_min_period());
}

PlatformRuntime::~PlatformRuntime() {
  freeLiveTimers();
  if (audio_) closeAudio(audio_);
  if (graphics_) closeGraphics(graphics_.load());
  if (input_) closeInput(input_);
  os::time_end_period(os::timer_min_period());
  clearGfxDrivers();
  os::destroy_window(window_);
  os::unregister_class(kRuntimeClassName);
}

bool PlatformRuntime::idle() {
  // The requests from outside the program: a stop signal posts the end request too, a lost
  // display cannot (it is learnt inside a call to the display).
  if (os::take_thread_out_of_memory()) raise_runtime_error("Out of memory");
  os::Msg msg;
  for (;;) {
    if (os::end_asked() && programRunning) endRequested();
    if (programSuspended && programRunning) {
      os::get_message(msg);
    } else if (!os::peek_message(msg)) {
      return programRunning != 0;
    }
    switch (msg.message) {
      case kStopRequest:
        if (!programSuspended) requestSuspend();
        break;
      case kRunRequest:
        if (programSuspended) requestResume();
        break;
      case kEndRequest:
        endRequested();
        break;
      default:
        os::dispatch_message(msg);
        break;
    }
  }
}

void PlatformRuntime::endRequested() {
  platformDebugger = nullptr;
  programRunning = 0;
}

bool PlatformRuntime::delay(int32_t ms) {
  // One pump, without a deadline: the deadline of a value near the lowest int lies 2^31 ms
  // ahead, and once the clock has moved the difference would wrap to weeks.
  if (ms <= 0) return idle();
  const uint32_t deadline = os::time_get_time() + static_cast<uint32_t>(ms);
  for (;;) {
    if (!idle()) return false;
    const int32_t left = static_cast<int32_t>(deadline - os::time_get_time());
    if (left <= 0) return true;
    os::sleep_ms(static_cast<uint32_t>(left < 100 ? left : 100));
  }
}

void PlatformRuntime::stop() {
  if (!programSuspended) requestSuspend();
}

void PlatformRuntime::suspend() {
  inTransition = 1;
  if (GraphicsDevice* g = graphics_; g && displayMode == kFullScreen) g->backupSurfaces();
  unacquireInput();
  inTransition = 0;
  programSuspended = 1;
  if (platformDebugger) platformDebugger->debugStop();
}

void PlatformRuntime::resume() {
  inTransition = 1;
  acquireInput();
  if (GraphicsDevice* g = graphics_; g && displayMode == kFullScreen) g->restoreSurfaces();
  programSuspended = 0;
  inTransition = 0;
  if (platformDebugger) platformDebugger->debugRun();
}

void PlatformRuntime::requestSuspend() {
  if (displayMode == kFullScreen) {
    // The suspension follows from the deactivation of the runtime window.
    os::set_foreground_window(os::desktop_window());
    os::show_window(os::desktop_window(), os::SW_SHOW);
  } else {
    suspend();
  }
}

void PlatformRuntime::requestResume() {
  if (displayMode == kFullScreen) {
    os::set_foreground_window(window_);
    os::show_window(window_, os::SW_SHOWMAXIMIZED);
  } else {
    resume();
  }
}

void PlatformRuntime::acquireInput() {
  if (!input_) return;
  if (displayMode == kFullScreen && directInput_ != 0) {
    if (input_->acquire())
      ++directInput_;
    else
      directInput_ = 0;
  }
  input_->resetAll();
}

void PlatformRuntime::unacquireInput() {
  if (!input_) return;
  if (displayMode == kFullScreen && directInput_ != 0) input_->unacquire();
  input_->resetAll();
}

void PlatformRuntime::asyncStop() { os::post_message(window_, kStopRequest, 0, 0); }
void PlatformRuntime::asyncRun() { os::post_message(window_, kRunRequest, 0, 0); }
void PlatformRuntime::asyncEnd() { os::post_message(window_, kEndRequest, 0, 0); }

void PlatformRuntime::report(const char* text, bool serious) {
  Debugger* debugger = platformDebugger;
  if (!debugger) return;
  os::post_message(window_, kEndRequest, 0, 0);
  try {
    if (!programSuspended) requestSuspend();
  } catch (const kvEx&) {
    // The suspension ended the program; the message still reaches the debugger first.
    debugger->debugMsg(text, serious);
    throw;
  }
  debugger->debugMsg(text, serious);
}

void PlatformRuntime::debugError(const char* text) { report(text, true); }
void PlatformRuntime::debugInfo(const char* text) { report(text, false); }

void PlatformRuntime::debugLog(const char* text) {
  if (platformDebugger) platformDebugger->debugLog(text);
}
void PlatformRuntime::debugStmt(int32_t a, int32_t b) {
  if (platformDebugger) platformDebugger->debugStmt(a, b);
}
void PlatformRuntime::debugEnter(int32_t a, int32_t b, int32_t c) {
  if (platformDebugger) platformDebugger->debugEnter(a, b, c);
}
void PlatformRuntime::debugLeave() {
  if (platformDebugger) platformDebugger->debugLeave();
}
