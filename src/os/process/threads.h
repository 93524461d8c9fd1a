#pragma once
#include <cstddef>
#include <functional>
#include <thread>

// Every thread of the runtime starts here, so that each runs as the runtime expects: the x87
// control word the libraries are built for, a name that ps and the debugger show, and the stop
// signals blocked from its first instruction (only the watcher of os/end_requests takes them).
namespace os {

// What a new thread runs before its body: the control word, and the name (cut to the 15
// characters the system keeps). A thread that a library started and that runs our code (SDL's
// audio callback) takes the control word only: a null `name` keeps the library's name.
void enter_thread(const char* name);

// Starts `body` on a new thread; throws std::system_error when no thread can start, as
// std::thread does.
std::thread start_thread(const char* name, std::function<void()> body);
// A thread nobody joins, on a stack of `stackBytes`; false when it could not start.
[[nodiscard]] bool start_detached_thread(const char* name, size_t stackBytes, void (*body)());

}  // namespace os
