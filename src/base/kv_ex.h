#pragma once
#include <cstdint>

// The runtime's one exception. A null message is an orderly end; a text is a runtime error
// that has already been reported. The text always outlives the exception (literal or static).
struct kvEx {
  const char* message;
};

// The one error path of every check: reports the message (when there is one) as a serious
// runtime error, then throws kvEx with it.
[[noreturn]] void raise_runtime_error(const char* message);
