/*
 * Opens the executable's own module once, on the first call, through dlopen with a null path, and
 * returns that same handle afterwards.
 */
#include "os/process.h"

#include <dlfcn.h>

namespace os {
void* main_module() {
  static void* handle = dlopen(nullptr, RTLD_NOW);
  return handle;
}
}  // namespace os
