/*
 * Process helpers: the main program's dlopen handle, an immediate line on stderr, and an exit that
 * flushes C streams and then skips all exit-time work.
 */
#include "os/process/process.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace os {
void* main_module() {
  static void* handle = dlopen(nullptr, RTLD_NOW);
  return handle;
}

void write_error_line(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void end_process_now(int code) {
  std::fflush(nullptr);
  _exit(code);
}
}  // namespace os
