/*
 * Hands out memory that can be both written and run, in two ways. One is an owned block with its
 * own mapping, unmapped when its owner goes. The other is a shared pool that copies small routines
 * into 64 KiB chunks that are never unmapped. Both map private anonymous pages with read, write
 * and execute rights. Both bump one counter under the pool's mutex each time memory is given out
 * to be written.
 */
#include "os/process/executable_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace os {

namespace {

constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kAlignment = 16;  // a routine's entry, as compilers align functions

std::mutex poolLock;  // guards everything below
int64_t writes = 0;
// The chunk that routines are appended to. Chunks stay mapped for the life of the process, as a
// heap keeps its arenas.
uint8_t* chunk = nullptr;
// Starting full makes the first store of a nonzero size map a chunk, since no chunk exists yet.
size_t chunkUsed = kChunkSize;

uint8_t* map_executable(size_t size) {
  void* p =
      mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

ExecutableMemory::ExecutableMemory(size_t size) {
  if (size == 0) return;
  data_ = map_executable(size);
  if (data_ == nullptr) return;
  size_ = size;
  std::lock_guard<std::mutex> guard(poolLock);
  ++writes;
}

ExecutableMemory::~ExecutableMemory() {
  if (data_) munmap(data_, size_);
}

ExecutableMemory::ExecutableMemory(ExecutableMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ExecutableMemory& ExecutableMemory::operator=(ExecutableMemory&& other) noexcept {
  if (this != &other) {
    // The block this object already holds is unmapped before it takes the other's, so it is not
    // leaked.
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

const void* store_code(const uint8_t* bytes, size_t size) {
  // A routine larger than a whole chunk could never be placed, so it fails before the lock is
  // taken.
  if (size > kChunkSize) throw std::bad_alloc();
  std::lock_guard<std::mutex> guard(poolLock);
  // Rounds the end of the last routine up to a multiple of 16: a used count of 37 gives an offset
  // of 48.
  size_t at = (chunkUsed + kAlignment - 1) & ~(kAlignment - 1);
  // When the routine does not fit, a fresh chunk takes over. The old chunk's tail stays unused,
  // and the routines already in it stay where they are.
  if (at + size > kChunkSize) {
    uint8_t* fresh = map_executable(kChunkSize);
    if (fresh == nullptr) throw std::bad_alloc();
    chunk = fresh;
    at = 0;
  }
  std::memcpy(chunk + at, bytes, size);
  chunkUsed = at + size;
  ++writes;
  return chunk + at;
}

int64_t executable_memory_writes() {
  std::lock_guard<std::mutex> guard(poolLock);
  return writes;
}

}  // namespace os
