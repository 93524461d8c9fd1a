#pragma once
#include <cstddef>
#include <cstdint>

namespace os {

// A block of memory that is readable, writable and executable, zero-filled, page-aligned.
// Freed with its owner unless released.
class ExecutableMemory {
 public:
  ExecutableMemory() = default;
  explicit ExecutableMemory(size_t size);  // empty (null) when the system refuses
  ~ExecutableMemory();
  ExecutableMemory(ExecutableMemory&& other) noexcept;
  ExecutableMemory& operator=(ExecutableMemory&& other) noexcept;
  ExecutableMemory(const ExecutableMemory&) = delete;
  ExecutableMemory& operator=(const ExecutableMemory&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Gives up ownership: the block then lives until the process ends.
  uint8_t* release();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Keeps a small generated routine in executable memory for the rest of the process and returns
// its entry. Stored code is never rewritten, moved or freed: an emulator that translates code
// once keeps its translations, which a rewrite would make it discard and make anew. Routines
// share pages, so many of them do not cost a page each. Throws std::bad_alloc when the system
// refuses executable memory.
const void* store_code(const uint8_t* bytes, size_t size);

// How many times executable memory has been given out to be written so far: each block made and
// each routine stored.
int64_t executable_memory_writes();

}  // namespace os
