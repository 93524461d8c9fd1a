/*
 * Owns one anonymous read-write-execute mapping of a requested size and unmaps it on destruction.
 * Moves hand the mapping over and empty the source. A zero size or a refused mapping returns
 * before data_ and size_ are set. release() hands the pointer to the caller without unmapping it.
 */
#include "os/executable_memory.h"

#include <sys/mman.h>

#include <utility>

namespace os {

ExecutableMemory::ExecutableMemory(size_t size) {
  if (size == 0) return;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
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

}  // namespace os
