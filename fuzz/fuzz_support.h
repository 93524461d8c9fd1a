#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/ddraw/ddraw_surface.h"

// Shared by the fuzz harnesses: the input handed to an entry as the file it reads, and
// processor faults counted as crashes the way the runtime would report them.
namespace fuzz {

// Writes the input to a file of this name in the harness's own scratch folder, where it is
// the only input left (so that a run killed from outside leaves the input it was on); its path.
std::string input_file(const uint8_t* data, size_t size, std::string_view name);

// One input's run of the entry, held for as long as the entry runs:
// - processor faults of the thread go through the runtime's fault table: a fault inside an
//   entry is reported as a load command reports it ("Memory access violation", ...) and the
//   harness aborts, so that the engine keeps the input as a crash;
// - a run longer than KORVO_FUZZ_HANG_SECONDS (120 by default: under qemu-i386 on a busy
//   machine a second's work can take a minute) is a hang: the harness aborts the same way
//   (under qemu-i386 the engine runs without its own -timeout, whose timer signal breaks
//   thread-local storage there).
class Run {
 public:
  Run();
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

// A system-memory surface of the size in 32-bit X8R8G8B8, with one reference; null when refused.
os::Surface* xrgb_surface(os::DirectDraw* dd, int32_t width, int32_t height);

// The extension that the input's first byte picks from `names`, and the rest of the input:
// the content of a file whose name matters (formats found by extension).
struct Named {
  std::string_view extension;
  const uint8_t* data;
  size_t size;
};
template <size_t N>
Named pick_extension(const uint8_t* data, size_t size, const char* const (&names)[N]) {
  if (size == 0) return {names[0], data, 0};
  return {names[data[0] % N], data + 1, size - 1};
}

}  // namespace fuzz
