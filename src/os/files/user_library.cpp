#include "os/files/user_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "base/fpu.h"
#include "os/files/path_resolver.h"

namespace os {
namespace {

void* open_one(const std::string& name) {
  std::string path;
  if (name.find_first_of("/\\:") != std::string::npos) {
    path = resolve_path(name);
  } else {
    const std::string local = resolve_path(name);
    struct stat st;
    // dlopen looks in the current directory only for a name with a directory part.
    path = stat(local.c_str(), &st) == 0 ? "./" + local : name;
  }
  if (path.empty()) return nullptr;
  // A library's start-up code may change the x87 control word; the program's stays.
  const uint16_t cw = fpu::control_word();
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  fpu::set_control_word(cw);
  return module;
}

bool ends_with_dll(const std::string& s) {
  if (s.size() < 4) return false;
  const std::string_view tail(s.data() + s.size() - 4, 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'l' &&
         (tail[3] | 0x20) == 'l';
}

}  // namespace

void* load_library(std::string_view name) {
  std::string n(name);
  if (void* module = open_one(n)) return module;
  if (!ends_with_dll(n)) return nullptr;
  n.replace(n.size() - 4, 4, ".so");
  return open_one(n);
}

void* library_proc(void* module, const char* name) {
  return module ? dlsym(module, name) : nullptr;
}

void free_library(void* module) {
  if (!module) return;
  const uint16_t cw = fpu::control_word();
  dlclose(module);
  fpu::set_control_word(cw);
}

}  // namespace os
