#pragma once
#include <cstdint>

// An address in a 32-bit word: a handle a program holds and passes back, or a slot (field,
// element, Data value) of a record compiled code lays out. The runtime is 32-bit, so the word
// holds the whole address.
template <typename T>
inline T* from_handle(int32_t handle) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}
inline int32_t to_handle(const void* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}
