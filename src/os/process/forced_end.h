#pragma once

// The end of a process whose program thread cannot end it in order: it is stuck in a library
// call that never returns (a display server that no longer answers, a sound or network call),
// or busy in the program's own code, which never calls the runtime. An end request from outside
// (a stop signal, the lost display) that the program thread has not acted on in time ends the
// process from the thread of ours that keeps the time: the write-behind buffers are written out
// first, and the process ends as the request says.
namespace os {

// How long the program thread has to leave the program's code after an end request, and then
// to end in order.
inline constexpr int kEndTakenWithinMs = 3000;
inline constexpr int kOrderlyEndWithinMs = 10000;

// What a forced end writes out before the process goes: the runtime's own file buffers (the
// file layer sets it). It must take only locks of its own, and only for a bounded time, since
// the stuck thread may hold any other.
void set_forced_end_writer(void (*writeOut)());

// The program thread has left the program's code (it returned, or an end or an error unwound
// it): from here the end runs in order, within kOrderlyEndWithinMs.
void note_program_left();

// Inside os/process: an end was asked from outside, to end by `sig` (0: with status 1). Starts
// the watch of the program thread on the first call; a later stop signal only sets the signal.
void watch_end_request(int sig);

// Ends the process at once as an end request says: the buffers written out, then by `sig` (its
// default action, so that the parent sees it) or, for 0, with status 1. Uses no stream of the
// C library, whose locks a stuck thread may hold.
[[noreturn]] void force_end(int sig);

}  // namespace os
