/*
 * Hands out zeroed pixel memory aligned to kRowAlign, with the C library's block pointer stored
 * just before the pixels so that free_pixels can return it. Requests of kFreshPagesMin bytes or
 * more use calloc and are offered huge pages; smaller ones are cleared with memset.
 */
#include "os/ddraw/surface_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace os {

uint8_t* allocate_pixels(size_t bytes) {
  const size_t whole = bytes + kRowAlign + sizeof(void*);
  const bool fresh = bytes >= kFreshPagesMin;
  void* block = fresh ? std::calloc(1, whole) : std::malloc(whole);
  if (block == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  // Rounds up to the next multiple of 64, e.g. start 0x1008 becomes 0x1040.
  auto* pixels = reinterpret_cast<uint8_t*>((start + kRowAlign - 1) / kRowAlign * kRowAlign);
  std::memcpy(pixels - sizeof(void*), &block, sizeof(void*));
  if (!fresh) {
    std::memset(pixels, 0, bytes);
    return pixels;
  }
  // (An emulator may ignore the request; nothing else changes then.)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // Only whole 2 MiB pages inside the pixels are advised: the start is rounded up and the end
  // rounded down.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(pixels) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + bytes) & ~(kHugePage - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  return pixels;
}

void free_pixels(uint8_t* pixels) {
  void* block;
  // The pointer must come from allocate_pixels, which wrote this slot.
  std::memcpy(&block, pixels - sizeof(void*), sizeof(void*));
  std::free(block);
}

}  // namespace os
