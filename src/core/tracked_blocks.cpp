#include "core/tracked_blocks.h"

#include <cstdlib>

#include "base/kv_ex.h"

namespace {

// Each block carries its list links in front of the bytes it hands out.
struct BlockLinks {
  BlockLinks* next;
  BlockLinks* prev;
};

struct TrackedBlocks {
  BlockLinks head{&head, &head};
  size_t count = 0;
};
TrackedBlocks trackedBlocks;

// Lists a block fresh from the heap; null is the runtime error "Out of memory".
void* list_block(void* block) {
  auto* b = static_cast<BlockLinks*>(block);
  if (!b) raise_runtime_error("Out of memory");
  BlockLinks& h = trackedBlocks.head;
  b->next = &h;
  b->prev = h.prev;
  h.prev->next = b;
  h.prev = b;
  ++trackedBlocks.count;
  return b + 1;
}

}  // namespace

void* basic_alloc_block(size_t size) {
  return list_block(size <= SIZE_MAX - sizeof(BlockLinks) ? std::malloc(sizeof(BlockLinks) + size)
                                                          : nullptr);
}

void* basic_alloc_zeroed_block(size_t size) {
  return list_block(
      size <= SIZE_MAX - sizeof(BlockLinks) ? std::calloc(sizeof(BlockLinks) + size, 1) : nullptr);
}

void basic_free_block(void* block) {
  if (!block) return;
  BlockLinks* b = static_cast<BlockLinks*>(block) - 1;
  b->prev->next = b->next;
  b->next->prev = b->prev;
  --trackedBlocks.count;
  std::free(b);
}

void basic_free_all_blocks() {
  BlockLinks& h = trackedBlocks.head;
  while (h.next != &h) basic_free_block(h.next + 1);
}

void basic_forget_blocks() {
  trackedBlocks.head.next = trackedBlocks.head.prev = &trackedBlocks.head;
  trackedBlocks.count = 0;
}

size_t basic_block_count() { return trackedBlocks.count; }
