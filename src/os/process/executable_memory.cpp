#include "os/process/executable_memory.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <utility>

namespace os {

ExecutableMemory::ExecutableMemory(size_t size) {
  if (size == 0) return;
  void* p =
      mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
}

ExecutableMemory::~ExecutableMemory() {
  if (data_) munmap(data_, size_);
}

ExecutableMemory::ExecutableMemory(ExecutableMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ExecutableMemory& ExecutableMemory::operator=(ExecutableMemory&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

uint8_t* ExecutableMemory::release() {
  size_ = 0;
  return std::exchange(data_, nullptr);
}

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
  uint8_t* base = ExecutableMemory(kChunkSize).release();
  if (base == nullptr) throw std::bad_alloc();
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
