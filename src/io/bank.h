#pragma once
#include <cstdint>
#include <memory>

// A resizable block of raw bytes that a program addresses by byte offset. Bytes 0..size-1 are
// the contents; every byte that becomes contents by creation or growth starts as 0. The
// capacity is a multiple of 16 and never below size; shrinking keeps the block.
struct kvBank {
  struct FreeBlock {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, FreeBlock> data;
  int32_t size;
  int32_t capacity;

  // size must not be negative. A block the heap cannot give, or a size whose capacity passes
  // the int range (from 2^31 - 15 up), throws std::bad_alloc.
  explicit kvBank(int32_t size);
  void resize(int32_t newSize);
};
