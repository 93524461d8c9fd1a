#pragma once
#include <utility>

// One reference on a reference-counted platform object (a DirectDraw object, a surface, a
// clipper), released when the holder goes or is reset. It reads as the object's pointer.
template <typename T>
class Ref {
 public:
  Ref() noexcept = default;
  // Takes over a reference the caller holds, such as a new object's first.
  explicit Ref(T* adopted) noexcept : p_(adopted) {}
  // A reference of its own on the same object.
  Ref(const Ref& other) noexcept : p_(other.p_) {
    if (p_ != nullptr) p_->addRef();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() { reset(); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  operator T*() const noexcept { return p_; }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->release();
  }
  // Where a maker writes the first reference on a new object; the held one is dropped first.
  T** out() noexcept {
    reset();
    return &p_;
  }
  // The reference, now the caller's.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};
