#pragma once

#include <string_view>

namespace os {
// One line on standard error, written out at once.
void write_error_line(std::string_view text);
// The handle of the executable's own module.
void* main_module();
// Ends the process at once with `code`: standard streams are flushed, nothing else runs (no
// static destructors, no exit-time functions).
[[noreturn]] void end_process_now(int code);
}  // namespace os
