#pragma once
#include <cstddef>
#include <cstdint>

// Small blocks of read-write-execute memory for machine code generated at run time.
namespace os {

// One block of kSize bytes, executable for as long as the object lives. Blocks are carved
// out of shared mappings, so many small routines do not cost a page each.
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
