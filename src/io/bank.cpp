#include "io/bank.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kMaxCapacity = INT32_MAX & ~int64_t{15};

int32_t round_up_16(int64_t n) {
  const int64_t rounded = (n + 15) & ~int64_t{15};
  if (rounded > kMaxCapacity) throw std::bad_alloc();
  return static_cast<int32_t>(rounded);
}

}  // namespace

kvBank::kvBank(int32_t n) : size(n), capacity(round_up_16(n)) {
  data = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
  std::memset(data.get(), 0, static_cast<size_t>(n));
}

void kvBank::resize(int32_t n) {
  if (n > size) {
    if (n > capacity) {
      const int64_t grown =
          std::min<int64_t>(std::max<int64_t>(n, int64_t{capacity} * 3 / 2), kMaxCapacity);
      const int32_t newCapacity = round_up_16(std::max<int64_t>(grown, n));
      auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(newCapacity));
      std::memcpy(block.get(), data.get(), static_cast<size_t>(size));
      data = std::move(block);
      capacity = newCapacity;
    }
    std::memset(data.get() + size, 0, static_cast<size_t>(n - size));
  }
  size = n;
}
