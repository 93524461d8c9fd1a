#pragma once
#include <memory>
#include <unordered_map>

// Objects a program holds by their address and this set owns: a handle is looked up before
// it is trusted, so a stale or made-up one is never followed.
template <typename T>
class HandleSet {
 public:
  T* add(std::unique_ptr<T> object) {
    T* handle = object.get();
    items_.emplace(handle, std::move(object));
    return handle;
  }
  // Null when the handle is not in the set.
  T* find(const void* handle) const {
    const auto it = items_.find(handle);
    return it == items_.end() ? nullptr : it->second.get();
  }
  // The object, now the caller's; null when the handle is not in the set.
  std::unique_ptr<T> take(const void* handle) {
    const auto it = items_.find(handle);
    if (it == items_.end()) return nullptr;
    std::unique_ptr<T> object = std::move(it->second);
    items_.erase(it);
    return object;
  }
  bool contains(const void* handle) const { return items_.contains(handle); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // Each object, in no particular order.
  template <typename F>
  void for_each(F&& f) const {
    for (const auto& item : items_) f(*item.second);
  }
  // Deletes every object. The set is empty before the first destructor runs, so a destructor
  // that reaches the set finds no half-emptied map.
  void clear() {
    auto items = std::move(items_);
    items_.clear();
    items.clear();
  }

 private:
  std::unordered_map<const void*, std::unique_ptr<T>> items_;
};
