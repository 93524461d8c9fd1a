#pragma once
#include <cstdint>

#include "os/com/hresult.h"
#include "os/window/window.h"

namespace os {

// Keeps a primary surface's blits inside a window's client area. Reference counted; the last
// release frees it. Program thread only.
class Clipper {
 public:
  // A new clipper with one reference, without a window (DirectDraw::createClipper).
  static Clipper* create() { return new Clipper(); }
  uint32_t addRef() { return ++refs_; }
  uint32_t release();
  [[nodiscard]] HRESULT setHWnd(uint32_t flags, HWND window);
  HWND window() const { return window_; }

 private:
  Clipper() = default;
  ~Clipper() = default;
  uint32_t refs_ = 1;
  HWND window_ = 0;
};

}  // namespace os
