#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Objects a program holds by their address and this set owns: a handle is looked up before it
// is trusted, so a stale or made-up one is never followed. The addresses sit in one open table
// (linear probing, at most half full), so that adding and taking an object allocates nothing
// beyond the table's occasional growth: a game makes and frees images by the hundred.
template <typename T>
class HandleSet {
 public:
  HandleSet() = default;
  ~HandleSet() { clear(); }
  HandleSet(const HandleSet&) = delete;
  HandleSet& operator=(const HandleSet&) = delete;
  HandleSet(HandleSet&& other) noexcept { *this = std::move(other); }
  // Deletes the objects held, then takes over the other set's.
  HandleSet& operator=(HandleSet&& other) noexcept {
    if (this == &other) return *this;
    clear();
    slots_ = std::move(other.slots_);
    count_ = std::exchange(other.count_, 0);
    used_ = std::exchange(other.used_, 0);
    other.slots_.clear();
    return *this;
  }

  T* add(std::unique_ptr<T> object) {
    if ((used_ + 1) * 2 > slots_.size()) regrow();
    T* handle = object.release();
    if (place(slots_, handle)) ++used_;
    ++count_;
    return handle;
  }
  // Null when the handle is not in the set.
  T* find(const void* handle) const {
    const size_t at = slot_of(handle);
    return at == kNone ? nullptr : slots_[at];
  }
  // The object, now the caller's; null when the handle is not in the set.
  std::unique_ptr<T> take(const void* handle) {
    const size_t at = slot_of(handle);
    if (at == kNone) return nullptr;
    std::unique_ptr<T> object(slots_[at]);
    slots_[at] = gone();
    --count_;
    return object;
  }
  bool contains(const void* handle) const { return slot_of(handle) != kNone; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Each object, in no particular order.
  template <typename F>
  void for_each(F&& f) const {
    for (T* object : slots_)
      if (live(object)) f(*object);
  }
  // Deletes every object. The set is empty before the first destructor runs, so a destructor
  // that reaches the set finds no half-emptied table.
  void clear() {
    std::vector<T*> slots = std::move(slots_);
    slots_.clear();
    count_ = used_ = 0;
    for (T* object : slots)
      if (live(object)) delete object;
  }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr size_t kFirstSize = 16;

  // A slot whose object was taken: a search goes on past it, an add takes it again.
  static T* gone() {
    static_assert(alignof(T) > 1, "1 is the mark of a taken slot");
    return reinterpret_cast<T*>(uintptr_t{1});
  }
  static bool live(const T* p) { return p != nullptr && p != gone(); }

  // Heap addresses differ in their middle bits; a multiply spreads them over the top ones.
  static size_t home(const void* p, size_t mask) {
    const auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    return static_cast<size_t>((v * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }

  size_t slot_of(const void* handle) const {
    if (slots_.empty() || handle == nullptr || handle == gone()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t at = home(handle, mask);; at = (at + 1) & mask) {
      if (slots_[at] == handle) return at;
      if (slots_[at] == nullptr) return kNone;
    }
  }

  // Puts the object in the first slot on its path that holds none: an object added is never in
  // the set already, so a taken slot will do, and a game that makes and frees images in turn
  // keeps its paths short. True when the slot was empty.
  static bool place(std::vector<T*>& slots, T* object) {
    const size_t mask = slots.size() - 1;
    size_t at = home(object, mask);
    while (live(slots[at])) at = (at + 1) & mask;
    const bool empty = slots[at] == nullptr;
    slots[at] = object;
    return empty;
  }

  // A table twice the live objects' need, without the taken slots.
  void regrow() {
    size_t size = kFirstSize;
    while (size < (count_ + 1) * 4) size *= 2;
    std::vector<T*> fresh(size, nullptr);
    for (T* object : slots_)
      if (live(object)) place(fresh, object);
    slots_ = std::move(fresh);
    used_ = count_;
  }

  std::vector<T*> slots_;  // a power of two in size, or empty
  size_t count_ = 0;       // objects held
  size_t used_ = 0;        // slots not empty: objects held and objects taken
};
