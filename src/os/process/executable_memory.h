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

// One block of kSize bytes for a small generated routine, executable for as long as the object
// lives. Blocks are carved out of shared chunks, so many small routines do not cost a page each.
class ExecBlock {
 public:
  static constexpr size_t kSize = 128;

  ExecBlock();  // throws std::bad_alloc when the system refuses executable memory
  ~ExecBlock();
  ExecBlock(const ExecBlock&) = delete;
  ExecBlock& operator=(const ExecBlock&) = delete;

  uint8_t* data() const { return data_; }

 private:
  uint8_t* data_;
};

}  // namespace os
