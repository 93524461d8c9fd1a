#include "os/window/font_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include "base/fpu.h"

namespace os {
namespace {

// Opens the library and takes each function; false at the first that is missing.
bool open_into(const char* file, void*& handle) {
  handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) std::fprintf(stderr, "Cannot load %s: %s\n", file, dlerror());
  return handle != nullptr;
}

template <typename Pointer>
bool take(void* handle, const char* name, Pointer& to) {
  to = reinterpret_cast<Pointer>(dlsym(handle, name));
  if (to == nullptr) std::fprintf(stderr, "Cannot load %s: %s\n", name, dlerror());
  return to != nullptr;
}

std::unique_ptr<FontLibraries> load() {
  // The libraries' initialisers run at the default precision, not the program's 24 bits.
  fpu::ControlWordScope precision(fpu::kThreadDefault);
  void* freetype = nullptr;
  void* fontconfig = nullptr;
  if (!open_into("libfreetype.so.6", freetype) || !open_into("libfontconfig.so.1", fontconfig))
    return nullptr;
  auto f = std::make_unique<FontLibraries>();
  bool ok = true;
#define KORVO_TAKE_FREETYPE(name) ok = ok && take(freetype, #name, f->name);
#define KORVO_TAKE_FONTCONFIG(name) ok = ok && take(fontconfig, #name, f->name);
  KORVO_FREETYPE_FUNCTIONS(KORVO_TAKE_FREETYPE)
  KORVO_FONTCONFIG_FUNCTIONS(KORVO_TAKE_FONTCONFIG)
#undef KORVO_TAKE_FREETYPE
#undef KORVO_TAKE_FONTCONFIG
  // Both stay loaded for the life of the process, as they did when linked at start.
  return ok ? std::move(f) : nullptr;
}

}  // namespace

const FontLibraries* font_libraries() {
  static const std::unique_ptr<FontLibraries> libraries = load();
  return libraries.get();
}

}  // namespace os
