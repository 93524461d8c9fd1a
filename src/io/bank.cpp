#include "io/bank.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kMaxCapacity = INT32_MAX & ~int64_t{15};

int32_t round_up_16(int64_t n) {
  const int64_t rounded = (n + 15) & ~int64_t{15};
  if (rounded > kMaxCapacity) throw std::bad_alloc();
  return static_cast<int32_t>(rounded);
}

// A zeroed block: a large one comes as fresh pages that are zero without being touched.
uint8_t* zeroed_block(int32_t bytes) {
  void* p = std::calloc(bytes > 0 ? static_cast<size_t>(bytes) : 1, 1);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<uint8_t*>(p);
}

}  // namespace

void kvBank::FreeBlock::operator()(uint8_t* p) const { std::free(p); }

kvBank::kvBank(int32_t n) : size(n), capacity(round_up_16(n)) {
  data.reset(zeroed_block(capacity));
}

void kvBank::resize(int32_t n) {
  if (n > size) {
    if (n > capacity) {
      const int64_t grown =
          std::min<int64_t>(std::max<int64_t>(n, int64_t{capacity} * 3 / 2), kMaxCapacity);
      const int32_t newCapacity = round_up_16(std::max<int64_t>(grown, n));
      // The new block is zeroed already: only the old contents move over.
      std::unique_ptr<uint8_t, FreeBlock> block(zeroed_block(newCapacity));
      std::memcpy(block.get(), data.get(), static_cast<size_t>(size));
      data = std::move(block);
      capacity = newCapacity;
    } else {
      std::memset(data.get() + size, 0, static_cast<size_t>(n - size));
    }
  }
  size = n;
}
