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

// Who takes the report of a runtime error before kvEx is thrown: the live platform runtime hands
// its report here when it starts and takes it back when it ends (null: nobody reports).
using ErrorReport = void (*)(const char* message);
void set_error_report(ErrorReport report);
