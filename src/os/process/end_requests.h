#pragma once
#include <signal.h>

#include <new>

// The requests from outside the program to end it: the system's stop signals (SIGINT, SIGTERM,
// SIGHUP) and the loss of the display. Both end the program in order; the waits of this layer
// return as soon as one is made, so that the pump learns of it.
namespace os {

// The system's stop signals.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Notes which stop signals the runtime will take (one the parent left ignored stays ignored) and
// keeps SDL from handling them. Called first thing in main, before any thread starts.
void prepare_stop_signals();
// Takes the stop signals from the time the display has started (at once when it has): blocks
// them in the calling thread, and so in every thread started after it, and starts the thread of
// ours that takes them; it calls `onEnd` for the first one, and the program thread has a bounded
// time to end (os/process/forced_end.h). A second stop signal while the program ends ends the
// process at once, its files written out. Until then a stop signal ends the process by its
// default action, before the program has run: no thread is started before the display, because
// once a process has a second thread the C library locks its streams for every character, and
// the display's start reads the input-method tables a character at a time (a fifth of a bare
// SDL program's start).
void watch_stop_signals(void (*onEnd)());
// The display layer has started the display: the thread asked for above starts now. SDL's start
// of the display starts no thread of its own, so every thread starts with the signals blocked.
void display_started();

// Whether the end was asked from outside, and a descriptor that becomes readable then (for a
// poll that should wake with it); -1 when there is none.
bool end_asked();
int end_asked_descriptor();
// The display has gone away; `name` is the display's. The first call says so on standard error;
// the program thread has a bounded time to end, as after a stop signal.
void note_display_lost(const char* name);
bool display_lost();

// An allocation failed on one of the runtime's own threads: the program thread reports it
// ("Out of memory") at its next pump. The taking answers true once for each failure noted.
void note_thread_out_of_memory();
bool take_thread_out_of_memory();
// Runs the body of one of the runtime's own threads: an allocation that fails in it ends the
// thread's work and is noted for the program thread, instead of ending the process.
template <typename Body>
void run_thread_body(Body&& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    note_thread_out_of_memory();
  }
}

// After the orderly end: a process asked to stop by a signal ends by that signal's default
// action, so that its parent sees the interruption. Returns when no signal asked.
void end_by_stop_signal();

}  // namespace os
