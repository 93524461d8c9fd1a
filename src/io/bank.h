#pragma once
#include <cstdint>
#include <memory>

// A resizable block of raw bytes that a program addresses by byte offset. Bytes 0..size-1 are
// the contents; every byte that becomes contents by creation or growth starts as 0. The
// capacity is a multiple of 16 and never below size; shrinking keeps the block.
struct kvBank {
  std::unique_ptr<uint8_t[]> data;
  int32_t size;
  int32_t capacity;

  // size must not be negative.
  explicit kvBank(int32_t size);
  void resize(int32_t newSize);
};
