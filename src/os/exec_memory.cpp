#include "os/exec_memory.h"

#include <sys/mman.h>

#include <mutex>
#include <new>

namespace os {
namespace {

constexpr size_t kChunkSize = 64 * 1024;

// Free blocks form a list threaded through their own first bytes. Chunks stay mapped for the
// life of the process, as a heap keeps its arenas; the list reuses their blocks.
struct FreeBlock {
  FreeBlock* next;
};

std::mutex poolLock;
FreeBlock* freeList = nullptr;

void add_chunk() {
  void* p = mmap(nullptr, kChunkSize, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<uint8_t*>(p);
  for (size_t off = kChunkSize; off >= ExecBlock::kSize; off -= ExecBlock::kSize) {
    auto* block = reinterpret_cast<FreeBlock*>(base + off - ExecBlock::kSize);
    block->next = freeList;
    freeList = block;
  }
}

}  // namespace

ExecBlock::ExecBlock() {
  std::lock_guard<std::mutex> guard(poolLock);
  if (freeList == nullptr) add_chunk();
  FreeBlock* block = freeList;
  freeList = block->next;
  data_ = reinterpret_cast<uint8_t*>(block);
}

ExecBlock::~ExecBlock() {
  std::lock_guard<std::mutex> guard(poolLock);
  auto* block = reinterpret_cast<FreeBlock*>(data_);
  block->next = freeList;
  freeList = block;
}

}  // namespace os
