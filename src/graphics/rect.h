#pragma once
#include <cstdint>

#include "os/window/interface.h"

// Rectangles: left, top, right, bottom with right and bottom exclusive; right <= left or
// bottom <= top is empty. Drawing positions are summed in 64 bits (RectL) so that no position
// wraps round onto the surface; the clipped result always fits a Rect.
using Rect = os::Rect;

struct RectL {
  int64_t left, top, right, bottom;
};

inline RectL widen(const Rect& r) { return RectL{r.left, r.top, r.right, r.bottom}; }
inline Rect narrow(const Rect& r) { return r; }
// Only for rectangles that have been clipped to a Rect's bounds.
inline Rect narrow(const RectL& r) {
  return Rect{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
              static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
}

// True when every value lies within +-2^26. Drawing positions and sizes that small, clipped to
// bounds that small, stay far inside 32 bits, so the clip can be done in 32-bit arithmetic.
template <typename... T>
inline bool all_small(T... v) {
  return (((static_cast<uint32_t>(v) + (1u << 26)) | ...) >> 27) == 0;
}

template <typename R>
inline bool rect_empty(const R& r) {
  return r.right <= r.left || r.bottom <= r.top;
}

// False, r unchanged, when r is empty or does not overlap bounds (touching edges do not
// overlap); else r is cut to bounds.
template <typename B, typename R>
inline bool rect_intersect(const B& bounds, R& r) {
  if (rect_empty(r) || r.right <= bounds.left || r.left >= bounds.right || r.bottom <= bounds.top ||
      r.top >= bounds.bottom)
    return false;
  if (r.left < bounds.left) r.left = bounds.left;
  if (r.top < bounds.top) r.top = bounds.top;
  if (r.right > bounds.right) r.right = bounds.right;
  if (r.bottom > bounds.bottom) r.bottom = bounds.bottom;
  return true;
}

// Like rect_intersect, and each edge of r that moves onto bounds moves the same edge of
// partner by the same amount, so that a 1:1 copy between the two keeps its scale.
template <typename B, typename R>
inline bool rect_clip_pair(const B& bounds, R& r, R& partner) {
  if (rect_empty(r) || r.right <= bounds.left || r.left >= bounds.right || r.bottom <= bounds.top ||
      r.top >= bounds.bottom)
    return false;
  if (r.left < bounds.left) {
    partner.left += bounds.left - r.left;
    r.left = bounds.left;
  }
  if (r.top < bounds.top) {
    partner.top += bounds.top - r.top;
    r.top = bounds.top;
  }
  if (r.right > bounds.right) {
    partner.right -= r.right - bounds.right;
    r.right = bounds.right;
  }
  if (r.bottom > bounds.bottom) {
    partner.bottom -= r.bottom - bounds.bottom;
    r.bottom = bounds.bottom;
  }
  return true;
}
